// PNG files through libpng's simplified interface.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// 8-bit RGB, or RGBA with straight (not premultiplied) alpha; rows top to bottom.
struct RgbImage {
    int width = 0;
    int height = 0;
    int channels = 3;   // 3 or 4
    std::vector<uint8_t> pixels;
};

bool encodePng(const RgbImage& image, std::vector<uint8_t>& bytes, std::string& reason);

// Writes the image through writeOutputFile: `path` is either untouched or the whole new
// image, nothing is left behind, and a path that is not a regular file is refused. "-" is
// standard output (writeStandardOutput).
bool writePngFile(const std::string& path, const RgbImage& image, std::string& reason);

// As RGB (alpha, if any, laid over black), or with `keepAlpha` as RGBA when the file has alpha.
bool readPngFile(const std::string& path, RgbImage& image, std::string& reason, bool keepAlpha = false);
