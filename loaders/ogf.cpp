// X-Ray OGF models, both generations. The file is a chunk tree of visuals: the root's chunks
// at the top level and child visuals inside children chunks. Every visual with a texture
// chunk becomes a Mesh; each (texture, shader) pair one shared Material. y is mirrored.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "loaders/loaders.h"
#include "model/detail.h"
#include "loaders/xray.h"

namespace {

bool large(const OgfLoad& load) { return load.largeHeader; }

struct VertexLayout {
    size_t recordSize, position, normal, u, v;
    // Skinned records: how many bones, where their 16-bit indices start (or, for one bone, its
    // 32-bit index), and where the stored weights start (one fewer than the bones; the last
    // bone takes what is left).
    int links = 0;
    size_t bones = 0, weights = 0;
};

// The record layout of a vertex format code, or false when the generation has no such code.
bool vertexLayout(uint32_t code, bool largeHeader, VertexLayout& layout)
{
    if (code == 0x112) layout = {32, 0, 12, 24, 28};
    else if (code == 1 || code == 0x12071980) layout = largeHeader ? VertexLayout{60, 0, 12, 48, 52, 1, 56, 0} : VertexLayout{36, 0, 12, 24, 28, 1, 32, 0};
    else if (code == 0x240E3300 || (code == 2 && largeHeader)) layout = {64, 4, 16, 56, 60, 2, 0, 52};
    else if (code == 3 && largeHeader) layout = {70, 6, 18, 62, 66, 3, 0, 54};
    else if (code == 4 && largeHeader) layout = {76, 8, 20, 68, 72, 4, 0, 56};
    else return false;
    return true;
}

// The last counted mesh, which every filling chunk writes to; none before the first texture.
Mesh* currentMesh(OgfLoad& load)
{
    Model& model = *load.model;
    return model.meshCount ? &model.meshes[model.meshCount - 1] : nullptr;
}

Vec3 midpoint(const Vec3& a, const Vec3& b) { return Vec3{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f}; }

bool readHeader(OgfLoad& load, ByteReader& p, size_t absoluteOffset)
{
    load.slotPrepared = true;
    load.slotBoxMin = load.slotBoxMax = load.slotCenter = Vec3{0, 0, 0};
    load.slotRadius = 0;
    if (!large(load))
        return true; // the small header's 4 bytes carry nothing the viewer uses
    const uint8_t* h = peekBytes(p, 44);
    if (!h)
        return failLoad(*load.reason, "header chunk is %u bytes, shorter than 44", unsigned(p.size));
    // Mirrored in y and deliberately not re-sorted: boxMin.y can end up above boxMax.y.
    load.slotBoxMin = Vec3{loadF32(h + 4), -loadF32(h + 8), loadF32(h + 12)};
    load.slotBoxMax = Vec3{loadF32(h + 16), -loadF32(h + 20), loadF32(h + 24)};
    load.slotCenter = midpoint(load.slotBoxMin, load.slotBoxMax);
    load.slotRadius = loadF32(h + 40);
    if (absoluteOffset == 0)
        load.model->center = load.slotCenter;
    return true;
}

// Texture name, then shader name. A name without its terminator ends with the payload.
void readNames(const ByteReader& p, const char*& texture, size_t& textureLength, const char*& shader,
               size_t& shaderLength)
{
    const char* text = reinterpret_cast<const char*>(p.data);
    const void* nul = p.size ? std::memchr(text, 0, p.size) : nullptr;
    texture = text;
    textureLength = nul ? size_t(static_cast<const char*>(nul) - text) : p.size;
    shader = text + textureLength + (nul ? 1 : 0);
    const size_t rest = p.size - (shader - text);
    const void* nul2 = rest ? std::memchr(shader, 0, rest) : nullptr;
    shaderLength = nul2 ? size_t(static_cast<const char*>(nul2) - shader) : rest;
}

// Moves the current mesh's composed sliding window to the front of its index array.
void settleWindow(OgfLoad& load)
{
    Mesh* mesh = currentMesh(load);
    if (mesh && load.windowOffset && mesh->indexCount)
        std::memmove(mesh->indices, mesh->indices + load.windowOffset, size_t(mesh->indexCount) * 2);
    load.windowOffset = 0;
}

bool readTexture(OgfLoad& load, const ByteReader& p)
{
    Model& model = *load.model;
    settleWindow(load);
    // Counting the prepared slot; without a header chunk before it the visual has no box.
    // The table's keys point into the file, which outlives the load.
    Mesh* mesh = appendMesh(model);
    if (!mesh)
        return failLoad(*load.reason, "out of memory");
    if (load.slotPrepared) {
        mesh->boxMin = load.slotBoxMin;
        mesh->boxMax = load.slotBoxMax;
        mesh->center = load.slotCenter;
        mesh->radius = load.slotRadius;
    }
    load.slotPrepared = false;

    const char *texture, *shader;
    size_t textureLength, shaderLength;
    readNames(p, texture, textureLength, shader, shaderLength);
    bool inserted = false;
    int32_t* index = findOrAddName(load.materials, NameKey{texture, textureLength, shader, shaderLength},
                                   int32_t(model.materialCount), inserted);
    if (!index)
        return failLoad(*load.reason, "out of memory");
    if (inserted) {
        Material* material = appendMaterial(model);
        if (!material)
            return failLoad(*load.reason, "out of memory");
        material->textureName = copyString(texture, textureLength);
        material->shaderName = copyString(shader, shaderLength);
        if (!material->textureName || !material->shaderName)
            return failLoad(*load.reason, "out of memory");
    }
    mesh = currentMesh(load);
    mesh->materialIndex = *index;
    return true;
}

// The bone influences of skinned records, for the current mesh. A bone named twice in one
// record counts once with the weights added; a weight outside [0, 1] (a damaged record) is
// held to it.
void readVertexWeights(OgfLoad& load, const VertexLayout& layout, const uint8_t* records, uint32_t count)
{
    MeshDetail& detail = meshDetail(*load.detail, load.model->meshCount - 1);
    detail.weights.clear();
    if (!layout.links)
        return;
    detail.weights.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = records + size_t(i) * layout.recordSize;
        VertexWeights& w = detail.weights[i];
        if (layout.links == 1) {
            const uint32_t bone = loadU32(record + layout.bones);
            w.bones[0] = bone > 0xFFFF ? 0xFFFF : uint16_t(bone);
            w.weights[0] = 1;
            continue;
        }
        float weights[4];
        float rest = 1;
        for (int k = 0; k + 1 < layout.links; ++k) {
            float v = loadF32(record + layout.weights + 4 * k);
            v = std::isfinite(v) ? std::min(1.0f, std::max(0.0f, v)) : 0.0f;
            weights[k] = v;
            rest -= v;
        }
        weights[layout.links - 1] = std::max(0.0f, rest);
        if (layout.links == 2) {
            // The stored weight is the second bone's.
            weights[1] = weights[0];
            weights[0] = std::max(0.0f, 1 - weights[1]);
        }
        int used = 0;
        for (int k = 0; k < layout.links; ++k) {
            const uint16_t bone = loadU16(record + 2 * k);
            int slot = 0;
            while (slot < used && w.bones[slot] != bone)
                ++slot;
            if (slot == used) {
                w.bones[used++] = bone;
                w.weights[slot] = 0;
            }
            w.weights[slot] = std::min(1.0f, w.weights[slot] + weights[k]);
        }
    }
}

