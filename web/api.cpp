// The C API the page calls: a loaded model and its textures behind one handle, its arrays
// handed out as pointers into WebAssembly memory (the page makes typed-array views over them,
// nothing is copied). Files come from the module's in-memory file system, where the page puts a
// dropped file or folder with its relative paths, so the 4A companion lookup and the texture
// lookup run unchanged.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <emscripten/emscripten.h>

#include "loaders/loaders.h"
#include "loaders/textures.h"
#include "model/detail.h"

namespace {

struct WebModel {
    Model* model = nullptr;
    std::string path;
    ModelDetail detail;
    ModelTextures textures;
    bool texturesLooked = false;
    std::vector<uint8_t> decoded;   // the last trv_texture_decode's pixels
    std::vector<uint16_t> wire;     // the last trv_mesh_wire_indices' pairs
    float box[6] = {0, 0, 0, 0, 0, 0};
};

std::string lastReason;

const Mesh* meshOf(const WebModel* handle, uint32_t m)
{
    return handle && handle->model && m < handle->model->meshCount ? &handle->model->meshes[m] : nullptr;
}

const Material* materialOf(const WebModel* handle, uint32_t j)
{
    return handle && handle->model && j < handle->model->materialCount ? &handle->model->materials[j] : nullptr;
}

const Texture* textureOf(const WebModel* handle, uint32_t t)
{
    return handle && t < handle->textures.textures.size() ? &handle->textures.textures[t] : nullptr;
}

WebModel* finish(Model* model, const std::string& path, ModelDetail& detail)
{
    if (!model)
        return nullptr;
    WebModel* handle = new WebModel;
    handle->model = model;
    handle->path = path;
    handle->detail = std::move(detail);
    return handle;
}

} // namespace

