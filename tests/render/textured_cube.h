// A 3DS cube written by the tests whose textured pictures are checked: faces with materials of
// their own, smoothing groups, and flat-coloured textures beside it.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/shot/png_file.h"

struct FaceGroup {
    std::string material;
    std::vector<uint16_t> faces;
};

// A unit cube as one mesh on 8 shared corners, two triangles a side (triangle 2s and 2s + 1 make
// side s), wound counter-clockwise seen from outside as 3DS files are. `materials` are
// (name, texture map) pairs; `groups` give the faces' materials (the first group's first face is
// the one the Model keeps); `smoothing` is one value a face, or empty for no smoothing chunk.
std::vector<uint8_t> cubeFile(const std::vector<std::pair<std::string, std::string>>& materials,
                              const std::vector<FaceGroup>& groups, const std::vector<uint32_t>& smoothing);

// The cube whose sides are each half "red" (RED.PNG), half "blue" (BLUE.PNG).
std::vector<uint8_t> twoMaterialCube();

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// A 4 x 4 PNG of one colour.
bool writeFlatTexture(const std::string& path, uint8_t r, uint8_t g, uint8_t b);
// twoMaterialCube() as folder/cube.3ds with red.png and blue.png beside it.
bool writeTwoMaterialCube(const std::string& folder);

// Pixels of `image` (RGB or RGBA) whose red or blue leads the other channels by far.
struct RedAndBlue {
    long red = 0, blue = 0;
};
RedAndBlue countRedAndBlue(const RgbImage& image);