bool readVertices(OgfLoad& load, ByteReader& p)
{
    Mesh* mesh = currentMesh(load);
    uint32_t code = 0, count = 0;
    if (!readU32(p, code) || !readU32(p, count))
        return failLoad(*load.reason, "vertex chunk is %u bytes, too short for its format and count", unsigned(p.size));
    delete[] mesh->vertices;
    delete[] mesh->normals;
    mesh->vertices = nullptr;
    mesh->normals = nullptr;
    mesh->vertexCount = 0;
    if (load.detail)
        meshDetail(*load.detail, load.model->meshCount - 1).weights.clear();
    VertexLayout layout;
    // An unknown format: the records cannot be sized, so the rest of the chunk is passed over
    // and the mesh stays without vertices.
    if (!vertexLayout(code, large(load), layout))
        return true;
    if (count > elementsLeft(p, layout.recordSize))
        return failLoad(*load.reason, "vertex chunk: %u vertices of %u bytes run past its %u bytes", count,
                    unsigned(layout.recordSize), unsigned(p.size));
    if (count == 0)
        return true;
    mesh->vertices = new (std::nothrow) MeshVertex[count];
    mesh->normals = new (std::nothrow) Vec3[count];
    if (!mesh->vertices || !mesh->normals)
        return failLoad(*load.reason, "out of memory");
    mesh->vertexCount = count;
    const uint8_t* record = peekBytes(p, size_t(count) * layout.recordSize);
    for (uint32_t i = 0; i < count; ++i, record += layout.recordSize) {
        const uint8_t* q = record + layout.position;
        const uint8_t* n = record + layout.normal;
        mesh->vertices[i] = MeshVertex{loadF32(q), -loadF32(q + 4), loadF32(q + 8), loadF32(record + layout.u),
                                       loadF32(record + layout.v)};
        mesh->normals[i] = Vec3{loadF32(n), -loadF32(n + 4), loadF32(n + 8)};
    }
    if (load.detail)
        readVertexWeights(load, layout, peekBytes(p, size_t(count) * layout.recordSize), count);
    return true;
}

