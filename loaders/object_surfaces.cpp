// Object surfaces to Materials. A Material per surface, except that a surface borne by a Mesh
// reuses an earlier Material with the same texture and shader; a Mesh takes the Material of
// the last surface whose name it bears. Hash tables keep this linear in the file.
#include <cstdio>
#include <cstring>

#include "loaders/loaders.h"
#include "loaders/xray.h"
#include "model/detail.h"

namespace {

struct Surface {
    const char* name;
    size_t nameLength;
    const char* shader;
    size_t shaderLength;
    const char* texture;
    size_t textureLength;
    // Only the detail record uses these.
    const char* compilerShader = "";
    size_t compilerShaderLength = 0;
    const char* gameMaterial = "";
    size_t gameMaterialLength = 0;
    uint32_t flags = 0;
};

bool skipName(ByteReader& r)
{
    const char* text;
    size_t length;
    return readName(r, text, length);
}

// Surface name, shaders, game material, texture and flags among strings and fixed bytes
// nothing uses. The oldest layout keeps its flags in one byte and its compiler shaders in a
// chunk of their own.
bool readSurface(ByteReader& r, uint32_t id, Surface& s)
{
    if (!readName(r, s.name, s.nameLength) || !readName(r, s.shader, s.shaderLength))
        return false;
    if (id == 0x0905) {
        uint8_t flags = 0;
        if (!readU8(r, flags) || !skipBytes(r, 8))
            return false;
        s.flags = flags;
        return readName(r, s.texture, s.textureLength) && skipName(r);
    }
    if (!readName(r, s.compilerShader, s.compilerShaderLength))
        return false;
    if (id == 0x0907 && !readName(r, s.gameMaterial, s.gameMaterialLength))
        return false;
    return readName(r, s.texture, s.textureLength) && skipName(r) && readU32(r, s.flags) && skipBytes(r, 8);
}

// The surface as the detail record keeps it; the two-sided flag is bit 0.
DetailMaterial detailMaterial(const Surface& s, int32_t modelMaterial)
{
    DetailMaterial d;
    d.name.assign(s.name, s.nameLength);
    d.modelMaterial = modelMaterial;
    d.shader.assign(s.shader, s.shaderLength);
    d.compilerShader.assign(s.compilerShader, s.compilerShaderLength);
    d.gameMaterial.assign(s.gameMaterial, s.gameMaterialLength);
    d.twoSided = (s.flags & 0x1) != 0;
    d.textures[textureDiffuse].assign(s.texture, s.textureLength);
    return d;
}

} // namespace

bool readObjectSurfaces(ObjectLoad& load, uint32_t id, ByteReader& payload)
{
    Model& model = *load.model;
    uint32_t count = 0;
    if (!readU32(payload, count))
        return failLoad(*load.reason, "surface list chunk is %u bytes, too short for its count", unsigned(payload.size));

    // Names the Meshes bear, (texture, shader) -> first Material with them, and per borne
    // name the Material its Meshes end with.
    NameTable borne, materials, assigned;
    bool inserted;
    for (const NameKey& name : load.surfaceNames)
        if (!findOrAddName(borne, name, 1, inserted))
            return failLoad(*load.reason, "out of memory");
    for (uint32_t j = 0; j < model.materialCount; ++j) {
        const Material& material = model.materials[j];
        const NameKey key{material.textureName, std::strlen(material.textureName), material.shaderName,
                          std::strlen(material.shaderName)};
        if (!findOrAddName(materials, key, int32_t(j), inserted))
            return failLoad(*load.reason, "out of memory");
    }

    // Per borne name, the surface its Meshes end with (the detail record's material).
    NameTable surfaceOf;
    for (uint32_t j = 0; j < count; ++j) {
        Surface s;
        if (!readSurface(payload, id, s))
            return failLoad(*load.reason, "surface %u of %u runs past its chunk", j, count);
        const NameKey pair{s.texture, s.textureLength, s.shader, s.shaderLength};
        const int32_t existing = findName(materials, pair);
        const bool isBorne = findName(borne, NameKey{s.name, s.nameLength, "", 0}) >= 0;
        if (isBorne) {
            int32_t* slot = findOrAddName(assigned, NameKey{s.name, s.nameLength, "", 0}, 0, inserted);
            if (!slot)
                return failLoad(*load.reason, "out of memory");
            *slot = existing >= 0 ? existing : int32_t(model.materialCount);
        }
        if (load.detail) {
            const int32_t target = (isBorne && existing >= 0) ? existing : int32_t(model.materialCount);
            load.detail->materials.push_back(detailMaterial(s, target));
            int32_t* slot = isBorne ? findOrAddName(surfaceOf, NameKey{s.name, s.nameLength, "", 0}, 0, inserted)
                                    : nullptr;
            if (isBorne && !slot)
                return failLoad(*load.reason, "out of memory");
            if (slot)
                *slot = int32_t(load.detail->materials.size() - 1);
        }
        if (isBorne && existing >= 0)
            continue;
        // Unmatched, or borne by no Mesh at all: the surface adds its own Material.
        Material* material = appendMaterial(model);
        if (!material)
            return failLoad(*load.reason, "out of memory");
        material->textureName = copyString(s.texture, s.textureLength);
        material->shaderName = copyString(s.shader, s.shaderLength);
        if (!material->textureName || !material->shaderName)
            return failLoad(*load.reason, "out of memory");
        if (existing < 0 && !findOrAddName(materials, pair, int32_t(model.materialCount - 1), inserted))
            return failLoad(*load.reason, "out of memory");
    }

    for (uint32_t m = 0; m < model.meshCount && m < load.surfaceNames.size(); ++m) {
        const int32_t index = findName(assigned, load.surfaceNames[m]);
        if (index >= 0)
            model.meshes[m].materialIndex = index;
        const int32_t surface = load.detail ? findName(surfaceOf, load.surfaceNames[m]) : -1;
        if (surface >= 0)
            meshDetail(*load.detail, m).material = surface;
    }
    return true;
}

bool giveUnmatchedMeshesAMaterial(ObjectLoad& load)
{
    Model& model = *load.model;
    int32_t fallback = -1;
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        Mesh& mesh = model.meshes[m];
        if (mesh.materialIndex >= 0)
            continue;
        if (fallback < 0) {
            Material* material = appendMaterial(model);
            if (!material)
                return failLoad(*load.reason, "out of memory");
            material->textureName = copyString("");
            material->shaderName = copyString("default");
            if (!material->textureName || !material->shaderName)
                return failLoad(*load.reason, "out of memory");
            fallback = int32_t(model.materialCount - 1);
        }
        mesh.materialIndex = fallback;
    }
    return true;
}
