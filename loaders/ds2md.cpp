// ds2md: length-prefixed strings and raw arrays. A version string picks one of two layouts
// ("0.6" or the older one); the header gives a mesh count and the mesh records follow. A record
// may be trailed by data nobody documents, so the next record is found by its "note" string
// and a walk back over the zero high bytes of the three string counts before it.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "loaders/loaders.h"
#include "model/detail.h"

namespace {

constexpr float ds2mdScale = 0.01f;

struct Text {
    const uint8_t* bytes = nullptr;
    uint16_t length = 0;
};

bool readText(ByteReader& file, Text& out)
{
    const size_t start = tell(file);
    uint16_t length = 0;
    if (!readU16(file, length) || !peekBytes(file, length)) {
        seekTo(file, start);
        return false;
    }
    out.bytes = file.data + tell(file);
    out.length = length;
    skipBytes(file, length);
    return true;
}

// The file-name part of a texture path: after the last backslash, up to the last dot. The
// byte right after a backslash is never taken as a separator or a dot. When the last dot
// lies before the last backslash it belongs to a folder, and the name runs to the end.
void textureNamePart(const Text& path, size_t& start, size_t& end)
{
    start = 0;
    end = path.length;
    for (size_t i = 0; i < path.length; ++i) {
        if (path.bytes[i] == '.') {
            end = i;
        } else if (path.bytes[i] == '\\') {
            start = i + 1;
            ++i;
        }
    }
    if (start > path.length)
        start = path.length;
    if (end < start)
        end = path.length;
}

// The start of the next record: the first "note" at or after `from`, then the walk back.
// The walk never goes below `floor` (the end of the record just read): a record cannot begin
// inside the one before it, and stopping there keeps the search a single pass over the file.
bool findNextRecord(const ByteReader& file, size_t from, size_t floor, size_t& recordStart)
{
    const uint8_t* data = file.data;
    const size_t size = file.size;
    if (from > size || size - from < 4)
        return false;
    // One forward pass comparing whole words; the last start tested leaves four bytes.
    const uint32_t note = loadU32(reinterpret_cast<const uint8_t*>("note"));
    size_t marker = 0;
    bool found = false;
    for (size_t p = from; p + 4 <= size; ++p) {
        if (data[p] == 'n' && loadU32(data + p) == note) {
            marker = p;
            found = true;
            break;
        }
    }
    if (!found)
        return false;

    auto zeroAt = [&](size_t q, size_t back) { return q >= back && data[q - back] == 0; };
    int counter = 0;
    for (size_t q = marker;; --q) {
        if (data[q] == 0) {
            if (zeroAt(q, 2) || zeroAt(q, 3) || zeroAt(q, 4))
                counter = 4;
            else
                ++counter;
        }
        if (q == floor)
            return false; // the walk would leave the file or enter the previous record
        if (counter >= 3) {
            recordStart = q - 1;
            return true;
        }
    }
}

bool readRecord(ByteReader& file, bool layout06, uint32_t record, Model& model, std::string& reason)
{
    Text shader, texture, unused;
    if (!readText(file, shader))
        return failLoad(reason, "mesh record %u is cut short at byte %zu: its shader name", record, tell(file));
    if (!readText(file, texture))
        return failLoad(reason, "mesh record %u is cut short at byte %zu: its texture path", record, tell(file));
    for (int s = 0; s < 4; ++s)
        if (!readText(file, unused))
            return failLoad(reason, "mesh record %u is cut short at byte %zu: its material strings", record,
                            tell(file));

    Mesh* mesh = appendMesh(model);
    Material* material = mesh ? appendMaterial(model) : nullptr;
    if (!material)
        return failLoad(reason, "out of memory");
    mesh->materialIndex = int32_t(model.materialCount - 1);
    size_t nameStart = 0, nameEnd = 0;
    textureNamePart(texture, nameStart, nameEnd);
    material->shaderName = copyString(reinterpret_cast<const char*>(shader.bytes), shader.length);
    material->textureName = copyString(reinterpret_cast<const char*>(texture.bytes) + nameStart, nameEnd - nameStart);
    if (!material->shaderName || !material->textureName)
        return failLoad(reason, "out of memory");

    uint32_t vertexCount = 0, indexCount = 0;
    const uint8_t* vertexBytes = nullptr; // 32-byte records ("0.6") or three arrays (older)
    const uint8_t* indexBytes = nullptr;
    if (layout06) {
        if (!skipBytes(file, 4) || !readU32(file, vertexCount) || !readU32(file, indexCount) || !skipBytes(file, 1))
            return failLoad(reason, "mesh record %u is cut short at byte %zu: its geometry header", record,
                            tell(file));
        const uint64_t need = uint64_t(vertexCount) * 32 + uint64_t(indexCount) * 2;
        if (need > bytesLeft(file))
            return failLoad(reason,
                            "mesh record %u is cut short at byte %zu: %u vertices and %u indices need %llu bytes, "
                            "%zu are left",
                            record, tell(file), vertexCount, indexCount, static_cast<unsigned long long>(need),
                            bytesLeft(file));
        vertexBytes = file.data + tell(file);
        skipBytes(file, size_t(vertexCount) * 32);
        indexBytes = file.data + tell(file);
        skipBytes(file, size_t(indexCount) * 2);
    } else {
        float box[6];
        for (float& value : box)
            if (!readF32(file, value))
                return failLoad(reason, "mesh record %u is cut short at byte %zu: its bounding box", record,
                                tell(file));
        mesh->boxMin = Vec3{box[0] * ds2mdScale, -(box[1] * ds2mdScale), box[2] * ds2mdScale};
        mesh->boxMax = Vec3{box[3] * ds2mdScale, -(box[4] * ds2mdScale), box[5] * ds2mdScale};
        const Vec3& lo = mesh->boxMin;
        const Vec3& hi = mesh->boxMax;
        mesh->center = Vec3{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
        const float dx = lo.x - hi.x, dy = lo.y - hi.y, dz = lo.z - hi.z;
        mesh->radius = float(0.5 * std::sqrt(double(dx * dx + dy * dy + dz * dz)));
        if (!skipBytes(file, 9) || !readU32(file, indexCount))
            return failLoad(reason, "mesh record %u is cut short at byte %zu: its index count", record, tell(file));
        if (indexCount > elementsLeft(file, 2))
            return failLoad(reason, "mesh record %u is cut short at byte %zu: %u indices need %llu bytes, %zu are left",
                            record, tell(file), indexCount, static_cast<unsigned long long>(indexCount) * 2,
                            bytesLeft(file));
        indexBytes = file.data + tell(file);
        skipBytes(file, size_t(indexCount) * 2);
        uint16_t count16 = 0;
        if (!readU16(file, count16))
            return failLoad(reason, "mesh record %u is cut short at byte %zu: its vertex count", record, tell(file));
        vertexCount = count16;
        if (vertexCount > elementsLeft(file, 32))
            return failLoad(reason, "mesh record %u is cut short at byte %zu: %u vertices need %u bytes, %zu are left",
                            record, tell(file), vertexCount, vertexCount * 32, bytesLeft(file));
        vertexBytes = file.data + tell(file);
        skipBytes(file, size_t(vertexCount) * 32);
    }

    mesh->vertices = new (std::nothrow) MeshVertex[vertexCount ? vertexCount : 1];
    mesh->normals = new (std::nothrow) Vec3[vertexCount ? vertexCount : 1];
    mesh->indices = new (std::nothrow) uint16_t[indexCount ? indexCount : 1];
    if (!mesh->vertices || !mesh->normals || !mesh->indices)
        return failLoad(reason, "out of memory");
    mesh->vertexCount = vertexCount;
    mesh->indexCount = indexCount;

    for (uint32_t i = 0; i < vertexCount; ++i) {
        const uint8_t* position;
        const uint8_t* normal;
        const uint8_t* coord;
        if (layout06) {
            position = vertexBytes + size_t(i) * 32;
            normal = position + 12;
            coord = position + 24;
        } else {
            position = vertexBytes + size_t(i) * 12;
            normal = vertexBytes + size_t(vertexCount) * 12 + size_t(i) * 12;
            coord = vertexBytes + size_t(vertexCount) * 24 + size_t(i) * 8;
        }
        MeshVertex& v = mesh->vertices[i];
        v.x = loadF32(position) * ds2mdScale;
        v.y = -loadF32(position + 4) * ds2mdScale;
        v.z = loadF32(position + 8) * ds2mdScale;
        v.u = loadF32(coord);
        v.v = loadF32(coord + 4);
        mesh->normals[i] = Vec3{loadF32(normal), -loadF32(normal + 4), loadF32(normal + 8)};
    }
    for (uint32_t k = 0; k < indexCount; ++k)
        mesh->indices[k] = loadU16(indexBytes + size_t(k) * 2);
    // The "0.6" layout stores no box: the finishing pass gives it one from the vertices.
    return true;
}

} // namespace

bool readDs2mdModel(ByteReader& file, const ReadContext& context, Model& model, std::string& reason)
{
    uint16_t versionLength = 0;
    const uint8_t* version = nullptr;
    if (!seekTo(file, 16) || !readU16(file, versionLength) || !(version = peekBytes(file, 3)))
        return failLoad(reason, "header is cut short before its version");
    const bool layout06 = version[0] == '0' && version[1] == '.' && version[2] == '6';
    uint8_t meshCount = 0;
    Text unused;
    bool headerRead;
    if (layout06) {
        headerRead = seekTo(file, size_t(18) + versionLength) && skipBytes(file, 4) && readU8(file, meshCount) &&
                     skipBytes(file, 1) && readText(file, unused);
    } else {
        headerRead = seekTo(file, size_t(18) + versionLength) && readText(file, unused) && readU8(file, meshCount);
    }
    if (!headerRead)
        return failLoad(reason, "header is cut short before its first mesh record");

    // A count of 0 still means one record.
    const uint32_t wanted = meshCount ? meshCount : 1;
    for (uint32_t record = 0;; ++record) {
        if (!readRecord(file, layout06, record, model, reason))
            return false;
        if (model.meshCount >= wanted)
            break;
        size_t next = 0;
        if (!findNextRecord(file, tell(file), tell(file), next))
            break; // no further record: keep the ones read
        seekTo(file, next);
    }
    markStoredNormals(context.detail, model);
    return true;
}