bool readIndices(OgfLoad& load, ByteReader& p)
{
    Mesh* mesh = currentMesh(load);
    uint32_t count = 0;
    if (!readU32(p, count))
        return failLoad(*load.reason, "index chunk is %u bytes, too short for its count", unsigned(p.size));
    if (count > elementsLeft(p, 2))
        return failLoad(*load.reason, "index chunk: %u indices run past its %u bytes", count, unsigned(p.size));
    delete[] mesh->indices;
    mesh->indices = nullptr;
    mesh->indexCount = 0;
    load.windowOffset = 0;
    if (count == 0)
        return true;
    mesh->indices = new (std::nothrow) uint16_t[count];
    if (!mesh->indices)
        return failLoad(*load.reason, "out of memory");
    mesh->indexCount = count;
    const uint8_t* q = peekBytes(p, size_t(count) * 2);
    for (uint32_t i = 0; i < count; ++i)
        mesh->indices[i] = loadU16(q + 2 * i);
    return true;
}

bool readBoundingBox(OgfLoad& load, ByteReader& p)
{
    const uint8_t* b = peekBytes(p, 24);
    if (!b)
        return failLoad(*load.reason, "bounding-box chunk is %u bytes, shorter than 24", unsigned(p.size));
    const Vec3 lo{loadF32(b), -loadF32(b + 4), loadF32(b + 8)};
    const Vec3 hi{loadF32(b + 12), -loadF32(b + 16), loadF32(b + 20)};
    const Vec3 center = midpoint(lo, hi);
    // The first box of the file gives the model's centre; later ones only while x is still 0.
    if (load.model->center.x == 0.0f)
        load.model->center = center;
    Mesh* mesh = currentMesh(load);
    if (!mesh)
        return true;
    mesh->boxMin = lo;
    mesh->boxMax = hi;
    mesh->center = center;
    const float dx = lo.x - hi.x, dy = lo.y - hi.y, dz = lo.z - hi.z;
    mesh->radius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
    return true;
}

// Only the first window is drawn: its triangles move to the front of the index array (see
// settleWindow). The window counts in the indices as they stand after earlier windows.
bool readSlidingWindow(OgfLoad& load, ByteReader& p)
{
    Mesh* mesh = currentMesh(load);
    uint32_t windows = 0;
    if (!skipBytes(p, 16) || !readU32(p, windows))
        return failLoad(*load.reason, "sliding-window chunk is %u bytes, too short for its window count", unsigned(p.size));
    if (windows > elementsLeft(p, 8))
        return failLoad(*load.reason, "sliding-window chunk: %u windows run past its %u bytes", windows, unsigned(p.size));
    if (windows == 0)
        return true; // no window to choose: the indices stay as the index chunk read them
    uint32_t first = 0;
    uint16_t triangles = 0;
    readU32(p, first);
    readU16(p, triangles);
    const uint32_t count = 3 * uint32_t(triangles);
    if (first > mesh->indexCount || count > mesh->indexCount - first)
        return failLoad(*load.reason, "sliding window (first index %u, %u indices) runs past the %u indices of its mesh",
                    first, count, mesh->indexCount);
    load.windowOffset += first;
    mesh->indexCount = count;
    return true;
}