extern "C" {

// The reason the last call that could fail failed ("" after a success).
EMSCRIPTEN_KEEPALIVE const char* trv_reason()
{
    return lastReason.c_str();
}

// Loads `path` from the in-memory file system; `seed` seeds the material colours as the
// desktop tools do. Returns a handle, or null with trv_reason() set.
EMSCRIPTEN_KEEPALIVE WebModel* trv_load(const char* path, uint32_t seed)
{
    std::srand(seed);
    ModelDetail detail;
    LoadOptions options;
    options.detail = &detail;
    options.skipWireframeEdges = true;   // the page makes its own wireframe
    Model* model = loadModel(path, lastReason, options);
    if (model)
        lastReason.clear();
    return finish(model, path ? path : "", detail);
}

// The same on bytes already in wasm memory; `path` is what the file was called.
EMSCRIPTEN_KEEPALIVE WebModel* trv_load_bytes(const uint8_t* data, size_t size, const char* path, uint32_t seed)
{
    std::srand(seed);
    ModelDetail detail;
    LoadOptions options;
    options.detail = &detail;
    options.skipWireframeEdges = true;   // the page makes its own wireframe
    Model* model = loadModelFromMemory(data, size, path, lastReason, options);
    if (model)
        lastReason.clear();
    return finish(model, path ? path : "", detail);
}

EMSCRIPTEN_KEEPALIVE void trv_free(WebModel* handle)
{
    if (!handle)
        return;
    destroyModel(handle->model);
    delete handle;
}

EMSCRIPTEN_KEEPALIVE const char* trv_format(const WebModel* handle)
{
    return handle ? formatShortName(handle->model->formatTag) : "none";
}
EMSCRIPTEN_KEEPALIVE uint32_t trv_mesh_count(const WebModel* handle) { return handle ? handle->model->meshCount : 0; }
EMSCRIPTEN_KEEPALIVE uint32_t trv_material_count(const WebModel* handle) { return handle ? handle->model->materialCount : 0; }
EMSCRIPTEN_KEEPALIVE uint32_t trv_vertex_total(const WebModel* handle) { return handle ? handle->model->vertexTotal : 0; }
EMSCRIPTEN_KEEPALIVE uint32_t trv_index_total(const WebModel* handle) { return handle ? handle->model->indexTotal : 0; }

// Mesh m's arrays: vertices as x, y, z, u, v floats (20 bytes each), one normal (3 floats)
// per vertex, 16-bit indices three a triangle. Null for a mesh that does not exist.
EMSCRIPTEN_KEEPALIVE uint32_t trv_mesh_vertex_count(const WebModel* handle, uint32_t m)
{
    const Mesh* mesh = meshOf(handle, m);
    return mesh ? mesh->vertexCount : 0;
}
EMSCRIPTEN_KEEPALIVE const MeshVertex* trv_mesh_vertices(const WebModel* handle, uint32_t m)
{
    const Mesh* mesh = meshOf(handle, m);
    return mesh ? mesh->vertices : nullptr;
}
EMSCRIPTEN_KEEPALIVE const Vec3* trv_mesh_normals(const WebModel* handle, uint32_t m)
{
    const Mesh* mesh = meshOf(handle, m);
    return mesh ? mesh->normals : nullptr;
}
EMSCRIPTEN_KEEPALIVE uint32_t trv_mesh_index_count(const WebModel* handle, uint32_t m)
{
    const Mesh* mesh = meshOf(handle, m);
    return mesh ? mesh->indexCount : 0;
}
EMSCRIPTEN_KEEPALIVE const uint16_t* trv_mesh_indices(const WebModel* handle, uint32_t m)
{
    const Mesh* mesh = meshOf(handle, m);
    return mesh ? mesh->indices : nullptr;
}
EMSCRIPTEN_KEEPALIVE int32_t trv_mesh_material(const WebModel* handle, uint32_t m)
{
    const Mesh* mesh = meshOf(handle, m);
    return mesh ? mesh->materialIndex : -1;
}
// Every triangle's three edges as line pairs (a b, b c, c a), in the mesh's index order: what
// the wireframe mode draws. A loop here costs a few milliseconds where building the same in
// JavaScript costs seconds for a large model. Valid until the next call for any mesh.
EMSCRIPTEN_KEEPALIVE const uint16_t* trv_mesh_wire_indices(WebModel* handle, uint32_t m)
{
    const Mesh* mesh = meshOf(handle, m);
    if (!mesh)
        return nullptr;
    handle->wire.resize(size_t(mesh->indexCount) * 2);
    uint16_t* out = handle->wire.data();
    for (uint32_t k = 0; k + 2 < mesh->indexCount; k += 3) {
        const uint16_t a = mesh->indices[k], b = mesh->indices[k + 1], c = mesh->indices[k + 2];
        *out++ = a; *out++ = b;
        *out++ = b; *out++ = c;
        *out++ = c; *out++ = a;
    }
    return handle->wire.data();
}

// Six floats: the box's minimum then maximum corner, as the file or the loader set them.
EMSCRIPTEN_KEEPALIVE const float* trv_mesh_box(WebModel* handle, uint32_t m)
{
    const Mesh* mesh = meshOf(handle, m);
    if (!mesh)
        return nullptr;
    const float box[6] = {mesh->boxMin.x, mesh->boxMin.y, mesh->boxMin.z, mesh->boxMax.x, mesh->boxMax.y, mesh->boxMax.z};
    std::memcpy(handle->box, box, sizeof box);
    return handle->box;
}

EMSCRIPTEN_KEEPALIVE const char* trv_material_texture_name(const WebModel* handle, uint32_t j)
{
    const Material* material = materialOf(handle, j);
    return material ? material->textureName : "";
}
EMSCRIPTEN_KEEPALIVE const char* trv_material_shader_name(const WebModel* handle, uint32_t j)
{
    const Material* material = materialOf(handle, j);
    return material ? material->shaderName : "";
}
// Three bytes: the colour the viewer gives the material (seeded).
EMSCRIPTEN_KEEPALIVE const uint8_t* trv_material_color(const WebModel* handle, uint32_t j)
{
    const Material* material = materialOf(handle, j);
    return material ? material->litColor : nullptr;
}

// Looks up and reads every material's texture as the desktop viewer does (the model's folder,
// the textures folders above it, and `extraRoot` when not empty). Returns how many distinct
// files were read; trv_texture_problems() lists those found but unreadable.
EMSCRIPTEN_KEEPALIVE uint32_t trv_find_textures(WebModel* handle, const char* extraRoot)
{
    if (!handle)
        return 0;
    TextureSearch search;
    search.useEnvironment = false;
    if (extraRoot && *extraRoot)
        search.extraRoots.push_back(extraRoot);
    loadModelTextures(*handle->model, handle->path, search, handle->textures);
    handle->texturesLooked = true;
    return uint32_t(handle->textures.textures.size());
}
// Index of material j's texture among those read, or -1.
EMSCRIPTEN_KEEPALIVE int32_t trv_material_texture(const WebModel* handle, uint32_t j)
{
    if (!handle || j >= handle->textures.materialTexture.size())
        return -1;
    return handle->textures.materialTexture[j];
}
// The problems of the last lookup, one a line.
EMSCRIPTEN_KEEPALIVE const char* trv_texture_problems(WebModel* handle)
{
    lastReason.clear();
    if (handle)
        for (const std::string& line : handle->textures.problems)
            lastReason += line + "\n";
    return lastReason.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* trv_texture_path(const WebModel* handle, uint32_t t)
{
    return textureOf(handle, t) ? handle->textures.paths[t].c_str() : "";
}
// "BC1", "BC7", "RGBA8", "PNG", ... as trelvik-info names it.
EMSCRIPTEN_KEEPALIVE const char* trv_texture_format(const WebModel* handle, uint32_t t)
{
    const Texture* texture = textureOf(handle, t);
    return texture ? texture->formatName.c_str() : "";
}
// 0 RGBA8, 1 BC1, 2 BC1 with 1-bit alpha, 3 BC2, 4 BC3, 5 BC4, 6 BC5, 7 BC7: what the level
// bytes hold, so the page can upload blocks as they are where the browser takes them.
EMSCRIPTEN_KEEPALIVE int32_t trv_texture_texel_format(const WebModel* handle, uint32_t t)
{
    const Texture* texture = textureOf(handle, t);
    return texture ? int32_t(texture->format) : -1;
}
EMSCRIPTEN_KEEPALIVE int32_t trv_texture_has_alpha(const WebModel* handle, uint32_t t)
{
    const Texture* texture = textureOf(handle, t);
    return texture && texture->hasAlpha ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE uint32_t trv_texture_level_count(const WebModel* handle, uint32_t t)
{
    const Texture* texture = textureOf(handle, t);
    return texture ? uint32_t(texture->levels.size()) : 0;
}
EMSCRIPTEN_KEEPALIVE uint32_t trv_texture_level_width(const WebModel* handle, uint32_t t, uint32_t level)
{
    const Texture* texture = textureOf(handle, t);
    return texture && level < texture->levels.size() ? texture->levels[level].width : 0;
}
EMSCRIPTEN_KEEPALIVE uint32_t trv_texture_level_height(const WebModel* handle, uint32_t t, uint32_t level)
{
    const Texture* texture = textureOf(handle, t);
    return texture && level < texture->levels.size() ? texture->levels[level].height : 0;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* trv_texture_level_bytes(const WebModel* handle, uint32_t t, uint32_t level)
{
    const Texture* texture = textureOf(handle, t);
    return texture && level < texture->levels.size() ? texture->levels[level].bytes.data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE uint32_t trv_texture_level_size(const WebModel* handle, uint32_t t, uint32_t level)
{
    const Texture* texture = textureOf(handle, t);
    return texture && level < texture->levels.size() ? uint32_t(texture->levels[level].bytes.size()) : 0;
}
// One level decoded to RGBA8 (rows top to bottom), valid until the next decode of this handle;
// null with trv_reason() set when it cannot be decoded.
EMSCRIPTEN_KEEPALIVE const uint8_t* trv_texture_decode(WebModel* handle, uint32_t t, uint32_t level)
{
    const Texture* texture = textureOf(handle, t);
    if (!texture || level >= texture->levels.size()) {
        lastReason = "no such texture level";
        return nullptr;
    }
    if (!decodeLevel(*texture, level, handle->decoded, lastReason))
        return nullptr;
    lastReason.clear();
    return handle->decoded.data();
}

// True when the file's first bytes are a model's, by the rule the folder walks use.
EMSCRIPTEN_KEEPALIVE int32_t trv_is_model_file(const char* path)
{
    uint8_t header[64];
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return 0;
    const size_t got = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    return isModelHeader(header, got) ? 1 : 0;
}

// What the detail record holds, in counts the page's side panel shows.
EMSCRIPTEN_KEEPALIVE uint32_t trv_detail_material_count(const WebModel* handle)
{
    return handle ? uint32_t(handle->detail.materials.size()) : 0;
}
EMSCRIPTEN_KEEPALIVE uint32_t trv_detail_bone_count(const WebModel* handle)
{
    return handle ? uint32_t(handle->detail.bones.size()) : 0;
}
EMSCRIPTEN_KEEPALIVE uint32_t trv_detail_motion_count(const WebModel* handle)
{
    return handle ? uint32_t(handle->detail.motions.size()) : 0;
}

} // extern "C"
