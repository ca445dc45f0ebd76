// orion msh: a fixed 104-byte header, then positions, normals, triangles and texture
// coordinates as flat arrays, then a block of NUL-terminated strings in which the texture
// is the first name containing ".dds". One mesh, one material.
#include <cstdio>
#include <cstring>
#include <new>

#include "loaders/loaders.h"
#include "model/detail.h"

namespace {

constexpr size_t orionHeaderBytes = 104;
constexpr float orionScale = 0.01f;

// The texture name inside the trailing block [block, block + size): the first ".dds"
// (exact case) decides; the name runs from just after the zero byte before it to the zero
// byte after it. Both ends stop at the block's edges, so a name that starts at the block's
// first byte or runs to the file's end is cut there rather than read past. Returns false
// when the block holds no ".dds".
bool findDdsName(const uint8_t* block, size_t size, size_t& nameStart, size_t& nameEnd)
{
    if (size < 4)
        return false;
    const uint32_t dds = loadU32(reinterpret_cast<const uint8_t*>(".dds"));
    const uint8_t* hit = nullptr;
    for (size_t p = 0; p + 4 <= size; ++p) {
        if (block[p] == '.' && loadU32(block + p) == dds) {
            hit = block + p;
            break;
        }
    }
    if (!hit)
        return false;
    const size_t p = size_t(hit - block);
    size_t start = p;
    while (start > 0 && block[start - 1] != 0)
        --start;
    // The four bytes of ".dds" are not zero, so the terminator lies beyond them.
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(block + p + 4, 0, size - p - 4));
    nameStart = start;
    nameEnd = zero ? size_t(zero - block) : size;
    return true;
}

} // namespace

bool readOrionMesh(ByteReader& file, const ReadContext& context, Model& model, std::string& reason)
{
    uint32_t triangleCount = 0, vertexCount = 0;
    if (file.size < orionHeaderBytes || !seekTo(file, 24) || !readU32(file, triangleCount) ||
        !readU32(file, vertexCount))
        return failLoad(reason, "header is cut short: %zu of its %zu bytes", file.size, orionHeaderBytes);
    seekTo(file, orionHeaderBytes);

    // Everything up to the trailing block, in 64 bits: 32 n + 6 t cannot overflow there.
    const uint64_t arrayBytes = uint64_t(vertexCount) * 32 + uint64_t(triangleCount) * 6;
    if (arrayBytes > bytesLeft(file))
        return failLoad(reason, "declares %u vertices and %u triangles (%llu bytes) but only %zu bytes follow its header",
                        vertexCount, triangleCount, static_cast<unsigned long long>(arrayBytes), bytesLeft(file));
    if (triangleCount > UINT32_MAX / 3)
        return failLoad(reason, "has %u triangles, more indices than a mesh can count", triangleCount);
    const uint32_t indexCount = triangleCount * 3;

    Mesh* mesh = appendMesh(model);
    Material* material = mesh ? appendMaterial(model) : nullptr;
    if (!material)
        return failLoad(reason, "out of memory");
    mesh->materialIndex = 0;
    mesh->vertices = new (std::nothrow) MeshVertex[vertexCount ? vertexCount : 1];
    mesh->normals = new (std::nothrow) Vec3[vertexCount ? vertexCount : 1];
    mesh->indices = new (std::nothrow) uint16_t[indexCount ? indexCount : 1];
    material->shaderName = copyString("default");
    if (!mesh->vertices || !mesh->normals || !mesh->indices || !material->shaderName)
        return failLoad(reason, "out of memory");
    mesh->vertexCount = vertexCount;
    mesh->indexCount = indexCount;

    // The sizes were checked as a whole above, so each array is present: read it in place.
    const uint8_t* positions = peekBytes(file, size_t(vertexCount) * 12);
    skipBytes(file, size_t(vertexCount) * 12);
    const uint8_t* normals = peekBytes(file, size_t(vertexCount) * 12);
    skipBytes(file, size_t(vertexCount) * 12);
    const uint8_t* triangles = peekBytes(file, size_t(indexCount) * 2);
    skipBytes(file, size_t(indexCount) * 2);
    const uint8_t* coords = peekBytes(file, size_t(vertexCount) * 8);
    skipBytes(file, size_t(vertexCount) * 8);

    for (uint32_t i = 0; i < vertexCount; ++i) {
        MeshVertex& v = mesh->vertices[i];
        const uint8_t* p = positions + size_t(i) * 12;
        v.x = loadF32(p) * orionScale;
        v.y = -loadF32(p + 4) * orionScale;
        v.z = loadF32(p + 8) * orionScale;
        const uint8_t* c = coords + size_t(i) * 8;
        v.u = loadF32(c);
        v.v = loadF32(c + 4);
        const uint8_t* n = normals + size_t(i) * 12;
        mesh->normals[i] = Vec3{loadF32(n), -loadF32(n + 4), loadF32(n + 8)};
    }
    // The file winds its triangles the other way round: store (a, b, c) as (c, b, a).
    for (uint32_t k = 0; k < indexCount; k += 3) {
        const uint8_t* t = triangles + size_t(k) * 2;
        const uint16_t a = loadU16(t), b = loadU16(t + 2), c = loadU16(t + 4);
        mesh->indices[k] = c;
        mesh->indices[k + 1] = b;
        mesh->indices[k + 2] = a;
    }

    // Without a ".dds" name the material simply has no texture.
    size_t nameStart = 0, nameEnd = 0;
    const uint8_t* block = file.data + tell(file);
    if (findDdsName(block, bytesLeft(file), nameStart, nameEnd)) {
        // Drop the extension (the name holds at least the four bytes ".dds").
        material->textureName = copyString(reinterpret_cast<const char*>(block + nameStart), nameEnd - nameStart - 4);
    } else {
        material->textureName = copyString("");
    }
    if (!material->textureName)
        return failLoad(reason, "out of memory");
    markStoredNormals(context.detail, model);
    return true;
}
