#include "tools/shot/palette.h"

// Hues a golden angle (137.5 degrees) apart, so each entry is far from the ones just before
// it; saturation 0.6 and value 0.9 keep them clear under the light.
const uint8_t thumbnailPalette[thumbnailPaletteSize][3] = {
    {230, 92, 92},  {92, 230, 132}, {172, 92, 230}, {230, 212, 92}, {92, 206, 230}, {230, 92, 166},
    {126, 230, 92}, {98, 92, 230},  {230, 138, 92}, {92, 230, 178}, {218, 92, 230}, {201, 230, 92},
};

void applyThumbnailPalette(Model& model)
{
    for (uint32_t i = 0; i < model.materialCount; ++i) {
        const uint8_t* colour = thumbnailPalette[i % thumbnailPaletteSize];
        for (int c = 0; c < 3; ++c) {
            model.materials[i].litColor[c] = colour[c];
            model.materials[i].unlitColor[c] = colour[c];
        }
    }
}
