// What every load, however broken its input, must end in: a Model that keeps the model
// invariants (and whose driver-built parts agree with it), or no Model and a one-line reason.
// Shared by the fuzz targets, the regression replays and the sweeps.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "loaders/loaders.h"
#include "model/detail.h"

// "" when the skeleton and motions are sound: bones after their parents, every track naming a
// bone, keys at rising finite frames with finite translations and unit rotations.
inline std::string skeletonFault(const ModelDetail& detail)
{
    auto finite = [](const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    auto unit = [](const float* q) {
        const double n = double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] + double(q[3]) * q[3];
        return std::fabs(n - 1) < 1e-3;
    };
    for (size_t i = 0; i < detail.bones.size(); ++i) {
        const Bone& bone = detail.bones[i];
        if (bone.parent < -1 || bone.parent >= int32_t(i))
            return "bone " + std::to_string(i) + " does not come after its parent";
        if (!finite(bone.restPosition) || !unit(bone.restRotation))
            return "bone " + std::to_string(i) + " has a rest pose that is not finite or not a unit rotation";
        if (bone.part < -1 || (bone.part >= 0 && size_t(bone.part) >= detail.boneParts.size()))
            return "bone " + std::to_string(i) + " is in a bone part that does not exist";
    }
    for (const Motion& motion : detail.motions) {
        const std::string which = "motion '" + motion.name + "': ";
        if (motion.tracks.empty())
            return which + "keys no bone";
        for (const BoneTrack& track : motion.tracks) {
            if (track.bone < 0 || size_t(track.bone) >= detail.bones.size())
                return which + "a track names bone " + std::to_string(track.bone);
            if (track.keys.empty())
                return which + "a track has no keys";
            for (size_t k = 0; k < track.keys.size(); ++k) {
                const BoneKey& key = track.keys[k];
                if (!std::isfinite(key.frame) || (k && !(key.frame > track.keys[k - 1].frame)))
                    return which + "key frames do not rise";
                if (!finite(key.translation) || !finite(key.scale) || !unit(key.rotation))
                    return which + "a key is not finite or not a unit rotation";
            }
        }
    }
    return "";
}

// "" when the detail record fits its Model: every array as long as its Model part, every
// index inside what it points into, every hierarchy ending at a root.
inline std::string detailFault(const Model& model, const ModelDetail& detail)
{
    if (!detail.meshes.empty() && detail.meshes.size() != model.meshCount)
        return "detail has " + std::to_string(detail.meshes.size()) + " meshes for " +
               std::to_string(model.meshCount);
    const size_t materials = detail.materials.size();
    auto isMaterial = [&](int32_t j) { return j >= -1 && (j < 0 || size_t(j) < materials); };
    for (size_t j = 0; j < materials; ++j) {
        const int32_t target = detail.materials[j].modelMaterial;
        if (target < -1 || (target >= 0 && uint32_t(target) >= model.materialCount))
            return "detail material " + std::to_string(j) + " names Model material " + std::to_string(target);
    }
    for (size_t m = 0; m < detail.meshes.size(); ++m) {
        const MeshDetail& d = detail.meshes[m];
        const size_t triangles = model.meshes[m].indexCount / 3;
        const std::string which = "detail mesh " + std::to_string(m) + ": ";
        if (!isMaterial(d.material))
            return which + "material " + std::to_string(d.material) + " does not exist";
        if (!d.faceMaterials.empty() && d.faceMaterials.size() != triangles)
            return which + "face materials do not match its triangles";
        for (int32_t j : d.faceMaterials)
            if (!isMaterial(j))
                return which + "a face names material " + std::to_string(j);
        if (!d.smoothingGroups.empty() && d.smoothingGroups.size() != triangles)
            return which + "smoothing groups do not match its triangles";
        if (d.smoothingGroups.empty() != (d.smoothing == smoothingNone) || d.smoothing > smoothingHardEdges)
            return which + "smoothing rule does not match its groups";
        if (!d.cornerNormals.empty() && d.cornerNormals.size() != 3 * triangles)
            return which + "corner normals do not match its triangles";
        for (const Vec3& n : d.cornerNormals)
            if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z))
                return which + "a corner normal is not finite";
        if (!d.weights.empty() && d.weights.size() != model.meshes[m].vertexCount)
            return which + "weights do not match its vertices";
        if (d.node < -1 || (d.node >= 0 && size_t(d.node) >= detail.nodes.size()))
            return which + "node " + std::to_string(d.node) + " does not exist";
    }
    for (size_t i = 0; i < detail.nodes.size(); ++i) {
        size_t steps = 0;
        for (int32_t at = int32_t(i); at >= 0; at = detail.nodes[size_t(at)].parent) {
            if (size_t(at) >= detail.nodes.size() || ++steps > detail.nodes.size())
                return "detail node " + std::to_string(i) + " does not lead to a root";
        }
    }
    for (size_t m = 0; m < detail.meshes.size(); ++m)
        for (const VertexWeights& w : detail.meshes[m].weights)
            for (int s = 0; s < 4; ++s)
                if (!(w.weights[s] >= 0 && w.weights[s] <= 1) || (w.weights[s] > 0 && w.bones[s] >= detail.bones.size()))
                    return "detail mesh " + std::to_string(m) + ": a weight is outside [0, 1] or names no bone";
    return skeletonFault(detail);
}