// Ids by generation; `unused` for a chunk the generation does not have.
constexpr uint32_t unused = UINT32_MAX;
struct OgfIds {
    uint32_t vertices, indices, slidingWindow, boundingBox, children;
};
OgfIds idsFor(const OgfLoad& load)
{
    return large(load) ? OgfIds{3, 4, 6, unused, 9} : OgfIds{7, 8, unused, 6, 17};
}

bool handleChunk(OgfLoad& load, uint32_t id, ByteReader& p, size_t absoluteOffset)
{
    const OgfIds ids = idsFor(load);
    if (id == unused)
        return true;
    if (id == 1)
        return readHeader(load, p, absoluteOffset);
    if (id == 2)
        return readTexture(load, p);
    // Everything below fills the current mesh; before the first texture chunk there is none.
    const bool haveMesh = load.model->meshCount != 0;
    if (id == ids.vertices)
        return haveMesh ? readVertices(load, p) : true;
    if (id == ids.indices)
        return haveMesh ? readIndices(load, p) : true;
    if (id == ids.slidingWindow)
        return haveMesh ? readSlidingWindow(load, p) : true;
    if (id == ids.boundingBox)
        return readBoundingBox(load, p);
    return true; // children inside a child, and every other id: skipped by size
}

// A mesh without vertices keeps no triangles; what is left is checked by the driver.
void dropTrianglesWithoutVertices(OgfLoad& load)
{
    Model& model = *load.model;
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        Mesh& mesh = model.meshes[m];
        if (mesh.vertexCount == 0) {
            delete[] mesh.indices;
            mesh.indices = nullptr;
            mesh.indexCount = 0;
        }
    }
}

} // namespace

bool readOgfChunks(OgfLoad& load, size_t start, size_t length)
{
    return walkChunks(load.file, start, length, *load.reason, [&](const ChunkHeader& header, ByteReader& payload) {
        return handleChunk(load, header.id, payload, header.offset);
    });
}

bool readOgfModel(ByteReader& file, const ReadContext& context, Model& model, std::string& reason)
{
    OgfLoad load;
    load.largeHeader = context.headerWord1 == 44;
    load.file = makeReader(file.data, file.size);
    load.model = &model;
    load.reason = &reason;
    load.detail = context.detail;
    const uint32_t childrenId = idsFor(load).children;

    ChunkHeader header;
    bool end = false;
    while (readFileChunk(load.file, header, end, reason)) {
        if (end)
            break;
        if (header.id == childrenId) {
            // The children chunk is entered, not skipped by its size: its nested headers are
            // read one by one as long as they continue the child numbering (or open another
            // children chunk); the first that does not is an ordinary top-level chunk.
            for (;;) {
                if (!readFileChunk(load.file, header, end, reason))
                    return false;
                if (end)
                    break;
                if (header.id == load.expectedChild) {
                    if (!readOgfChunks(load, header.payload, header.size))
                        return false;
                    load.file.pos = header.payload + header.size;
                    ++load.expectedChild;
                } else if (header.id != childrenId) {
                    break;
                }
            }
            if (end)
                break;
        }
        if (!readOgfChunks(load, header.offset, 8 + size_t(header.size)))
            return false;
        load.file.pos = header.payload + header.size;
    }
    if (!end)
        return false;
    settleWindow(load);
    dropTrianglesWithoutVertices(load);
    // Every vertex layout carries its normal.
    markStoredNormals(context.detail, model);
    if (load.detail)
        readOgfSkeleton(load, context);
    return true;
}
