// The floor an OBJ writer is held to: the same lines (v, vt, vn, f) for a Model, each number by
// std::to_chars into one fixed buffer written out when full, and nothing else: no materials,
// no checks, no second pass.
#pragma once
#include <charconv>
#include <cstdio>
#include <string>

#include "model/model.h"

inline size_t writeObjFloor(const Model& model, const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    static char buffer[1 << 16];
    size_t used = 0, total = 0;
    auto room = [&](size_t size) {
        if (sizeof buffer - used < size) {
            total += std::fwrite(buffer, 1, used, file);
            used = 0;
        }
    };
    auto text = [&](const char* s, size_t size) {
        room(size);
        for (size_t i = 0; i < size; ++i)
            buffer[used++] = s[i];
    };
    auto number = [&](auto value) {
        room(32);
        used = size_t(std::to_chars(buffer + used, buffer + sizeof buffer, value).ptr - buffer);
    };
    uint64_t base = 1;
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        const Mesh& mesh = model.meshes[m];
        for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
            text("v ", 2), number(mesh.vertices[i].x), text(" ", 1), number(-mesh.vertices[i].y), text(" ", 1),
                number(-mesh.vertices[i].z), text("\n", 1);
        }
        for (uint32_t i = 0; i < mesh.vertexCount; ++i)
            text("vt ", 3), number(mesh.vertices[i].u), text(" ", 1), number(1.0f - mesh.vertices[i].v), text("\n", 1);
        for (uint32_t i = 0; i < mesh.vertexCount; ++i)
            text("vn ", 3), number(mesh.normals[i].x), text(" ", 1), number(-mesh.normals[i].y), text(" ", 1),
                number(-mesh.normals[i].z), text("\n", 1);
        for (uint32_t k = 0; k < mesh.indexCount; k += 3) {
            text("f", 1);
            for (unsigned c : {0u, 2u, 1u}) {
                const uint64_t index = base + mesh.indices[k + c];
                text(" ", 1), number(index), text("/", 1), number(index), text("/", 1), number(index);
            }
            text("\n", 1);
        }
        base += mesh.vertexCount;
    }
    total += std::fwrite(buffer, 1, used, file);
    std::fclose(file);
    return total;
}
