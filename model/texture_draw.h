// Solid drawing with each material's texture: the GL side of textured models. Which
// texture object belongs to which material is decided by whoever uploaded them.
#pragma once
#include <cstdint>
#include <vector>

#include "model/model.h"

struct TextureBinding {
    std::vector<uint32_t> glNames;       // per material: a GL texture object, or 0 for none
    std::vector<uint8_t> alphaTested;    // per material: drop texels under half alpha
    std::vector<uint32_t> objects;       // every texture object once, for releasing them
};

// Solid mode (variant 0 unlit, else lit) with textures modulated by white; materials
// without one keep their colour. Leaves texturing, the alpha test, the texture coordinate
// array and the texture environment as the frame set them (GL_DECAL, alpha test off).
void drawSolidTextured(const Model& model, uint8_t variant, const TextureBinding& textures);
