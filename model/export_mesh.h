// A Model (and what its file holds beyond it) as the meshes another tool should receive: each
// mesh's triangles split by the material each face uses, vertex normals as the model's author
// made them, and every material with its colours, opacity and texture slots. The converter's
// writers (glTF, OBJ, PLY, STL, COLLADA, FBX) all write from this one form.
//
// Everything stays in the viewer's model space (-y up, clockwise fronts); the writers apply
// their own output mapping. An export mesh refers to its Model mesh and copies only what it
// changes: a mesh whose normals and vertices stay as loaded (stored normals, no detail record)
// costs a few bytes, so converting a large model never holds its vertices twice.
//
// Normals, per mesh, by what the file says:
// 1. The file stores vertex normals (MeshDetail::storedNormals): kept as they are.
// 2. The file stores a normal per triangle corner (MeshDetail::cornerNormals): those.
// 3. The file has smoothing groups (MeshDetail::smoothingGroups, read as MeshDetail::smoothing
//    says): each corner of a face gets the area-weighted mean of the faces at that position it
//    is smoothed with: those sharing a group bit with it (a face in no group stays flat), those
//    with an equal value, or those its fan reaches across edges neither face marks hard. Faces
//    meet at a position, not at a vertex index, so a texture seam does not show as a crease.
//    Vertices are split where different normals meet.
// 4. None of these: the crease-angle rule. A corner gets the area-weighted mean of the faces at that
//    position whose face normal is within exportCreaseAngleDegrees of its own face's, so curved
//    surfaces are smooth and hard edges (a box's corners) stay sharp.
// Without a detail record, or for a mesh it says nothing of (no MeshDetail), the Model's normals
// are kept (what the converter has always written).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/detail.h"
#include "model/model.h"

// Faces whose normals differ by more than this stay apart when a file says nothing of its
// normals; 3D packages' "auto smooth" defaults lie between 30 and 60 degrees.
constexpr float exportCreaseAngleDegrees = 45.0f;

struct ExportMaterial {
    std::string name;                  // the file's material name, "" when it has none
    int32_t modelMaterial = -1;        // the Model material it is, -1 for a file material no Model mesh names
    std::string textureName;           // the diffuse texture as stored (the Model's textureName)
    std::string shaderName;            // as stored ("" for a file material beyond the Model)
    bool hasColors = false;            // false: the file gives no colours (writers use white)
    float diffuse[3] = {1, 1, 1};
    float specular[3] = {0, 0, 0};
    float ambient[3] = {0, 0, 0};
    float emissive[3] = {0, 0, 0};
    float opacity = 1;                 // 1 opaque, 0 clear
    float shininess = 0;               // 0..1
    bool twoSided = false;
    bool alphaCutout = false;          // the file says texels under half alpha are holes
    std::string textures[textureSlotCount];   // every slot as stored; textures[textureDiffuse] == textureName
};

// The triangles of one mesh that use one material: indices [firstIndex, firstIndex + indexCount)
// of the mesh's corner list.
struct ExportPrimitive {
    int32_t material = 0;              // index into ExportScene::materials
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
};

struct ExportMesh {
    uint32_t modelMesh = 0;            // the Model mesh it comes from
    const Mesh* mesh = nullptr;
    // Export vertex i is Model vertex vertexSource[i]; empty: the Model mesh's vertices as they are.
    std::vector<uint32_t> vertexSource;
    // One normal per export vertex; empty: the Model mesh's normals (through vertexSource).
    std::vector<Vec3> normals;
    // Triangle corners into the export vertices, in the Model's winding, grouped by primitive;
    // empty: the Model mesh's indices as they are.
    std::vector<uint32_t> indices;
    // In order of first use by a face; together they cover every triangle once.
    std::vector<ExportPrimitive> primitives;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};   // the file's placement
    int32_t node = -1;                 // the file's node (ExportScene::nodes), -1: none
    // Bone influences per Model vertex (through vertexSource, like the vertices), as the file
    // gives them; null for a rigid mesh. Points into the detail record, which must outlive
    // the scene.
    const VertexWeights* weights = nullptr;
};

struct ExportScene {
    uint32_t formatTag = 0;            // the Model's, which decides how its textures are found
    std::vector<ExportMesh> meshes;    // the Model's meshes with triangles, in order
    // Model material j is materials[j]; file materials that only faces name follow them.
    std::vector<ExportMaterial> materials;
    std::vector<DetailNode> nodes;
    // The skeleton (parents checked: each before its children, -1 for a root) and its motions;
    // empty unless some mesh has weights.
    std::vector<Bone> bones;
    std::vector<Motion> motions;
};

// The weights of export vertex i, null for a rigid mesh.
inline const VertexWeights* exportWeights(const ExportMesh& mesh, uint32_t i)
{
    return mesh.weights ? &mesh.weights[mesh.vertexSource.empty() ? i : mesh.vertexSource[i]] : nullptr;
}

// Builds the scene for `model`, using `detail` where it is given and says more. Arrays in the
// detail record that do not match the Model (a face list of another length, a material index
// out of range) are ignored for that mesh, so a hostile file cannot address outside them.
// Its meshes point into `model`, which must outlive the scene. False (with a reason) only
// when memory is short.
bool buildExportScene(const Model& model, const ModelDetail* detail, ExportScene& out, std::string& reason);

inline uint32_t exportVertexCount(const ExportMesh& mesh)
{
    return mesh.vertexSource.empty() ? mesh.mesh->vertexCount : uint32_t(mesh.vertexSource.size());
}
inline uint32_t exportIndexCount(const ExportMesh& mesh)
{
    return mesh.indices.empty() ? mesh.mesh->indexCount : uint32_t(mesh.indices.size());
}
inline const MeshVertex& exportVertex(const ExportMesh& mesh, uint32_t i)
{
    return mesh.mesh->vertices[mesh.vertexSource.empty() ? i : mesh.vertexSource[i]];
}
inline const Vec3& exportNormal(const ExportMesh& mesh, uint32_t i)
{
    if (!mesh.normals.empty())
        return mesh.normals[i];
    return mesh.mesh->normals[mesh.vertexSource.empty() ? i : mesh.vertexSource[i]];
}
inline uint32_t exportIndex(const ExportMesh& mesh, uint32_t k)
{
    return mesh.indices.empty() ? mesh.mesh->indices[k] : mesh.indices[k];
}
