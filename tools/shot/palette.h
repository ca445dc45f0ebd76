// Thumbnail colours: a fixed palette of well-separated hues by material index, so a
// thumbnail is the same every time and neighbouring materials stand apart.
#pragma once
#include <cstdint>

#include "model/model.h"

constexpr int thumbnailPaletteSize = 12;
extern const uint8_t thumbnailPalette[thumbnailPaletteSize][3];

// Gives material i the palette entry i modulo the palette size, lit and unlit alike.
void applyThumbnailPalette(Model& model);
