// Skeletons and motions beyond what the model readers find in the model file itself: motion
// files a user adds to a loaded model (dropped on the viewer, named on a command line).
#pragma once
#include <string>

#include "loaders/loaders.h"
#include "model/detail.h"

// Appends the motions of an X-Ray motion file (.skl: one motion, .skls: several, .omf: an OGF
// motion file) to `detail`, their tracks matched to detail.bones by bone name (case-folded, as
// the engine compares them). The file is read through options.files (the disk when nullptr).
// A motion that is damaged or names no bone of the skeleton is left out with a line in
// detail.notes. False with a one-line reason when the file cannot be read at all or holds no
// motion for this skeleton; `detail` then keeps what it had, notes included.
bool loadMotionFile(const char* path, ModelDetail& detail, std::string& reason, const LoadOptions& options = {});

// Adds the motions of the motion files beside a model with its stem (STEM.skls, STEM.skl,
// STEM.omf, in that order), read through options.files, to a record with bones: motions already
// there by name are left out, and a file that is missing or holds none for this skeleton is
// passed over. How many motions were added.
int addMotionFilesBeside(const std::string& modelPath, ModelDetail& detail, const LoadOptions& options = {});
