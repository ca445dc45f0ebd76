// Solid drawing with each material's texture: the GL side of textured models. Which
// texture object belongs to which material is decided by whoever uploaded them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/model.h"

struct ModelDetail;

// One Model mesh as the textured view draws it when the file says more than the Model: the
// author's normals (vertices split where they part) and the triangles grouped by the material
// each face uses. Arrays left empty are the Mesh's own.
struct TexturedMesh {
    const Mesh* mesh = nullptr;
    // The Model mesh it draws, and for each vertex drawn the Model vertex it is (empty: the
    // same numbering), so a posed copy of the Model is drawn through the same split.
    uint32_t modelMesh = 0;
    std::vector<uint32_t> vertexSource;
    std::vector<MeshVertex> vertices;
    std::vector<Vec3> normals;          // one per vertex drawn
    std::vector<uint32_t> indices;
    struct Part {
        uint32_t material;              // the Model material whose texture and colour it takes
        uint32_t firstIndex;
        uint32_t indexCount;
    };
    std::vector<Part> parts;
};

struct TextureBinding {
    std::vector<uint32_t> glNames;       // per material: a GL texture object, or 0 for none
    std::vector<uint8_t> alphaTested;    // per material: drop texels under half alpha
    std::vector<uint32_t> objects;       // every texture object once, for releasing them
    // From the detail record (bindModelDetail); empty: the Model's meshes as they are.
    std::vector<TexturedMesh> meshes;
};

// Fills binding.meshes from the file's detail record through the export meshes (per-face
// materials, smoothing groups, stored normals). Leaves them empty when the record changes
// nothing the view draws, so such a model is drawn exactly as without it. False (with a
// reason) only when memory is short.
bool bindModelDetail(const Model& model, const ModelDetail& detail, TextureBinding& binding, std::string& reason);

// Solid mode (variant 0 unlit, else lit) with textures modulated by white; materials
// without one keep their colour. Leaves texturing, the alpha test, the texture coordinate
// array and the texture environment as the frame set them (GL_DECAL, alpha test off).
void drawSolidTextured(const Model& model, uint8_t variant, const TextureBinding& textures);
