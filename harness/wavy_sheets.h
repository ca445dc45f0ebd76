// The large model the frame measurements draw, in the window (tests/e2e/frame_probe.cpp) and
// offscreen (bench/frame_bench.cpp), so both time the same triangles: a wavy sheet per mesh,
// grid x grid vertices, two triangles a cell with clockwise fronts as the start camera sees
// them, meshes side by side four to a row. Boxes and normals come from the finishing pass.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>

#include "loaders/loaders.h"

inline Model* makeWavySheets(uint32_t meshCount, uint32_t grid, std::string& reason)
{
    if (grid < 2 || uint64_t(grid) * grid > meshVertexLimit) {
        reason = "a sheet needs 2 to 256 vertices a side";
        return nullptr;
    }
    Model* model = createModel();
    if (!model) {
        reason = "out of memory";
        return nullptr;
    }
    model->formatTag = formatObject;
    for (uint32_t m = 0; m < meshCount; ++m) {
        Material* material = appendMaterial(*model);
        Mesh* mesh = appendMesh(*model);
        if (!material || !mesh) {
            destroyModel(model);
            reason = "out of memory";
            return nullptr;
        }
        material->textureName = copyString("generated");
        material->shaderName = copyString("default");
        mesh->materialIndex = int32_t(m);
        mesh->vertexCount = grid * grid;
        mesh->vertices = new MeshVertex[mesh->vertexCount];
        mesh->normals = new Vec3[mesh->vertexCount];
        for (uint32_t row = 0; row < grid; ++row)
            for (uint32_t column = 0; column < grid; ++column) {
                const float u = float(column) / float(grid - 1), v = float(row) / float(grid - 1);
                MeshVertex& vertex = mesh->vertices[row * grid + column];
                vertex.x = (u - 0.5f) * 4.0f + (float(m % 4) - 1.5f) * 4.2f;
                vertex.z = (v - 0.5f) * 4.0f + (float(m / 4) - 1.5f) * 4.2f;
                vertex.y = -0.3f * std::sin(u * 12.0f) * std::cos(v * 9.0f) - 0.5f;
                vertex.u = u;
                vertex.v = v;
            }
        mesh->indexCount = (grid - 1) * (grid - 1) * 6;
        mesh->indices = new uint16_t[mesh->indexCount];
        uint32_t at = 0;
        for (uint32_t row = 0; row + 1 < grid; ++row)
            for (uint32_t column = 0; column + 1 < grid; ++column) {
                const uint16_t a = uint16_t(row * grid + column), b = uint16_t(a + 1), c = uint16_t(a + grid),
                               d = uint16_t(c + 1);
                for (uint16_t index : {a, c, b, b, c, d})
                    mesh->indices[at++] = index;
            }
    }
    if (!validateModel(*model, reason) || !finishModel(*model, reason)) {
        destroyModel(model);
        return nullptr;
    }
    return model;
}
