// In-memory model records shared by every reader, the drawing code and the tools.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

struct Vec3 {
    float x, y, z;
};

// Interleaved position + texture coordinate; the stride is handed straight to glVertexPointer.
struct MeshVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(MeshVertex) == 20, "MeshVertex must stay a 20-byte interleaved record");
static_assert(sizeof(Vec3) == 12, "Vec3 must stay tightly packed for glNormalPointer");

// Most vertices one Mesh may have: its indices are 16 bits.
constexpr uint32_t meshVertexLimit = 65536;

struct Mesh {
    uint32_t vertexCount;
    MeshVertex* vertices;   // new[] at final size
    Vec3* normals;          // new[] at final size, one per vertex
    uint32_t indexCount;    // always a multiple of 3 once loading returns
    uint16_t* indices;      // new[] at final size
    int32_t materialIndex;
    Vec3 boxMin;
    Vec3 boxMax;
    Vec3 center;
    float radius;
    // Built by the load driver: every triangle's three directed edges, chained into closed
    // walks (each edge a->b followed by one leaving b). Long walks are line strips, one index
    // an edge; short ones are GL_LINES pairs, which need no draw call of their own.
    uint32_t edgeIndexCount;      // entries in edgeIndices
    uint16_t* edgeIndices;        // new[]: the pairs first, then the strips back to back
    uint32_t edgeLineIndexCount;  // leading entries that are GL_LINES pairs
    uint32_t edgeStripCount;
    uint32_t* edgeStripEnds;      // new[]: one past each strip's last entry, ascending
};

struct Material {
    uint32_t sharedId;
    char* textureName;      // new[]; never null once loading returns
    char* shaderName;       // new[]; never null once loading returns
    uint8_t litColor[3];
    uint8_t unlitColor[3];
};

struct Model {
    Mesh* meshes;           // malloc/realloc through growArray
    uint32_t meshCount;
    Material* materials;    // malloc/realloc through growArray
    uint32_t materialCount;
    uint32_t vertexTotal;
    uint32_t indexTotal;
    uint32_t formatTag;
    Vec3 center;
};

// A zeroed Model, or nullptr when memory is short.
Model* createModel();
// Frees what the Model owns; the record itself belongs to whoever created it.
void releaseModel(Model& model);
// releaseModel plus delete; accepts nullptr.
void destroyModel(Model* model);

// Room for one more element: a fresh block when count is 0, else realloc to count + 1.
// Returns nullptr on failure, leaving the old block valid (callers must not overwrite it).
void* growArray(void* block, size_t elementSize, uint32_t count);

// Unit normal of triangle (a, b, c); not finite for a zero-area triangle. Inline: the readers
// call it once a triangle, millions of times for a large model.
inline void faceNormal(Vec3 a, Vec3 b, Vec3 c, Vec3& out)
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

// Appends a zeroed Mesh / Material and returns it, or nullptr when memory is short or the
// count would overflow. The caller's count is incremented here.
Mesh* appendMesh(Model& model);
Material* appendMaterial(Model& model);

// Heap copy of a string (new[]), or of its first `length` bytes; nullptr when memory is short.
char* copyString(const char* text);
char* copyString(const char* text, size_t length);

// Axis-aligned box, centre and half-diagonal from the vertices; a mesh without vertices
// gets a zero box at the origin.
void computeMeshBox(Mesh& mesh);

// Builds the edge walks from indices in time linear in indices and vertices: about one entry
// per edge for a connected mesh, two for pieces under edgeStripMinimum edges. Every directed
// edge of every triangle is drawn exactly once, in its own direction, so the picture is the
// one a line loop per triangle gives. False when memory is short (the mesh then has none).
bool buildEdgeIndices(Mesh& mesh);
// Shortest walk kept as a line strip; shorter ones cost a draw call for too few edges.
constexpr uint32_t edgeStripMinimum = 64;
// Line segments the edge walks draw: indexCount rounded down to whole triangles when built.
uint64_t edgeSegmentCount(const Mesh& mesh);
