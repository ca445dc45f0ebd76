// 3DS files through lib3ds 1.3. lib3ds trusts what it reads: a chunk of size 0 makes it loop
// forever, and a face or material-group index past its list makes it read or write outside
// the heap. So this reader first checks the parts of the chunk tree it uses (every size inside
// its parent, every index inside its list, every name short enough for lib3ds's buffers) and
// then hands lib3ds one rebuilt object at a time: a material, or a triangle mesh with the
// chunks that shape it (and, for the detail record, a keyframer node: three_ds_keyframes.cpp).
// Feeding objects singly also gives them back in file order (lib3ds sorts what it loads by
// name, with an insertion that is quadratic in the object count).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>

#include "loaders/loaders.h"
#include "loaders/three_ds_tree.h"
#include "model/detail.h"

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
    ModelDetail* detail = nullptr;
    Pass pass = Pass::survey;
    uint32_t materials = 0;
    NamedMaterial* names = nullptr;
    uint32_t nameCount = 0;
    int32_t defaultMaterial = -1;
    Scratch scratch;
    std::vector<std::string> meshObjects;   // with the detail record: each Model mesh's object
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

// Bytes a value chunk lib3ds reads must hold, or 0 for chunks it does not read as values.
size_t valueBytes(uint16_t id)
{
    switch (id) {
    case chunkColorFloat:
    case chunkLinearColorFloat: return 12;
    case chunkColorBytes:
    case chunkLinearColorBytes: return 3;
    case chunkPercent: return 2;
    default: return 0;
    }
}

bool isValueChunk(uint16_t id)
{
    return id == chunkAmbient || id == chunkDiffuse || id == chunkSpecular || id == chunkShininess ||
           id == chunkShininessStrength || id == chunkTransparency || id == chunkSelfIlluminationPercent;
}

bool isDetailMap(uint16_t id)
{
    return id == chunkSpecularMap || id == chunkOpacityMap || id == chunkBumpMap || id == chunkShininessMap;
}

// A colour or percentage chunk for lib3ds with only the values that hold all their bytes, so
// none of its reads runs on into the chunk after. The tree below it is walked with its sizes
// checked; a damaged part ends the copy (the value then stays lib3ds's default).
void putValueChunk(Walk& w, const Chunk& chunk)
{
    Scratch& s = w.scratch;
    const size_t start = beginChunk(s, chunk.id);
    ByteReader children = chunk.payload;
    Chunk v;
    std::string ignored;
    while (nextChunk(w.file, children, v, ignored) > 0)
        if (valueBytes(v.id) && v.payload.size >= valueBytes(v.id))
            putChunk(s, v.whole);
    endChunk(s, start);
}

// A texture map chunk for lib3ds holding only its name. The first map's name was checked with
// the material; the detail record's other maps drop a name lib3ds could not read.
void putMapChunk(Walk& w, const Chunk& map)
{
    Scratch& s = w.scratch;
    const size_t start = beginChunk(s, map.id);
    ByteReader mapChildren = map.payload;
    Chunk m;
    std::string ignored;
    while (nextChunk(w.file, mapChildren, m, ignored) > 0) {
        if (m.id != chunkMapName)
            continue;
        ByteReader name = m.payload;
        const char* text;
        if (map.id == chunkTextureMap || readName(name, w.file, text, ignored))
            putChunk(s, m.whole);
    }
    endChunk(s, start);
}

// A file's colour or fraction as the record keeps it: within 0..1, 0 for one that is not a
// number.
float unitValue(float value) { return std::isfinite(value) ? std::min(std::max(value, 0.0f), 1.0f) : 0.0f; }

std::string mapName(const Lib3dsTextureMap& map) { return std::string(map.name, strnlen(map.name, sizeof map.name)); }

