#include "model/model.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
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

void faceNormal(Vec3 a, Vec3 b, Vec3 c, Vec3& out)
{
    const float e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z;
    const float e2x = c.x - a.x, e2y = c.y - a.y, e2z = c.z - a.z;
    const float nx = e1y * e2z - e1z * e2y;
    const float ny = e1z * e2x - e1x * e2z;
    const float nz = e1x * e2y - e1y * e2x;
    const float s = 1.0f / std::sqrt(nz * nz + ny * ny + nx * nx);
    out.x = nx * s;
    out.y = ny * s;
    out.z = nz * s;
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

// A line's end pixels follow the diamond-exit rule, which the rasteriser does not mirror
// exactly between a line's start and its end: an edge drawn one way only can miss a pixel
// that drawing it the other way puts. So every direction a triangle runs an edge in is kept
// (each shared edge of a closed mesh stays twice, as when every triangle is outlined on its
// own) and only repeats of the same direction, which put no pixel, are dropped.
namespace {

enum EdgeFlags : uint8_t {
    runsLowToHigh = 1,
    runsHighToLow = 2,
};

} // namespace

bool buildEdgeIndices(Mesh& mesh)
{
    delete[] mesh.edgeIndices;
    mesh.edgeIndices = nullptr;
    mesh.edgeIndexCount = 0;
    const size_t triangles = mesh.indexCount / 3;
    if (triangles == 0 || !mesh.indices)
        return true;
    const size_t halfEdges = triangles * 3;
    const uint16_t* in = mesh.indices;
    uint16_t highest = 0;
    for (size_t k = 0; k < halfEdges; ++k)
        highest = in[k] > highest ? in[k] : highest;
    const size_t keys = size_t(highest) + 1;
    // Half-edges are filed under their lower vertex by a counting sort (16-bit keys, so
    // linear), keeping the other vertex and the direction.
    std::unique_ptr<uint32_t[]> start(new (std::nothrow) uint32_t[keys + 1]);
    std::unique_ptr<uint16_t[]> other(new (std::nothrow) uint16_t[halfEdges]);
    std::unique_ptr<uint8_t[]> flags(new (std::nothrow) uint8_t[halfEdges]);
    std::unique_ptr<uint32_t[]> seen(new (std::nothrow) uint32_t[keys]);
    std::unique_ptr<uint32_t[]> slot(new (std::nothrow) uint32_t[keys]);
    if (!start || !other || !flags || !seen || !slot)
        return false;
    std::memset(start.get(), 0, (keys + 1) * sizeof(uint32_t));
    for (size_t k = 0; k < halfEdges; ++k) {
        const uint16_t a = in[k], b = in[k % 3 == 2 ? k - 2 : k + 1];
        ++start[(a < b ? a : b) + 1];
    }
    for (size_t v = 0; v < keys; ++v)
        start[v + 1] += start[v];
    // start[v] marks where v's list begins; filling moves it to where the list ends.
    for (size_t k = 0; k < halfEdges; ++k) {
        const uint16_t a = in[k], b = in[k % 3 == 2 ? k - 2 : k + 1];
        const uint32_t at = start[a < b ? a : b]++;
        other[at] = a < b ? b : a;
        flags[at] = a > b ? runsHighToLow : runsLowToHigh;
    }
    // Compact each list in place to one entry per other vertex holding both directions seen
    // (kept entries never overtake the ones still to be read), and leave in start[v] how many
    // entries v kept.
    std::memset(seen.get(), 0, keys * sizeof(uint32_t));
    size_t distinct = 0, lines = 0;
    uint32_t from = 0;
    for (size_t v = 0; v < keys; ++v) {
        const uint32_t to = start[v];
        const uint32_t stamp = uint32_t(v + 1);
        const size_t listStart = distinct;
        for (uint32_t i = from; i < to; ++i) {
            const uint16_t w = other[i];
            const uint8_t f = flags[i];
            if (seen[w] != stamp) {
                seen[w] = stamp;
                slot[w] = uint32_t(distinct);
                other[distinct] = w;
                flags[distinct] = f;
                ++distinct;
                ++lines;
            } else if (!(flags[slot[w]] & f)) {
                flags[slot[w]] |= f;
                ++lines;
            }
        }
        start[v] = uint32_t(distinct - listStart);
        from = to;
    }
    if (lines > UINT32_MAX / 2)
        return false;
    uint16_t* edges = new (std::nothrow) uint16_t[lines * 2];
    if (!edges)
        return false;
    uint16_t* out = edges;
    size_t e = 0;
    for (size_t v = 0; v < keys; ++v) {
        for (uint32_t n = start[v]; n > 0; --n, ++e) {
            const uint16_t low = uint16_t(v), high = other[e];
            if (flags[e] & runsLowToHigh) {
                *out++ = low;
                *out++ = high;
            }
            if (flags[e] & runsHighToLow) {
                *out++ = high;
                *out++ = low;
            }
        }
    }
    mesh.edgeIndices = edges;
    mesh.edgeIndexCount = uint32_t(lines * 2);
    return true;
}
