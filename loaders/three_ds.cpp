// 3DS files through lib3ds 1.3. lib3ds trusts what it reads: a chunk of size 0 makes it loop
// forever, and a face or material-group index past its list makes it read or write outside
// the heap. So this reader first checks the parts of the chunk tree it uses (every size inside
// its parent, every index inside its list, every name short enough for lib3ds's buffers) and
// then hands lib3ds one rebuilt object at a time: a material, or a triangle mesh with the
// chunks that shape it. Feeding objects singly also gives them back in file order (lib3ds
// sorts what it loads by name, with an insertion that is quadratic in the object count).
#include <algorithm>
#include <cstring>
#include <new>

#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>

#include "loaders/loaders.h"
#include "loaders/three_ds_tree.h"

namespace {

using namespace threeDs;

// lib3ds reads the rebuilt object through these callbacks. Reads past the end fill with zeros
// and flag an error, which lib3ds checks at every chunk start.
struct MemoryStream {
    const uint8_t* data;
    size_t size;
    size_t pos;
    bool failed;
};

Lib3dsBool streamError(void* self) { return static_cast<MemoryStream*>(self)->failed; }

long streamSeek(void* self, long offset, Lib3dsIoSeek origin)
{
    MemoryStream& s = *static_cast<MemoryStream*>(self);
    const long base = origin == LIB3DS_SEEK_SET ? 0 : origin == LIB3DS_SEEK_CUR ? long(s.pos) : long(s.size);
    if (offset < -base || offset > long(s.size) - base) {
        s.failed = true;
        return -1;
    }
    s.pos = size_t(base + offset);
    return 0;
}

long streamTell(void* self) { return long(static_cast<MemoryStream*>(self)->pos); }

size_t streamRead(void* self, void* buffer, size_t count)
{
    MemoryStream& s = *static_cast<MemoryStream*>(self);
    // lib3ds reads nearly everything a word or a float at a time: copies of a known size
    // compile to one move instead of a call.
    if (s.pos <= s.size && count <= s.size - s.pos) {
        const uint8_t* from = s.data + s.pos;
        switch (count) {
        case 1: std::memcpy(buffer, from, 1); break;
        case 2: std::memcpy(buffer, from, 2); break;
        case 4: std::memcpy(buffer, from, 4); break;
        default: std::memcpy(buffer, from, count); break;
        }
        s.pos += count;
        return count;
    }
    const size_t left = s.pos < s.size ? s.size - s.pos : 0;
    const size_t got = count < left ? count : left;
    if (got)
        std::memcpy(buffer, s.data + s.pos, got);
    if (got < count) {
        std::memset(static_cast<uint8_t*>(buffer) + got, 0, count - got);
        s.failed = true;
    }
    s.pos += got;
    return got;
}

size_t streamWrite(void*, const void*, size_t) { return 0; }

} // namespace

Lib3dsFile* threeDs::readLib3dsFromMemory(const uint8_t* data, size_t size)
{
    MemoryStream stream{data, size, 0, false};
    Lib3dsIo* io = lib3ds_io_new(&stream, streamError, streamSeek, streamTell, streamRead, streamWrite);
    if (!io)
        return nullptr;
    Lib3dsFile* file = lib3ds_file_new();
    const bool ok = file && lib3ds_file_read(file, io);
    lib3ds_io_free(io);
    if (!ok && file) {
        lib3ds_file_free(file);
        file = nullptr;
    }
    return file;
}

