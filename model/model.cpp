#include "model/model.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

Model* createModel()
{
    Model* model = new (std::nothrow) Model;
    if (model)
        std::memset(model, 0, sizeof *model);
    return model;
}

void releaseModel(Model& model)
{
    for (uint32_t i = 0; i < model.materialCount; ++i) {
        delete[] model.materials[i].textureName;
        delete[] model.materials[i].shaderName;
    }
    for (uint32_t i = 0; i < model.meshCount; ++i) {
        Mesh& mesh = model.meshes[i];
        delete[] mesh.vertices;
        delete[] mesh.normals;
        delete[] mesh.indices;
        delete[] mesh.edgeIndices;
    }
    std::free(model.materials);
    std::free(model.meshes);
    model.materials = nullptr;
    model.meshes = nullptr;
    model.materialCount = 0;
    model.meshCount = 0;
}

void destroyModel(Model* model)
{
    if (!model)
        return;
    releaseModel(*model);
    delete model;
}

void* growArray(void* block, size_t elementSize, uint32_t count)
{
    if (count == 0)
        return std::malloc(elementSize);
    if (elementSize != 0 && (size_t(count) + 1) > SIZE_MAX / elementSize)
        return nullptr;
    return std::realloc(block, elementSize * (size_t(count) + 1));
}

Mesh* appendMesh(Model& model)
{
    if (model.meshCount == UINT32_MAX)
        return nullptr;
    void* grown = growArray(model.meshes, sizeof(Mesh), model.meshCount);
    if (!grown)
        return nullptr;
    model.meshes = static_cast<Mesh*>(grown);
    Mesh* mesh = &model.meshes[model.meshCount++];
    std::memset(mesh, 0, sizeof *mesh);
    return mesh;
}

Material* appendMaterial(Model& model)
{
    if (model.materialCount == UINT32_MAX)
        return nullptr;
    void* grown = growArray(model.materials, sizeof(Material), model.materialCount);
    if (!grown)
        return nullptr;
    model.materials = static_cast<Material*>(grown);
    Material* material = &model.materials[model.materialCount++];
    std::memset(material, 0, sizeof *material);
    return material;
}

char* copyString(const char* text, size_t length)
{
    char* copy = new (std::nothrow) char[length + 1];
    if (!copy)
        return nullptr;
    if (length)
        std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char* copyString(const char* text)
{
    return copyString(text, text ? std::strlen(text) : 0);
}

void computeMeshBox(Mesh& mesh)
{
    if (mesh.vertexCount == 0 || !mesh.vertices) {
        mesh.boxMin = mesh.boxMax = mesh.center = Vec3{0, 0, 0};
        mesh.radius = 0;
        return;
    }
    Vec3 lo{mesh.vertices[0].x, mesh.vertices[0].y, mesh.vertices[0].z};
    Vec3 hi = lo;
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
        const MeshVertex& v = mesh.vertices[i];
        if (v.x < lo.x) lo.x = v.x;
        if (v.y < lo.y) lo.y = v.y;
        if (v.z < lo.z) lo.z = v.z;
        if (v.x > hi.x) hi.x = v.x;
        if (v.y > hi.y) hi.y = v.y;
        if (v.z > hi.z) hi.z = v.z;
    }
    mesh.boxMin = lo;
    mesh.boxMax = hi;
    mesh.center = Vec3{(hi.x + lo.x) * 0.5f, (hi.y + lo.y) * 0.5f, (hi.z + lo.z) * 0.5f};
    const float dx = lo.x - hi.x, dy = lo.y - hi.y, dz = lo.z - hi.z;
    mesh.radius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool buildEdgeIndices(Mesh& mesh)
{
    delete[] mesh.edgeIndices;
    mesh.edgeIndices = nullptr;
    mesh.edgeIndexCount = 0;
    const uint32_t triangles = mesh.indexCount / 3;
    if (triangles == 0)
        return true;
    if (triangles > UINT32_MAX / 6)
        return false;
    uint16_t* edges = new (std::nothrow) uint16_t[size_t(triangles) * 6];
    if (!edges)
        return false;
    const uint16_t* in = mesh.indices;
    uint16_t* out = edges;
    for (uint32_t t = 0; t < triangles; ++t, in += 3, out += 6) {
        out[0] = in[0]; out[1] = in[1];
        out[2] = in[1]; out[3] = in[2];
        out[4] = in[2]; out[5] = in[0];
    }
    mesh.edgeIndices = edges;
    mesh.edgeIndexCount = triangles * 6;
    return true;
}
