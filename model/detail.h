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
    // The engine's shader names where the file has them (X-Ray surfaces: the engine shader,
    // the level compiler's shader and the game material), "" otherwise.
    std::string shader;
    std::string compilerShader;
    std::string gameMaterial;
    bool hasColors = false;            // false: the file gives no colours (callers keep their own)
    float diffuse[3] = {1, 1, 1};
    float specular[3] = {0, 0, 0};
    float ambient[3] = {0, 0, 0};
    float emissive[3] = {0, 0, 0};
    float opacity = 1;                 // 1 opaque, 0 clear
    float shininess = 0;               // 0..1
    bool twoSided = false;
    // Drawn with texels under half alpha dropped. Whether a texture has such texels is known
    // only from its pixels, so the readers leave this false; whoever reads the textures sets it.
    bool alphaCutout = false;
    std::string textures[textureSlotCount];   // names as the file stores them ("" when none)
};

// A node of the file's scene hierarchy (3DS keyframer nodes) placing meshes.
struct DetailNode {
    std::string name;
    int32_t parent = -1;               // index into ModelDetail::nodes, -1 for a root
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};   // column-major, model space
};

// Skeleton conventions, shared by every reader and every caller that poses a model:
// - Positions (rest and key translations) are in the same space as the Model's vertices as the
//   reader places them (X-Ray files: y mirrored, like the vertices).
// - Rest and key transforms are LOCAL to the parent bone (the model for a root); a key replaces
//   the rest transform at its frame, it is not added to it. A bone's model transform is
//   parent's * translate(position) * rotate(rotation) (* scale for keys that have one).
// - Rotations are unit quaternions x, y, z, w.
// - Vertex weights are as the file gives them, each in [0, 1], unused slots weight 0; bone
//   indices index ModelDetail::bones. The rest pose is the bind pose: posing with every bone
//   at its rest transform leaves the vertices where they are.
// - Key frames are in frame units (seconds * fps), fps per motion.

// Up to four bones a vertex (unused entries weight 0).
struct VertexWeights {
    uint16_t bones[4] = {0, 0, 0, 0};
    float weights[4] = {0, 0, 0, 0};
};

// How MeshDetail::smoothingGroups say which triangles meeting at a corner share a normal.
enum SmoothingRule : uint32_t {
    smoothingNone = 0,     // no smoothing data (smoothingGroups is empty)
    // 3DS, and X-Ray object meshes flagged as bit masks: two triangles are smoothed together
    // where their values share a bit; 0 is a flat triangle.
    smoothingSharedBit,
    // X-Ray object, older layout: smoothed together where the values are equal; 0xFFFFFFFF is
    // a flat triangle.
    smoothingEqualValue,
    // X-Ray object, newer layout: each value marks the triangle's own hard edges. Bit e (0, 1,
    // 2) is the edge from corner e to corner (e + 1) % 3 in index order; bit 3 marks a back
    // side. Two triangles sharing an edge are smoothed across it when neither marks it hard
    // and their bit 3 agrees; smoothing spreads around a corner across soft edges only.
    smoothingHardEdges,
};

// What one Model mesh holds beyond the Mesh record; ModelDetail::meshes[m] is Model mesh m.
// Per-triangle arrays follow the Mesh's index order, one entry per triangle.
struct MeshDetail {
    // The file's material for the whole mesh (index into ModelDetail::materials), -1 when the
    // file has none beyond the Mesh's own Model material.
    int32_t material = -1;
    // The file's material for each triangle (index into ModelDetail::materials, -1 where the
    // file names none: the Mesh's own Model material); empty when every triangle uses
    // `material` (or the Mesh's own material when that is -1).
    std::vector<int32_t> faceMaterials;
    // Smoothing data for each triangle, read as `smoothing` says; empty when the file has none.
    std::vector<uint32_t> smoothingGroups;
    SmoothingRule smoothing = smoothingNone;
    // The file's own normal at each corner of each triangle (three a triangle, index order,
    // model space) where the file stores them per corner (X-Ray object split normals); empty
    // otherwise.
    std::vector<Vec3> cornerNormals;
    // True when Mesh::normals are the file's own vertex normals (not made by the loader).
    bool storedNormals = false;
    // The mesh's own frame as the file gives it (3DS mesh matrix: local axes and origin),
    // column-major in model space; the vertices are already placed by it. Its node, -1: none.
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
    // Physics and grouping where the file has them (X-Ray bones): the game material, the mass,
    // and the bone part (index into ModelDetail::boneParts, -1 when in none).
    std::string gameMaterial;
    float mass = 0;
    int32_t part = -1;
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
    // How the engine blends it (X-Ray): the bone part it plays on (index into
    // ModelDetail::boneParts, -1 for the whole body), speed, blend-in and blend-out rates, power.
    int32_t bonePart = -1;
    float speed = 1;
    float accrue = 2;
    float falloff = 2;
    float power = 1;
};

struct ModelDetail {
    std::vector<DetailMaterial> materials;
    std::vector<MeshDetail> meshes;    // empty, or one per Model mesh
    std::vector<DetailNode> nodes;
    std::vector<Bone> bones;
    std::vector<Motion> motions;
    std::vector<std::string> boneParts;   // named bone groups motions play on
    // One line each: what a reader could not carry into the record (a motion that failed).
    std::vector<std::string> notes;
};

// Empties the record for another load.
void clearDetail(ModelDetail& detail);
// The record's MeshDetail for Model mesh m, growing `meshes` to m + 1 when needed.
MeshDetail& meshDetail(ModelDetail& detail, uint32_t m);
// For readers whose every vertex normal is the file's own: marks each of the Model's meshes
// so. Nothing when `detail` is nullptr (nobody asked).
void markStoredNormals(ModelDetail* detail, const Model& model);