namespace {

Lib3dsFile* parseWithLib3ds(const Scratch& s)
{
    return s.overflow ? nullptr : readLib3dsFromMemory(s.data, s.size);
}

// A material's name and the Model material it became, sorted by name so a face's material
// name is found in log time; equal names keep file order, so the first one wins.
struct NamedMaterial {
    char name[64];
    uint32_t index;
};

bool nameBefore(const NamedMaterial& a, const NamedMaterial& b)
{
    const int order = std::strcmp(a.name, b.name);
    return order < 0 || (order == 0 && a.index < b.index);
}

enum class Pass { survey, materials, meshes };

struct Walk {
    const ByteReader& file;
    Model& model;
    std::string& reason;
    Pass pass = Pass::survey;
    uint32_t materials = 0;
    NamedMaterial* names = nullptr;
    uint32_t nameCount = 0;
    int32_t defaultMaterial = -1;
    Scratch scratch;
    Walk(const ByteReader& f, Model& m, std::string& r) : file(f), model(m), reason(r) {}
    ~Walk() { delete[] names; }
};

bool appendNamedMaterial(Model& model, const char* texture, size_t length)
{
    char* textureName = copyString(texture, length);
    char* shaderName = copyString("default");
    Material* material = (textureName && shaderName) ? appendMaterial(model) : nullptr;
    if (!material) {
        delete[] textureName;
        delete[] shaderName;
        return false;
    }
    material->textureName = textureName;
    material->shaderName = shaderName;
    return true;
}

bool convertMaterial(Walk& w, const Chunk& material)
{
    Scratch& s = w.scratch;
    if (!resetScratch(s, material.whole.size + 4 * headerBytes))
        return failLoad(w.reason, "out of memory reading a 3DS material");
    const size_t mainStart = beginChunk(s, chunkMain);
    const size_t editorStart = beginChunk(s, chunkEditor);
    const size_t materialStart = beginChunk(s, chunkMaterial);
    ByteReader children = material.payload;
    Chunk c;
    while (nextChunk(w.file, children, c, w.reason) > 0) {
        if (c.id == chunkMaterialName)
            putChunk(s, c.whole);
        if (c.id != chunkTextureMap)
            continue;
        const size_t mapStart = beginChunk(s, chunkTextureMap);
        ByteReader mapChildren = c.payload;
        Chunk m;
        while (nextChunk(w.file, mapChildren, m, w.reason) > 0)
            if (m.id == chunkMapName)
                putChunk(s, m.whole);
        endChunk(s, mapStart);
    }
    endChunk(s, materialStart);
    endChunk(s, editorStart);
    endChunk(s, mainStart);

    Lib3dsFile* parsed = parseWithLib3ds(s);
    if (!parsed || !parsed->materials) {
        if (parsed)
            lib3ds_file_free(parsed);
        return failLoad(w.reason, "lib3ds could not read the 3DS material at offset %zu", material.offset);
    }
    const Lib3dsMaterial& source = *parsed->materials;
    const size_t textureLength = strnlen(source.texture1_map.name, sizeof source.texture1_map.name);
    // The texture name without its extension; names of four characters or fewer end up empty.
    const bool added = textureLength ? appendNamedMaterial(w.model, source.texture1_map.name,
                                                           textureLength > 4 ? textureLength - 4 : 0)
                                     : appendNamedMaterial(w.model, "default", 7);
    if (added && w.nameCount < w.materials) {
        NamedMaterial& named = w.names[w.nameCount++];
        std::memcpy(named.name, source.name, sizeof named.name);
        named.name[sizeof named.name - 1] = '\0';
        named.index = w.model.materialCount - 1;
    }
    lib3ds_file_free(parsed);
    return added || failLoad(w.reason, "out of memory reading a 3DS material");
}

int32_t materialNamed(const Walk& w, const char* name)
{
    if (!name[0])
        return -1;
    // `name` points into the file, terminated but no longer than it has to be.
    NamedMaterial key;
    const size_t length = strnlen(name, sizeof key.name - 1);
    std::memcpy(key.name, name, length);
    key.name[length] = '\0';
    key.index = 0;
    const NamedMaterial* end = w.names + w.nameCount;
    const NamedMaterial* found = std::lower_bound(static_cast<const NamedMaterial*>(w.names), end, key, nameBefore);
    return (found != end && std::strcmp(found->name, key.name) == 0) ? int32_t(found->index) : -1;
}

// Meshes without texture coordinates, or whose first face names no known material, share one
// "default" material appended after the file's own, so file material i stays Model material i.
int32_t defaultMaterial(Walk& w)
{
    if (w.defaultMaterial < 0 && appendNamedMaterial(w.model, "default", 7))
        w.defaultMaterial = int32_t(w.model.materialCount - 1);
    return w.defaultMaterial;
}

bool convertLib3dsMesh(Walk& w, const Lib3dsMesh& source, const char* firstFaceMaterial, size_t offset)
{
    Mesh* mesh = appendMesh(w.model);
    if (!mesh)
        return failLoad(w.reason, "out of memory reading a 3DS mesh");
    const uint32_t vertexCount = source.points;
    const uint32_t faceCount = source.faces;
    const bool textured = source.texels > 0 && source.texelL;
    mesh->vertices = new (std::nothrow) MeshVertex[vertexCount ? vertexCount : 1];
    mesh->normals = new (std::nothrow) Vec3[vertexCount ? vertexCount : 1]();
    mesh->indices = new (std::nothrow) uint16_t[faceCount ? size_t(faceCount) * 3 : 1];
    if (!mesh->vertices || !mesh->normals || !mesh->indices)
        return failLoad(w.reason, "out of memory reading a 3DS mesh of %u vertices", vertexCount);
    mesh->vertexCount = vertexCount;
    for (uint32_t k = 0; k < vertexCount; ++k) {
        const float* p = source.pointL[k].pos;
        MeshVertex& v = mesh->vertices[k];
        v.x = p[0];
        v.y = -p[2];
        v.z = p[1];
        if (textured && k < source.texels) {
            v.u = source.texelL[k][0];
            v.v = 1.0f - source.texelL[k][1];
        } else {
            v.u = v.v = 0;
        }
    }
    for (uint32_t k = 0; k < faceCount; ++k) {
        const Lib3dsWord* f = source.faceL[k].points;
        if (f[0] >= vertexCount || f[1] >= vertexCount || f[2] >= vertexCount)
            return failLoad(w.reason, "mesh at offset %zu: face %u uses a vertex past its %u", offset, k, vertexCount);
        mesh->indices[3 * k] = f[2];
        mesh->indices[3 * k + 1] = f[1];
        mesh->indices[3 * k + 2] = f[0];
        const MeshVertex& a = mesh->vertices[f[0]];
        const MeshVertex& b = mesh->vertices[f[1]];
        const MeshVertex& c = mesh->vertices[f[2]];
        Vec3 n;
        faceNormal(Vec3{a.x, a.y, a.z}, Vec3{b.x, b.y, b.z}, Vec3{c.x, c.y, c.z}, n);
        mesh->normals[f[0]] = n;
        mesh->normals[f[1]] = n;
        mesh->normals[f[2]] = n;
    }
    mesh->indexCount = faceCount * 3;
    int32_t material = (textured && faceCount) ? materialNamed(w, firstFaceMaterial) : -1;
    if (material < 0)
        material = defaultMaterial(w);
    if (material < 0)
        return failLoad(w.reason, "out of memory adding the default 3DS material");
    mesh->materialIndex = material;
    return true;
}

bool convertTriangles(Walk& w, const char* name, const Chunk& triangles)
{
    Scratch& s = w.scratch;
    if (!resetScratch(s, triangles.whole.size + maxNameLength + 1 + 5 * headerBytes))
        return failLoad(w.reason, "out of memory reading a 3DS mesh");
    const size_t mainStart = beginChunk(s, chunkMain);
    const size_t editorStart = beginChunk(s, chunkEditor);
    const size_t objectStart = beginChunk(s, chunkObject);
    put(s, name, std::strlen(name) + 1);
    const size_t trianglesStart = beginChunk(s, chunkTriangles);
    const LastLists last = lastLists(w.file, triangles);
    const char* firstFaceMaterial = "";
    ByteReader children = triangles.payload;
    Chunk c;
    while (nextChunk(w.file, children, c, w.reason) > 0) {
        if (c.id == chunkPoints || c.id == chunkTexels || c.id == chunkMatrix)
            putChunk(s, c.whole);
        if (c.id != chunkFaces)
            continue;
        const size_t facesStart = beginChunk(s, chunkFaces);
        const uint16_t faceCount = loadU16(c.payload.data);
        const size_t listBytes = 2 + size_t(faceCount) * 8;
        put(s, c.payload.data, 2);
        if (c.offset != last.facesOffset)
            put(s, c.payload.data + 2, listBytes - 2);
        else if (!putCheckedFaces(s, c.payload.data + 2, faceCount, last.points, triangles, w.reason))
            return false;
        // lib3ds would copy a group's name into every face it lists; only the first face's
        // is used, so the groups are read here instead: the first face takes the name of the
        // last group of the last face list that names it, as lib3ds would leave it.
        if (c.offset == last.facesOffset) {
            firstFaceMaterial = "";
            ByteReader groups = subReader(c.payload, listBytes, c.payload.size - listBytes);
            Chunk g;
            while (faceCount && nextChunk(w.file, groups, g, w.reason) > 0) {
                if (g.id != chunkFaceMaterial)
                    continue;
                const char* groupName = reinterpret_cast<const char*>(g.payload.data);
                const size_t at = std::strlen(groupName) + 1; // terminated inside the chunk: checked
                const uint16_t count = loadU16(g.payload.data + at);
                for (uint16_t i = 0; i < count; ++i)
                    if (loadU16(g.payload.data + at + 2 + 2 * size_t(i)) == 0)
                        firstFaceMaterial = groupName;
            }
        }
        endChunk(s, facesStart);
    }
    endChunk(s, trianglesStart);
    endChunk(s, objectStart);
    endChunk(s, editorStart);
    endChunk(s, mainStart);

    Lib3dsFile* parsed = parseWithLib3ds(s);
    if (!parsed || !parsed->meshes) {
        if (parsed)
            lib3ds_file_free(parsed);
        return failLoad(w.reason, "lib3ds could not read the 3DS mesh at offset %zu", triangles.offset);
    }
    const bool ok = convertLib3dsMesh(w, *parsed->meshes, firstFaceMaterial, triangles.offset);
    lib3ds_file_free(parsed);
    return ok;
}

bool walkObject(Walk& w, const Chunk& object)
{
    ByteReader r = object.payload;
    const char* name;
    if (!readName(r, w.file, name, w.reason))
        return false;
    Chunk c;
    int got;
    while ((got = nextChunk(w.file, r, c, w.reason)) > 0) {
        if (c.id != chunkTriangles)
            continue;
        if (w.pass == Pass::survey && !checkTriangles(w.file, c, w.reason))
            return false;
        if (w.pass == Pass::meshes && !convertTriangles(w, name, c))
            return false;
    }
    return got == 0;
}

bool walkEditor(Walk& w, const Chunk& editor)
{
    ByteReader r = editor.payload;
    Chunk c;
    int got;
    while ((got = nextChunk(w.file, r, c, w.reason)) > 0) {
        if (c.id == chunkMaterial) {
            if (!checkMaterial(w.file, c, w.reason))
                return false;
            if (w.pass == Pass::survey && w.materials < UINT32_MAX)
                ++w.materials;
            if (w.pass == Pass::materials && !convertMaterial(w, c))
                return false;
        } else if (c.id == chunkObject && w.pass != Pass::materials && !walkObject(w, c)) {
            return false;
        }
    }
    return got == 0;
}

// The main chunk must fit the file; only its editor chunks are read (the keyframer, cameras
// and lights are not used).
bool walkTree(Walk& w)
{
    ByteReader r = w.file;
    r.pos = 0;
    Chunk main;
    if (nextChunk(w.file, r, main, w.reason) <= 0) {
        if (w.reason.empty())
            failLoad(w.reason, "file has no main chunk");
        return false;
    }
    Chunk c;
    int got;
    while ((got = nextChunk(w.file, main.payload, c, w.reason)) > 0)
        if (c.id == chunkEditor && !walkEditor(w, c))
            return false;
    return got == 0;
}

} // namespace

bool read3ds(ByteReader& file, const ReadContext&, Model& model, std::string& reason)
{
    Walk w(file, model, reason);
    if (!walkTree(w))
        return false;
    w.names = new (std::nothrow) NamedMaterial[w.materials ? w.materials : 1];
    if (!w.names)
        return failLoad(reason, "out of memory for %u 3DS materials", w.materials);
    w.pass = Pass::materials;
    if (!walkTree(w))
        return false;
    std::sort(w.names, w.names + w.nameCount, nameBefore);
    w.pass = Pass::meshes;
    return walkTree(w);
}

