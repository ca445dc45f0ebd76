// Seeds for the image reader's fuzz target: small PNG, JPEG, TGA and BMP files in the forms
// the decoders take apart differently (every channel count, palettes, bit depths, 16 bits,
// Adam7, run-length TGA and BMP, rows bottom up and top down), made here so the corpus never
// depends on which images happen to lie around.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ImageSeed {
    std::string name;
    std::vector<uint8_t> bytes;
};
std::vector<ImageSeed> imageSeeds();

// A file the image reader would take: PNG, JPEG or BMP by its first bytes, TGA (which has no
// signature) by its name.
bool isImageSeed(const std::string& path, const uint8_t* data, size_t size);
