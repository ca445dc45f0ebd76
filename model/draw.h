#pragma once
#include <cstdint>

#include "model/model.h"

struct TextureBinding;

// Draws the Model into the current GL context. mode 0 wireframe (variant 1 yellow, 2 white,
// else black), 1 solid (variant 0 unlit, else lit), 2 bounding boxes; any other mode draws
// nothing. Expects the vertex array enabled and colour material on.
void drawModel(const Model* model, uint8_t mode, uint8_t variant);
// The same with textures in solid mode when `textures` is given; every other mode, and a
// null `textures`, draws exactly as above.
void drawModel(const Model* model, uint8_t mode, uint8_t variant, const TextureBinding* textures);

// Draws one mesh's outlines in wireframe, from its edge list. Tests swap in one line loop per
// triangle to compare pictures with it.
extern void (*outlineMesh)(const Mesh& mesh);
