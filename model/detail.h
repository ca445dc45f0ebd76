// What a file holds beyond the Model: the Model is what the viewer draws, kept exactly as every
// reader has always filled it; the detail record sits beside it for the callers that carry a
// model elsewhere (the converter, the textured view, the bindings) and is filled only when a
// caller asks for it (LoadOptions::detail), so a plain load costs nothing more.
//
// Plain records with their own storage: a ModelDetail outlives nothing and owns everything in
// it. Indices into the Model (mesh m, material j) are the Model's own; arrays that a reader
// leaves empty mean "the file says nothing beyond the Model" and callers fall back to it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/model.h"

// The texture slots a material may fill; the Model's textureName is the diffuse one.
enum TextureSlot : uint32_t {
    textureDiffuse = 0,
    textureSpecular,   // specular or gloss
    textureNormal,     // normal or bump
    textureOpacity,
    textureSlotCount,
};

// A material as the file describes it. One per material the file defines, in the file's order;
// `modelMaterial` is the Model material it became (-1 when no mesh used it).
struct DetailMaterial {
    std::string name;
    int32_t modelMaterial = -1;
    bool hasColors = false;            // false: the file gives no colours (callers keep their own)
    float diffuse[3] = {1, 1, 1};
    float specular[3] = {0, 0, 0};
    float ambient[3] = {0, 0, 0};
    float emissive[3] = {0, 0, 0};
    float opacity = 1;                 // 1 opaque, 0 clear
    float shininess = 0;               // 0..1
    bool twoSided = false;
    bool alphaCutout = false;          // drawn with texels under half alpha dropped
    std::string textures[textureSlotCount];   // names as the file stores them ("" when none)
};

// A node of the file's scene hierarchy (3DS keyframer nodes) placing meshes.
struct DetailNode {
    std::string name;
    int32_t parent = -1;               // index into ModelDetail::nodes, -1 for a root
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};   // column-major, model space
};

// Up to four bones a vertex, weights summing to 1 (unused entries weight 0).
struct VertexWeights {
    uint16_t bones[4] = {0, 0, 0, 0};
    float weights[4] = {0, 0, 0, 0};
};

// What one Model mesh holds beyond the Mesh record; ModelDetail::meshes[m] is Model mesh m.
struct MeshDetail {
    // The file's material for each triangle (index into ModelDetail::materials); empty when
    // every triangle uses the mesh's own material.
    std::vector<int32_t> faceMaterials;
    // Smoothing-group bits for each triangle; empty when the file has none.
    std::vector<uint32_t> smoothingGroups;
    // True when Mesh::normals are the file's own vertex normals (not made by the loader).
    bool storedNormals = false;
    // The mesh's placement as the file gives it (3DS mesh matrix), and its node (-1: none).
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int32_t node = -1;
    // Per-vertex bone influences for skinned meshes; empty for rigid ones.
    std::vector<VertexWeights> weights;
};

// A bone of the model's skeleton, in parent order (a parent comes before its children).
struct Bone {
    std::string name;
    int32_t parent = -1;
    Vec3 restPosition{0, 0, 0};        // relative to the parent, model space
    float restRotation[4] = {0, 0, 0, 1};   // quaternion x, y, z, w, relative to the parent
    float length = 0;
};

// One key of one bone: translation and rotation (and scale where the file has it) at a frame.
struct BoneKey {
    float frame = 0;
    Vec3 translation{0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};
    Vec3 scale{1, 1, 1};
};

struct BoneTrack {
    int32_t bone = -1;                 // index into ModelDetail::bones
    std::vector<BoneKey> keys;         // ascending frames
};

struct Motion {
    std::string name;
    float frameStart = 0;
    float frameEnd = 0;
    float fps = 30;
    uint32_t flags = 0;
    std::vector<BoneTrack> tracks;
};

struct ModelDetail {
    std::vector<DetailMaterial> materials;
    std::vector<MeshDetail> meshes;    // empty, or one per Model mesh
    std::vector<DetailNode> nodes;
    std::vector<Bone> bones;
    std::vector<Motion> motions;
    // One line each: what a reader could not carry into the record (a motion that failed).
    std::vector<std::string> notes;
};

// Empties the record for another load.
void clearDetail(ModelDetail& detail);
// The record's MeshDetail for Model mesh m, growing `meshes` to m + 1 when needed.
MeshDetail& meshDetail(ModelDetail& detail, uint32_t m);
