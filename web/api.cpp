// The C API the page calls: a loaded model and its textures behind one handle, its arrays
// handed out as pointers into WebAssembly memory (the page makes typed-array views over them,
// nothing is copied). Files come from the module's in-memory file system, where the page puts a
// dropped file or folder with its relative paths, so the 4A companion lookup and the texture
// lookup run unchanged.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <emscripten/emscripten.h>

#include "loaders/loaders.h"
#include "loaders/textures.h"
#include "loaders/skeleton.h"
#include "model/detail.h"
#include "model/pose.h"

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
    // The pose: skinned copies of the weighted meshes (empty for rigid ones), each bone's joint
    // in model space, and each mesh's box around its posed vertices. Sized once, so the page's
    // views over them stay valid from one frame to the next.
    std::vector<std::vector<MeshVertex>> posedVertices;
    std::vector<std::vector<Vec3>> posedNormals;
    std::vector<float> posedBoxes;
    std::vector<float> joints;
    std::vector<Mat4> inverseBind, world, skin;
    std::vector<BoneLocal> locals;
    bool poseSized = false;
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

bool skinned(const WebModel* handle, uint32_t m)
{
    const Mesh* mesh = meshOf(handle, m);
    return mesh && !handle->detail.bones.empty() &&
           meshSkinned(*mesh, m < handle->detail.meshes.size() ? &handle->detail.meshes[m] : nullptr);
}

const Bone* boneOf(const WebModel* handle, uint32_t i)
{
    return handle && i < handle->detail.bones.size() ? &handle->detail.bones[i] : nullptr;
}

const Motion* motionOf(const WebModel* handle, uint32_t i)
{
    return handle && i < handle->detail.motions.size() ? &handle->detail.motions[i] : nullptr;
}

void sizePose(WebModel& handle)
{
    if (handle.poseSized)
        return;
    const Model& model = *handle.model;
    handle.posedVertices.assign(model.meshCount, {});
    handle.posedNormals.assign(model.meshCount, {});
    handle.posedBoxes.assign(size_t(model.meshCount) * 6, 0.0f);
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        const Mesh& mesh = model.meshes[m];
        const float box[6] = {mesh.boxMin.x, mesh.boxMin.y, mesh.boxMin.z, mesh.boxMax.x, mesh.boxMax.y, mesh.boxMax.z};
        std::copy(box, box + 6, handle.posedBoxes.begin() + m * 6);
        if (!skinned(&handle, m))
            continue;
        handle.posedVertices[m].resize(mesh.vertexCount);
        handle.posedNormals[m].resize(mesh.vertexCount);
    }
    handle.joints.assign(handle.detail.bones.size() * 3, 0.0f);
    inverseBindMatrices(handle.detail.bones, handle.inverseBind);
    handle.poseSized = true;
}

