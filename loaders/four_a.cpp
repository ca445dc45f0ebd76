// 4A-engine model and mesh files. A model either holds its meshes or names companion mesh
// files in a name list; companions are found from the model's own path and walked the same way,
// one at a time. Every mesh chunk is bounded by its parent, so a hostile size can at most end a
// walk early; data chunks that do not fit fail the load with the offset that broke.
#include <cstdio>
#include <cstring>
#include <new>
#include <map>
#include <string>
#include <vector>

#include "loaders/hash_table.h"
#include "loaders/loaders.h"

namespace {

enum : uint32_t {
    chunkMaterial = 2,
    chunkFloatVertices = 3,
    chunkIndices = 4,
    chunkPackedVertices = 5,
    chunkContainer = 9,
    chunkEntered = 15,
    chunkNameList = 16,
};

constexpr float positionScale = 1.0f / 2720.0f;
constexpr float texcoordScale = 1.0f / 2048.0f;
constexpr size_t vertexRecordBytes = 32;
constexpr size_t packedSkipRecordBytes = 61;
// Linux paths; the format's own limit (259) is the Windows one.
constexpr size_t maxCompanionPath = 4095;


// Texture + shader pairs already in the Model, so sharing a material stays linear in the file
// however many distinct pairs a hostile file names. Finds the same index the first-match search
// from 0 would, since a pair is only ever inserted once.
struct MaterialSlot {
    int32_t index = -1; // into the Model's materials
    bool used() const { return index >= 0; }
};
using MaterialTable = HashTable<MaterialSlot>;

uint64_t hashPair(const char* texture, const char* shader)
{
    uint64_t h = 1469598103934665603ull;
    for (const char* p = texture; *p; ++p)
        h = (h ^ uint8_t(*p)) * 1099511628211ull;
    h = (h ^ 0xFFu) * 1099511628211ull;
    for (const char* p = shader; *p; ++p)
        h = (h ^ uint8_t(*p)) * 1099511628211ull;
    return h;
}

// Index of the material with this pair, appending it when new; -1 when memory is short.
int32_t findOrAddMaterial(MaterialTable& table, Model& model, const char* texture, const char* shader)
{
    auto hashOf = [&](const MaterialSlot& slot) {
        const Material& m = model.materials[slot.index];
        return hashPair(m.textureName, m.shaderName);
    };
    if (!table.reserve(table.count + 1, hashOf, 64))
        return -1;
    MaterialSlot& slot = table.probe(hashPair(texture, shader), [&](const MaterialSlot& s) {
        const Material& m = model.materials[s.index];
        return std::strcmp(m.textureName, texture) == 0 && std::strcmp(m.shaderName, shader) == 0;
    });
    if (slot.used())
        return slot.index;
    if (model.materialCount >= uint32_t(INT32_MAX))
        return -1;
    char* textureCopy = copyString(texture);
    char* shaderCopy = copyString(shader);
    Material* material = (textureCopy && shaderCopy) ? appendMaterial(model) : nullptr;
    if (!material) {
        delete[] textureCopy;
        delete[] shaderCopy;
        return -1;
    }
    material->textureName = textureCopy;
    material->shaderName = shaderCopy;
    const int32_t index = int32_t(model.materialCount - 1);
    slot.index = index;
    ++table.count;
    return index;
}

struct LoadState {
    Model& model;
    MaterialTable materials;
    char* listText = nullptr; // the last name list read; entries are cut from it in place
    size_t listLength = 0;
    size_t nextEntry = 0;     // offset of the current entry in listText
    bool listPending = false; // a name list was met in the file being walked
    std::string fileName;     // for reasons
    explicit LoadState(Model& m) : model(m) {}
    ~LoadState() { delete[] listText; }
};

size_t offsetIn(const ByteReader& file, const ByteReader& part) { return size_t(part.data - file.data) + part.pos; }

Mesh* currentMesh(LoadState& state) { return state.model.meshCount ? &state.model.meshes[state.model.meshCount - 1] : nullptr; }

// The string at the start of `bytes`, ended by a zero byte or by the end of the payload.
size_t boundedLength(const uint8_t* bytes, size_t size)
{
    const void* zero = size ? std::memchr(bytes, 0, size) : nullptr;
    return zero ? size_t(static_cast<const uint8_t*>(zero) - bytes) : size;
}

bool readMaterialChunk(ByteReader& payload, LoadState& state, std::string& reason)
{
    const uint8_t* bytes = payload.data;
    const size_t size = payload.size;
    const size_t textureLength = boundedLength(bytes, size);
    const size_t shaderStart = textureLength < size ? textureLength + 1 : size;
    const size_t shaderLength = boundedLength(bytes + shaderStart, size - shaderStart);
    char* texture = copyString(reinterpret_cast<const char*>(bytes), textureLength);
    char* shader = copyString(reinterpret_cast<const char*>(bytes + shaderStart), shaderLength);
    Mesh* mesh = (texture && shader) ? appendMesh(state.model) : nullptr;
    const int32_t index = mesh ? findOrAddMaterial(state.materials, state.model, texture, shader) : -1;
    delete[] texture;
    delete[] shader;
    if (index < 0)
        return failLoad(reason, "out of memory reading a material in %s", state.fileName.c_str());
    mesh->materialIndex = index;
    return true;
}

bool readVertexChunk(uint32_t id, ByteReader& payload, size_t offset, LoadState& state, std::string& reason)
{
    Mesh* mesh = currentMesh(state);
    if (!mesh)
        return failLoad(reason, "%s: vertex chunk at offset %zu comes before any material chunk", state.fileName.c_str(), offset);
    if (id == chunkPackedVertices) {
        uint8_t skipped = 0;
        if (!readU8(payload, skipped) || !skipBytes(payload, size_t(skipped) * packedSkipRecordBytes))
            return failLoad(reason, "%s: packed vertex chunk at offset %zu is cut short", state.fileName.c_str(), offset);
    } else if (!skipBytes(payload, 4)) {
        return failLoad(reason, "%s: vertex chunk at offset %zu is cut short", state.fileName.c_str(), offset);
    }
    uint32_t count = 0;
    if (!readU32(payload, count))
        return failLoad(reason, "%s: vertex chunk at offset %zu has no vertex count", state.fileName.c_str(), offset);
    if (count > elementsLeft(payload, vertexRecordBytes))
        return failLoad(reason, "%s: vertex chunk at offset %zu declares %u vertices but holds only %zu",
                    state.fileName.c_str(), offset, count, elementsLeft(payload, vertexRecordBytes));
    MeshVertex* vertices = new (std::nothrow) MeshVertex[count];
    Vec3* normals = new (std::nothrow) Vec3[count]();
    if (!vertices || !normals) {
        delete[] vertices;
        delete[] normals;
        return failLoad(reason, "out of memory reading %u vertices", count);
    }
    const uint8_t* record = peekBytes(payload, size_t(count) * vertexRecordBytes);
    for (uint32_t i = 0; i < count; ++i, record += vertexRecordBytes) {
        MeshVertex& v = vertices[i];
        if (id == chunkPackedVertices) {
            v.x = float(int16_t(loadU16(record))) * positionScale;
            v.y = -(float(int16_t(loadU16(record + 2))) * positionScale);
            v.z = float(int16_t(loadU16(record + 4))) * positionScale;
            v.u = float(int16_t(loadU16(record + 28))) * texcoordScale;
            v.v = float(int16_t(loadU16(record + 30))) * texcoordScale;
        } else {
            v.x = loadF32(record);
            v.y = -loadF32(record + 4);
            v.z = loadF32(record + 8);
            v.u = loadF32(record + 24);
            v.v = loadF32(record + 28);
        }
    }
    // A second vertex chunk in one mesh replaces the first.
    delete[] mesh->vertices;
    delete[] mesh->normals;
    mesh->vertices = vertices;
    mesh->normals = normals;
    mesh->vertexCount = count;
    mesh->center = Vec3{0, 0, 0};
    mesh->radius = 0;
    return true;
}

bool readIndexChunk(ByteReader& payload, size_t offset, LoadState& state, std::string& reason)
{
    Mesh* mesh = currentMesh(state);
    if (!mesh)
        return failLoad(reason, "%s: index chunk at offset %zu comes before any material chunk", state.fileName.c_str(), offset);
    uint32_t word = 0;
    if (!readU32(payload, word))
        return failLoad(reason, "%s: index chunk at offset %zu is %zu bytes, too short for its count word",
                    state.fileName.c_str(), offset, payload.size);
    const size_t stored = bytesLeft(payload) / 2;
    if (stored > UINT32_MAX)
        return failLoad(reason, "%s: index chunk at offset %zu is too large", state.fileName.c_str(), offset);
    size_t count = stored;
    if (word >= 0x10000) {
        // The upper half flags the low half as a triangle count.
        count = size_t(word & 0xFFFF) * 3;
        if (count > stored)
            return failLoad(reason, "%s: index chunk at offset %zu names %u triangles but holds only %zu indices",
                        state.fileName.c_str(), offset, word & 0xFFFF, stored);
    }
    // A trailing partial triangle is never drawn; keep whole triangles only.
    count -= count % 3;
    uint16_t* indices = new (std::nothrow) uint16_t[stored ? stored : 1];
    if (!indices)
        return failLoad(reason, "out of memory reading %zu indices", stored);
    const uint8_t* p = peekBytes(payload, stored * 2);
    for (size_t i = 0; i < stored; ++i)
        indices[i] = loadU16(p + 2 * i);
    delete[] mesh->indices;
    mesh->indices = indices;
    mesh->indexCount = uint32_t(count);
    return true;
}

// One mesh's chunks (or one file-level chunk) in [start, start + length) of `file`. Chunks the
// reader does not handle are skipped by size; a handled chunk that does not fit fails the load,
// an unhandled one that does not fit ends the walk.
bool read4aMeshChunks(const ByteReader& file, size_t start, size_t length, LoadState& state, std::string& reason)
{
    ByteReader part = subReader(file, start, length);
    while (bytesLeft(part) >= 8) {
        const size_t offset = offsetIn(file, part);
        uint32_t id = 0, size = 0;
        readU32(part, id);
        readU32(part, size);
        const bool handled = id == chunkMaterial || id == chunkFloatVertices || id == chunkIndices ||
                             id == chunkPackedVertices;
        if (size > bytesLeft(part)) {
            if (handled)
                return failLoad(reason, "%s: chunk %u at offset %zu declares %u bytes but only %zu remain",
                            state.fileName.c_str(), id, offset, size, bytesLeft(part));
            return true;
        }
        ByteReader payload = subReader(part, part.pos, size);
        part.pos += size;
        bool ok = true;
        if (id == chunkMaterial)
            ok = readMaterialChunk(payload, state, reason);
        else if (id == chunkFloatVertices || id == chunkPackedVertices)
            ok = readVertexChunk(id, payload, offset, state, reason);
        else if (id == chunkIndices)
            ok = readIndexChunk(payload, offset, state, reason);
        if (!ok)
            return false;
    }
    return true;
}

bool readNameList(const ByteReader& file, size_t offset, uint32_t size, LoadState& state, std::string& reason)
{
    if (size > file.size - (offset + 8))
        return failLoad(reason, "%s: name list at offset %zu declares %u bytes but the file ends first",
                    state.fileName.c_str(), offset, size);
    const uint8_t* payload = file.data + offset + 8;
    const size_t textStart = size < 4 ? size : 4;
    const size_t length = boundedLength(payload + textStart, size - textStart);
    char* text = copyString(reinterpret_cast<const char*>(payload + textStart), length);
    if (!text)
        return failLoad(reason, "out of memory reading a name list");
    delete[] state.listText;
    state.listText = text;
    state.listLength = length;
    state.nextEntry = 0;
    state.listPending = true;
    return true;
}

// One file's walk from offset 0: ends at a name list, after a mesh container, or at the end.
bool walkFile(const ByteReader& file, LoadState& state, std::string& reason)
{
    ByteReader r = file;
    r.pos = 0;
    for (;;) {
        const size_t offset = r.pos;
        uint32_t id = 0, size = 0;
        if (!readU32(r, id) || !readU32(r, size))
            return true;
        if (id == chunkNameList)
            return readNameList(file, offset, size, state, reason);
        if (id == chunkEntered) {
            if (!seekTo(r, offset + 8 + 16))
                return true;
            continue;
        }
        if (id == chunkContainer) {
            uint32_t expected = 0;
            for (;;) {
                uint32_t meshId = 0, meshSize = 0;
                if (!readU32(r, meshId) || !readU32(r, meshSize) || meshId != expected)
                    return true;
                const size_t start = r.pos;
                if (!read4aMeshChunks(file, start, meshSize, state, reason))
                    return false;
                if (!seekTo(r, start + size_t(meshSize)))
                    return true;
                if (++expected == 0)
                    return true;
            }
        }
        if (!read4aMeshChunks(file, offset, 8 + size_t(size), state, reason))
            return false;
        if (!seekTo(r, offset + 8 + size_t(size)))
            return true;
    }
}

// The next non-empty entry of the list, or nullptr when it is exhausted. Entries are split at
// commas and kept as they are, spaces included.
const char* takeEntry(LoadState& state, size_t& length)
{
    while (state.listText && state.nextEntry < state.listLength) {
        const char* start = state.listText + state.nextEntry;
        const char* comma = static_cast<const char*>(std::memchr(start, ',', state.listLength - state.nextEntry));
        length = comma ? size_t(comma - start) : state.listLength - state.nextEntry;
        state.nextEntry += length + 1;
        if (length)
            return start;
    }
    return nullptr;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The companion's path: the model path up to its first "dynamic\" or "dynamic/", then the entry
// and ".mesh". With a '/' model path the entry's backslashes become '/'. An entry may not leave
// the model's tree: no ".." part and no absolute path.
bool companionPath(const std::string& modelPath, const char* entry, size_t entryLength, std::string& path,
                   std::string& reason)
{
    const std::string name(entry, entryLength);
    size_t at = std::string::npos;
    for (size_t p = modelPath.find("dynamic"); p != std::string::npos; p = modelPath.find("dynamic", p + 1)) {
        if (p + 7 < modelPath.size() && isSeparator(modelPath[p + 7])) {
            at = p;
            break;
        }
    }
    if (at == std::string::npos)
        return failLoad(reason, "model path '%s' has no dynamic folder to find companion '%s' from", modelPath.c_str(),
                    name.c_str());
    const char separator = modelPath[at + 7];
    if (isSeparator(name[0]) || (name.size() >= 2 && name[1] == ':'))
        return failLoad(reason, "companion '%s' is an absolute path", name.c_str());
    for (size_t p = 0; p < name.size();) {
        size_t end = p;
        while (end < name.size() && !isSeparator(name[end]))
            ++end;
        if (end - p == 2 && name[p] == '.' && name[p + 1] == '.')
            return failLoad(reason, "companion '%s' climbs out of the model's folder", name.c_str());
        p = end + 1;
    }
    path.assign(modelPath, 0, at);
    for (char c : name)
        path += (separator == '/' && c == '\\') ? '/' : c;
    path += ".mesh";
    if (path.size() > maxCompanionPath)
        return failLoad(reason, "companion path for '%s' is longer than %zu characters", name.c_str(), maxCompanionPath);
    return true;
}

} // namespace

bool read4aModel(ByteReader& file, const ReadContext& context, Model& model, std::string& reason)
{
    LoadState state(model);
    const FileSource& files = context.files;
    const std::string modelPathText = context.path;
    state.fileName = modelPathText;
    if (!walkFile(file, state, reason))
        return false;

    // Companion files whose own name list was followed: meeting one again means the lists name
    // each other in a loop, which would never end.
    std::vector<std::string> listHolders;
    // A list may name one companion many times, and each time its meshes are added again: a
    // short list could then multiply a companion into gigabytes. Walking more than twice the
    // bytes of the distinct files read is refused, which keeps memory and time linear.
    std::map<std::string, size_t> distinct;
    uint64_t distinctBytes = file.size, walkedBytes = 0;
    std::vector<uint8_t> bytes;
    size_t length = 0;
    while (const char* entry = takeEntry(state, length)) {
        std::string path, readReason;
        if (!companionPath(modelPathText, entry, length, path, reason))
            return false;
        if (!files.readFile || !files.readFile(path, bytes, readReason))
            return failLoad(reason, "companion mesh file cannot be read: %s", readReason.c_str());
        if (distinct.emplace(path, bytes.size()).second)
            distinctBytes += bytes.size();
        walkedBytes += bytes.size();
        if (walkedBytes > 2 * distinctBytes)
            return failLoad(reason, "companion list repeats %s until it is more than twice the files read",
                            path.c_str());
        state.fileName = path;
        state.listPending = false;
        const ByteReader companion = makeReader(bytes.data(), bytes.size());
        if (!walkFile(companion, state, reason))
            return false;
        if (state.listPending) {
            for (const std::string& seen : listHolders)
                if (seen == path)
                    return failLoad(reason, "companion name lists loop back to %s", path.c_str());
            listHolders.push_back(path);
        }
    }
    return true;
}
