// What every load, however broken its input, must end in: a Model that keeps the model
// invariants (and whose driver-built parts agree with it), or no Model and a one-line reason.
// Shared by the fuzz targets, the regression replays and the sweeps.
#pragma once
#include <cstdint>
#include <string>

#include "loaders/loaders.h"

// "" when the outcome is sound, else what is wrong. `model` may be null.
inline std::string loadOutcomeFault(const Model* model, const std::string& reason)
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
    return "";
}

// Loads one file from memory and checks the outcome; `loaded` tells which way it went.
inline std::string checkedLoad(const uint8_t* data, size_t size, const char* path, const FileSource& files,
                               bool* loaded = nullptr)
{
    std::string reason;
    Model* model = loadModelFromMemory(data, size, path, reason, filesFrom(files));
    std::string fault = loadOutcomeFault(model, reason);
    if (loaded)
        *loaded = model != nullptr;
    destroyModel(model);
    return fault;
}
