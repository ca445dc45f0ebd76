// One frame of the viewer drawn into memory through Mesa's off-screen interface: no display
// server, no window.
#pragma once
#include <string>
#include <vector>

#include "model/detail.h"
#include "model/model.h"
#include "tools/shot/png_file.h"
#include "tools/shot/shot_options.h"

struct ModelDetail;

// Height of the label strip under a contact sheet cell's picture.
constexpr int shotLabelHeight = 16;

// Renders `model` as the options ask (the viewer's start view changed by them) and returns
// the image top row first. A thumbnail recolours the materials from the thumbnail palette.
// With a label the image is that strip taller; `model` may then be null (an empty cell).
// Renders one image at a time: the frame works on the viewer's one global state.
// False with a reason when no off-screen context can be made.
// `detail`, when given, is the model's detail record: the textured view draws from it, and a
// pose or the skeleton the options ask for comes from its bones and motions (false with a
// reason when the motion asked for is not there). `read`, when given, gets every texture file
// opened.
bool renderShot(const ShotOptions& options, Model* model, RgbImage& image, std::string& reason,
                const ModelDetail* detail = nullptr, std::vector<std::string>* read = nullptr);
