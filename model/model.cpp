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
        delete[] mesh.edgeStripEnds;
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

namespace {

void clearEdges(Mesh& mesh)
{
    delete[] mesh.edgeIndices;
    delete[] mesh.edgeStripEnds;
    mesh.edgeIndices = nullptr;
    mesh.edgeStripEnds = nullptr;
    mesh.edgeIndexCount = mesh.edgeLineIndexCount = mesh.edgeStripCount = 0;
}

struct EdgeCursor {
    uint32_t next, end;  // a vertex's next unused incoming edge, and one past its last
};

// Scratch of the walk, freed on every way out.
struct EdgeScratch {
    uint32_t* first = nullptr;    // per vertex: where its incoming edges start (one more entry)
    uint32_t* next = nullptr;     // per vertex: where its next incoming edge is filed
    EdgeCursor* cursors = nullptr;
    uint16_t* sources = nullptr;  // incoming edges bucketed by target: their source vertex
    uint16_t* stack = nullptr;
    uint16_t* walk = nullptr;     // the closed walks back to back
    uint32_t* walkEnds = nullptr;
    ~EdgeScratch() { freeBuckets(); delete[] walk; delete[] walkEnds; }
    void freeBuckets()
    {
        delete[] first; delete[] next; delete[] cursors; delete[] sources; delete[] stack;
        first = next = nullptr;
        cursors = nullptr;
        sources = stack = nullptr;
    }
};

} // namespace

// Every vertex of a triangle gains one edge in and one edge out, so in each connected piece
// every vertex has as many edges in as out, and the directed edges make one closed walk
// (Hierholzer's). Drawn as a line strip, the walk draws each edge once, in the direction its
// triangle gives it. Each undirected edge only once would be half the lines, but llvmpipe
// puts different end pixels and depths on a->b than on b->a, so the picture would change.
bool buildEdgeIndices(Mesh& mesh)
{
    clearEdges(mesh);
    const uint32_t edges = mesh.indexCount / 3 * 3;
    if (edges == 0 || !mesh.indices)
        return true;
    if (edges > UINT32_MAX / 2)
        return false;
    uint32_t vertices = 0;
    for (uint32_t k = 0; k < edges; ++k)
        if (mesh.indices[k] >= vertices)
            vertices = uint32_t(mesh.indices[k]) + 1;

    EdgeScratch s;
    s.first = new (std::nothrow) uint32_t[vertices + 1];
    s.next = new (std::nothrow) uint32_t[vertices];
    s.cursors = new (std::nothrow) EdgeCursor[vertices];
    s.sources = new (std::nothrow) uint16_t[edges];
    s.stack = new (std::nothrow) uint16_t[size_t(edges) + 1];
    s.walk = new (std::nothrow) uint16_t[size_t(edges) + vertices];
    s.walkEnds = new (std::nothrow) uint32_t[vertices];
    if (!s.first || !s.next || !s.cursors || !s.sources || !s.stack || !s.walk || !s.walkEnds)
        return false;

    // Bucket each edge a->b under b with a counting pass. Walking the edges backwards and
    // writing each vertex once all its edges are used gives the walk forwards.
    std::memset(s.first, 0, sizeof(uint32_t) * (size_t(vertices) + 1));
    for (uint32_t k = 0; k < edges; ++k)
        ++s.first[mesh.indices[k] + 1];
    for (uint32_t v = 0; v < vertices; ++v)
        s.first[v + 1] += s.first[v];
    std::memcpy(s.next, s.first, sizeof(uint32_t) * vertices);
    const uint16_t* t = mesh.indices;
    for (uint32_t k = 0; k < edges; k += 3, t += 3) {
        s.sources[s.next[t[1]]++] = t[0];
        s.sources[s.next[t[2]]++] = t[1];
        s.sources[s.next[t[0]]++] = t[2];
    }

    // The walk is one long chain of dependent loads: keep each vertex's cursor and end in one
    // record, and the vertex being extended in a register.
    for (uint32_t v = 0; v < vertices; ++v)
        s.cursors[v] = EdgeCursor{s.first[v], s.first[v + 1]};
    uint32_t walked = 0, walks = 0;
    for (uint32_t start = 0; start < vertices; ++start) {
        if (s.cursors[start].next == s.cursors[start].end)
            continue;
        uint32_t depth = 0;
        uint16_t v = uint16_t(start);
        for (;;) {
            EdgeCursor* c = &s.cursors[v];
            while (c->next != c->end) {
                s.stack[depth++] = v;
                v = s.sources[c->next++];
                c = &s.cursors[v];
            }
            s.walk[walked++] = v;
            if (depth == 0)
                break;
            v = s.stack[--depth];
        }
        s.walkEnds[walks++] = walked;
    }
    s.freeBuckets();

    uint64_t lineEntries = 0, stripEntries = 0;
    uint32_t strips = 0;
    for (uint32_t w = 0, from = 0; w < walks; from = s.walkEnds[w++]) {
        const uint32_t length = s.walkEnds[w] - from;
        if (length - 1 >= edgeStripMinimum) {
            stripEntries += length;
            ++strips;
        } else {
            lineEntries += uint64_t(length - 1) * 2;
        }
    }
    if (lineEntries + stripEntries > UINT32_MAX)
        return false;
    uint16_t* out = new (std::nothrow) uint16_t[lineEntries + stripEntries];
    uint32_t* stripEnds = strips ? new (std::nothrow) uint32_t[strips] : nullptr;
    if (!out || (strips && !stripEnds)) {
        delete[] out;
        delete[] stripEnds;
        return false;
    }
    uint16_t* line = out;
    uint32_t stripAt = uint32_t(lineEntries), strip = 0;
    for (uint32_t w = 0, from = 0; w < walks; from = s.walkEnds[w++]) {
        const uint32_t length = s.walkEnds[w] - from;
        const uint16_t* walk = s.walk + from;
        if (length - 1 >= edgeStripMinimum) {
            std::memcpy(out + stripAt, walk, length * sizeof(uint16_t));
            stripAt += length;
            stripEnds[strip++] = stripAt;
        } else {
            for (uint32_t k = 0; k + 1 < length; ++k) {
                *line++ = walk[k];
                *line++ = walk[k + 1];
            }
        }
    }
    mesh.edgeIndices = out;
    mesh.edgeIndexCount = uint32_t(lineEntries + stripEntries);
    mesh.edgeLineIndexCount = uint32_t(lineEntries);
    mesh.edgeStripEnds = stripEnds;
    mesh.edgeStripCount = strips;
    return true;
}

uint64_t edgeSegmentCount(const Mesh& mesh)
{
    uint64_t segments = mesh.edgeLineIndexCount / 2;
    for (uint32_t k = 0, from = mesh.edgeLineIndexCount; k < mesh.edgeStripCount; from = mesh.edgeStripEnds[k++])
        segments += mesh.edgeStripEnds[k] - from - 1;
    return segments;
}
