// Thumbnails of texture files: the picture itself rather than the viewer's rectangle.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/shot/png_file.h"

// The top level of the texture at `path`, scaled down to fit `size` x `size` with its
// proportions kept (never enlarged), RGBA when the texture has alpha. False with a one-line
// reason when it cannot be read or decoded, so a file manager shows the type's icon instead.
// With `bytes` (a texture read from standard input) those are the file and `path` only names it.
bool textureThumbnail(const std::string& path, int size, RgbImage& image, std::string& reason,
                      const std::vector<uint8_t>* bytes = nullptr);
