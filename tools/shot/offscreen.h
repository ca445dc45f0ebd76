// One frame of the viewer drawn into memory through Mesa's off-screen interface: no display
// server, no window.
#pragma once
#include <string>

#include "model/model.h"
#include "tools/shot/png_file.h"
#include "tools/shot/shot_options.h"

// Renders `model` as the options ask (the viewer's start view changed by them) and returns
// the image top row first. False with a reason when no off-screen context can be made.
bool renderShot(const ShotOptions& options, Model* model, RgbImage& image, std::string& reason);