// "" when two loads of one file gave the same Model (asking for the detail changes nothing
// the viewer draws), else the first difference.
// An empty mesh's arrays may be null, which memcmp must not be handed even for zero bytes.
inline bool sameBytes(const void* a, const void* b, size_t bytes)
{
    return bytes == 0 || std::memcmp(a, b, bytes) == 0;
}

inline std::string modelDifference(const Model& a, const Model& b)
{
    if (a.meshCount != b.meshCount || a.materialCount != b.materialCount || a.formatTag != b.formatTag)
        return "mesh, material or format differ";
    for (uint32_t j = 0; j < a.materialCount; ++j)
        if (std::strcmp(a.materials[j].textureName, b.materials[j].textureName) != 0 ||
            std::strcmp(a.materials[j].shaderName, b.materials[j].shaderName) != 0)
            return "material " + std::to_string(j) + " differs";
    for (uint32_t m = 0; m < a.meshCount; ++m) {
        const Mesh& x = a.meshes[m];
        const Mesh& y = b.meshes[m];
        if (x.vertexCount != y.vertexCount || x.indexCount != y.indexCount || x.materialIndex != y.materialIndex ||
            !sameBytes(x.vertices, y.vertices, sizeof(MeshVertex) * x.vertexCount) ||
            !sameBytes(x.normals, y.normals, sizeof(Vec3) * x.vertexCount) ||
            !sameBytes(x.indices, y.indices, sizeof(uint16_t) * x.indexCount) ||
            std::memcmp(&x.boxMin, &y.boxMin, sizeof(Vec3)) != 0 || std::memcmp(&x.boxMax, &y.boxMax, sizeof(Vec3)) != 0)
            return "mesh " + std::to_string(m) + " differs";
    }
    return "";
}

// "" when the outcome is sound, else what is wrong. `model` may be null; `detail`, when
// given, is the record the load filled.
inline std::string loadOutcomeFault(const Model* model, const std::string& reason, const ModelDetail* detail = nullptr)
{
    if (!model) {
        if (reason.empty())
            return "failed without a reason";
        if (reason.find('\n') != std::string::npos)
            return "reason is not one line: " + reason;
        return "";
    }
    std::string invalid;
    if (!validateModel(*model, invalid))
        return "returned an invalid model: " + invalid;
    uint64_t vertices = 0, indices = 0;
    for (uint32_t m = 0; m < model->meshCount; ++m) {
        const Mesh& mesh = model->meshes[m];
        vertices += mesh.vertexCount;
        indices += mesh.indexCount;
        if (edgeSegmentCount(mesh) != mesh.indexCount || (mesh.edgeIndexCount && !mesh.edgeIndices))
            return "mesh " + std::to_string(m) + " has wireframe edges that do not match its triangles";
    }
    if (vertices != model->vertexTotal || indices != model->indexTotal)
        return "totals do not match the meshes";
    return detail ? detailFault(*model, *detail) : "";
}

// Loads one file from memory with its detail record and checks the outcome, then once more
// without the record, which must give the same Model; `loaded` tells which way it went.
inline std::string checkedLoad(const uint8_t* data, size_t size, const char* path, const FileSource& files,
                               bool* loaded = nullptr)
{
    std::string reason;
    ModelDetail detail;
    LoadOptions options = filesFrom(files);
    options.detail = &detail;
    Model* model = loadModelFromMemory(data, size, path, reason, options);
    std::string fault = loadOutcomeFault(model, reason, &detail);
    if (loaded)
        *loaded = model != nullptr;
    std::string plainReason;
    Model* plain = loadModelFromMemory(data, size, path, plainReason, filesFrom(files));
    if (fault.empty() && (!model) != (!plain))
        fault = "the load with the detail record went otherwise than without it";
    if (fault.empty() && model && plain)
        fault = modelDifference(*model, *plain);
    destroyModel(plain);
    destroyModel(model);
    return fault;
}