void addDetailMaterial(Walk& w, const Lib3dsMaterial& source, bool hasColors)
{
    DetailMaterial d;
    d.name.assign(source.name, strnlen(source.name, sizeof source.name));
    d.modelMaterial = int32_t(w.model.materialCount - 1);
    d.shader = "default";
    d.hasColors = hasColors;
    for (int c = 0; c < 3; ++c) {
        d.diffuse[c] = unitValue(source.diffuse[c]);
        d.specular[c] = unitValue(source.specular[c]);
        d.ambient[c] = unitValue(source.ambient[c]);
        d.emissive[c] = source.self_illum ? d.diffuse[c] : d.diffuse[c] * unitValue(source.self_ilpct);
    }
    d.opacity = 1.0f - unitValue(source.transparency);
    d.shininess = unitValue(source.shininess);
    d.twoSided = source.two_sided != 0;
    d.textures[textureDiffuse] = mapName(source.texture1_map);
    d.textures[textureSpecular] = mapName(source.specular_map);
    if (d.textures[textureSpecular].empty())
        d.textures[textureSpecular] = mapName(source.shininess_map);
    d.textures[textureNormal] = mapName(source.bump_map);
    d.textures[textureOpacity] = mapName(source.opacity_map);
    w.detail->materials.push_back(std::move(d));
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
    bool hasColors = false;
    while (nextChunk(w.file, children, c, w.reason) > 0) {
        if (c.id == chunkMaterialName)
            putChunk(s, c.whole);
        if (c.id == chunkTextureMap || (w.detail && isDetailMap(c.id)))
            putMapChunk(w, c);
        if (!w.detail)
            continue;
        if (isValueChunk(c.id)) {
            putValueChunk(w, c);
            hasColors = hasColors || c.id == chunkDiffuse || c.id == chunkAmbient || c.id == chunkSpecular;
        }
        if (c.id == chunkTwoSided || c.id == chunkSelfIllumination)
            endChunk(s, beginChunk(s, c.id));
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
    if (added && w.detail)
        addDetailMaterial(w, source, hasColors);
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

// lib3ds's mesh matrix (axis columns, then the origin, in 3DS axes) as a column-major 4x4 in
// model space: the same frame seen through the reader's (X, Y, Z) -> (X, -Z, Y).
void meshMatrix(const Lib3dsMesh& source, float out[16])
{
    // Model axis r is 3DS axis `from[r]` times `sign[r]`.
    const int from[3] = {0, 2, 1};
    const float sign[3] = {1, -1, 1};
    float m[16];
    for (int c = 0; c < 4; ++c) {
        const int sourceColumn = c < 3 ? from[c] : 3;
        const float columnSign = c < 3 ? sign[c] : 1;
        for (int r = 0; r < 3; ++r) {
            const float value = source.matrix[sourceColumn][from[r]] * sign[r] * columnSign;
            if (!std::isfinite(value))
                return; // a frame that is not numbers: the record keeps its identity
            m[4 * c + r] = value;
        }
        m[4 * c + 3] = c < 3 ? 0 : 1;
    }
    std::memcpy(out, m, sizeof m);
}

// The detail of the Mesh just added: the faces' materials (one for the whole mesh when they
// agree), their smoothing groups and the mesh's frame. lib3ds keeps the last face list, the
// one the per-face arrays were read from; a count that disagrees keeps nothing per face.
void fillMeshDetail(Walk& w, const Lib3dsMesh& source, std::vector<int32_t> faceMaterials,
                    std::vector<uint32_t> smoothing)
{
    const Mesh& mesh = w.model.meshes[w.model.meshCount - 1];
    MeshDetail& d = meshDetail(*w.detail, w.model.meshCount - 1);
    meshMatrix(source, d.matrix);
    const size_t triangles = mesh.indexCount / 3;
    if (faceMaterials.size() == triangles && triangles) {
        if (std::all_of(faceMaterials.begin(), faceMaterials.end(), [&](int32_t m) { return m == faceMaterials[0]; }))
            d.material = faceMaterials[0];
        else
            d.faceMaterials = std::move(faceMaterials);
    }
    if (smoothing.size() == triangles && triangles) {
        d.smoothingGroups = std::move(smoothing);
        d.smoothing = smoothingSharedBit;
    }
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
    std::vector<int32_t> faceMaterials;
    std::vector<uint32_t> smoothing;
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
            if (w.detail && faceCount)
                faceMaterials.assign(faceCount, -1);
            while (faceCount && nextChunk(w.file, groups, g, w.reason) > 0) {
                if (w.detail && g.id == chunkSmoothing && g.payload.size >= size_t(faceCount) * 4) {
                    smoothing.resize(faceCount);
                    for (size_t k = 0; k < faceCount; ++k)
                        smoothing[k] = loadU32(g.payload.data + 4 * k);
                }
                if (g.id != chunkFaceMaterial)
                    continue;
                const char* groupName = reinterpret_cast<const char*>(g.payload.data);
                const size_t at = std::strlen(groupName) + 1; // terminated inside the chunk: checked
                const uint16_t count = loadU16(g.payload.data + at);
                const int32_t groupMaterial = w.detail ? materialNamed(w, groupName) : -1;
                for (uint16_t i = 0; i < count; ++i) {
                    const uint16_t face = loadU16(g.payload.data + at + 2 + 2 * size_t(i)); // checked below faceCount
                    if (face == 0)
                        firstFaceMaterial = groupName;
                    if (w.detail)
                        faceMaterials[face] = groupMaterial;
                }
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
    if (ok && w.detail) {
        fillMeshDetail(w, *parsed->meshes, std::move(faceMaterials), std::move(smoothing));
        w.meshObjects.emplace_back(name);
    }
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

// The main chunk must fit the file; only its editor chunks are read (cameras and lights are
// not used; the keyframer only for the detail record, by readKeyframesOf).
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

// The first keyframer section, when the main chunk has one. Its damage costs the skeleton,
// never the model.
void readKeyframesOf(Walk& w)
{
    ByteReader r = w.file;
    r.pos = 0;
    Chunk main, c;
    std::string reason;
    if (nextChunk(w.file, r, main, reason) <= 0)
        return;
    while (nextChunk(w.file, main.payload, c, reason) > 0) {
        if (c.id != chunkKeyframes)
            continue;
        if (!readKeyframes(w.file, c, w.model, w.meshObjects, *w.detail, reason))
            addNote(*w.detail, "keyframer section left out: " + reason);
        return;
    }
}

} // namespace

bool read3ds(ByteReader& file, const ReadContext& context, Model& model, std::string& reason)
{
    Walk w(file, model, reason);
    w.detail = context.detail;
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
    if (!walkTree(w))
        return false;
    // The shared "default" material, when a mesh needed it, is no material of the file's.
    if (w.detail)
        for (uint32_t j = uint32_t(w.detail->materials.size()); j < model.materialCount; ++j) {
            DetailMaterial d;
            d.name = "default";
            d.shader = "default";
            d.modelMaterial = int32_t(j);
            w.detail->materials.push_back(std::move(d));
        }
    if (w.detail)
        readKeyframesOf(w);
    return true;
}