// The box around a posed mesh's finite vertices; the bind box stays when none is finite.
void posedBox(const std::vector<MeshVertex>& vertices, float* box)
{
    Vec3 low, high;
    if (!finiteBounds(vertices.data(), uint32_t(vertices.size()), low, high))
        return;
    const float bounds[6] = {low.x, low.y, low.z, high.x, high.y, high.z};
    std::copy(bounds, bounds + 6, box);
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

// The skeleton: each bone's name, its parent (-1 for a root, and for a parent a hostile file
// put out of order) and its rest position relative to the parent, as trelvik-info prints them.
EMSCRIPTEN_KEEPALIVE const char* trv_bone_name(const WebModel* handle, uint32_t i)
{
    const Bone* bone = boneOf(handle, i);
    return bone ? bone->name.c_str() : "";
}
EMSCRIPTEN_KEEPALIVE int32_t trv_bone_parent(const WebModel* handle, uint32_t i)
{
    return boneOf(handle, i) ? boneParent(handle->detail.bones, i) : -1;
}
EMSCRIPTEN_KEEPALIVE const float* trv_bone_rest_position(const WebModel* handle, uint32_t i)
{
    const Bone* bone = boneOf(handle, i);
    return bone ? &bone->restPosition.x : nullptr;
}

// The motions: name, the frame range they play over (widened to their keys) and frames a second.
EMSCRIPTEN_KEEPALIVE const char* trv_motion_name(const WebModel* handle, uint32_t i)
{
    const Motion* motion = motionOf(handle, i);
    return motion ? motion->name.c_str() : "";
}
EMSCRIPTEN_KEEPALIVE float trv_motion_start(const WebModel* handle, uint32_t i)
{
    const Motion* motion = motionOf(handle, i);
    float start = 0, end = 0;
    if (motion)
        motionRange(*motion, start, end);
    return start;
}
EMSCRIPTEN_KEEPALIVE float trv_motion_end(const WebModel* handle, uint32_t i)
{
    const Motion* motion = motionOf(handle, i);
    float start = 0, end = 0;
    if (motion)
        motionRange(*motion, start, end);
    return end;
}
EMSCRIPTEN_KEEPALIVE float trv_motion_fps(const WebModel* handle, uint32_t i)
{
    const Motion* motion = motionOf(handle, i);
    return motion ? motion->fps : 0;
}

// Adds the motions of a motion file (.omf, .skl, .skls) in the file system to the model, after
// those it has. How many were added; -1 with trv_reason() set when the model has no skeleton or
// the file holds no motion for it (the model keeps its motions).
EMSCRIPTEN_KEEPALIVE int32_t trv_add_motion_file(WebModel* handle, const char* path)
{
    if (!handle || !path) {
        lastReason = "no model";
        return -1;
    }
    if (handle->detail.bones.empty()) {
        lastReason = "the model shown has no skeleton for its motions";
        return -1;
    }
    const size_t before = handle->detail.motions.size();
    if (!loadMotionFile(path, handle->detail, lastReason))
        return -1;
    lastReason.clear();
    return int32_t(handle->detail.motions.size() - before);
}

// The motion files beside the model with its stem (STEM.skls, STEM.skl, STEM.omf, in that
// order), as the desktop viewer adds them on opening it: motions already there by name are left
// out, and files that hold none for this skeleton are passed over. How many were added.
EMSCRIPTEN_KEEPALIVE int32_t trv_add_motions_beside(WebModel* handle)
{
    if (!handle || handle->detail.bones.empty())
        return 0;
    const int added = addMotionFilesBeside(handle->path, handle->detail);
    lastReason.clear();
    return added;
}

// Whether mesh m moves with the skeleton (it has bones and a weight for every vertex).
EMSCRIPTEN_KEEPALIVE int32_t trv_mesh_skinned(const WebModel* handle, uint32_t m)
{
    return skinned(handle, m) ? 1 : 0;
}

// Poses the model: `motion` at `frame` (motion -1, or one that does not exist: the rest pose),
// each weighted mesh skinned into its posed arrays, the joints and boxes set. The arrays are
// allocated on the first call and rewritten in place after, so the page's views over them
// (trv_posed_vertices, trv_posed_normals, trv_pose_joints, trv_posed_box) can be kept as long
// as the memory does not grow. Returns 0 for a model without bones.
EMSCRIPTEN_KEEPALIVE int32_t trv_pose(WebModel* handle, int32_t motion, float frame)
{
    if (!handle || handle->detail.bones.empty())
        return 0;
    sizePose(*handle);
    if (!std::isfinite(frame))
        frame = 0;
    motionLocals(handle->detail, motion, frame, handle->locals);
    worldMatrices(handle->detail.bones, handle->locals, handle->world);
    skinMatrices(handle->world, handle->inverseBind, handle->skin);
    for (size_t i = 0; i < handle->world.size(); ++i)
        std::copy(handle->world[i].m + 12, handle->world[i].m + 15, handle->joints.begin() + 3 * i);
    const Model& model = *handle->model;
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        std::vector<MeshVertex>& vertices = handle->posedVertices[m];
        if (vertices.empty())
            continue;
        skinMesh(model.meshes[m], &handle->detail.meshes[m], handle->skin, vertices.data(),
                 model.meshes[m].normals ? handle->posedNormals[m].data() : nullptr);
        posedBox(vertices, &handle->posedBoxes[m * 6]);
    }
    return 1;
}
// The posed arrays of mesh m, laid out as trv_mesh_vertices and trv_mesh_normals; a rigid mesh
// gives the Model's own. Valid after trv_pose.
EMSCRIPTEN_KEEPALIVE const MeshVertex* trv_posed_vertices(const WebModel* handle, uint32_t m)
{
    if (handle && handle->poseSized && m < handle->posedVertices.size() && !handle->posedVertices[m].empty())
        return handle->posedVertices[m].data();
    return trv_mesh_vertices(handle, m);
}
EMSCRIPTEN_KEEPALIVE const Vec3* trv_posed_normals(const WebModel* handle, uint32_t m)
{
    if (handle && handle->poseSized && m < handle->posedNormals.size() && !handle->posedNormals[m].empty())
        return handle->posedNormals[m].data();
    return trv_mesh_normals(handle, m);
}
// Six floats, as trv_mesh_box, around the posed vertices.
EMSCRIPTEN_KEEPALIVE const float* trv_posed_box(WebModel* handle, uint32_t m)
{
    if (handle && handle->poseSized && m < handle->model->meshCount)
        return &handle->posedBoxes[m * 6];
    return trv_mesh_box(handle, m);
}
// Three floats a bone: where the pose puts it (its head), in model space. Valid after trv_pose.
EMSCRIPTEN_KEEPALIVE const float* trv_pose_joints(const WebModel* handle)
{
    return handle && handle->poseSized && !handle->joints.empty() ? handle->joints.data() : nullptr;
}

} // extern "C"
