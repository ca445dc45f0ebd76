// Load throughput of large 4A-engine mesh files and a large 3DS file, through the whole
// driver (reader, validation, normals and boxes, wireframe edges), from memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "loaders/loaders.h"
#include "tests/support/byte_writer.h"

namespace {

constexpr int fourAMeshes = 16;
constexpr int fourAGrid = 256;   // 65,536 vertices a mesh, the most 16-bit indices reach
constexpr int threeDsMeshes = 32;
constexpr int threeDsGrid = 181; // 64,800 faces a mesh, under the format's 65,535

std::vector<uint16_t> gridTriangles(int n)
{
    std::vector<uint16_t> indices;
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const uint16_t a = uint16_t(y * n + x), b = uint16_t(a + 1), c = uint16_t(a + n), d = uint16_t(c + 1);
            indices.insert(indices.end(), {a, b, d, a, d, c});
        }
    return indices;
}

std::vector<uint8_t> fourAMeshFile(bool packed)
{
    const std::vector<uint16_t> indices = gridTriangles(fourAGrid);
    ByteWriter meshes;
    for (int m = 0; m < fourAMeshes; ++m) {
        ByteWriter mesh, name, vertices, index;
        name.cstr("bench\\surface_" + std::to_string(m % 4)).cstr("models\\model");
        mesh.chunk(2, name);
        if (packed)
            vertices.u8(0);
        else
            vertices.u32(0);
        vertices.u32(fourAGrid * fourAGrid);
        for (int y = 0; y < fourAGrid; ++y)
            for (int x = 0; x < fourAGrid; ++x) {
                if (packed) {
                    vertices.u16(uint16_t(x * 20)).u16(uint16_t(m * 100)).u16(uint16_t(y * 20)).zeros(22);
                    vertices.u16(uint16_t(x * 8)).u16(uint16_t(y * 8));
                } else {
                    vertices.f32(float(x)).f32(float(m)).f32(float(y)).zeros(12);
                    vertices.f32(x / 255.0f).f32(y / 255.0f);
                }
            }
        mesh.chunk(packed ? 5 : 3, vertices);
        index.u32(0x00010000u | uint32_t(indices.size() / 3));
        for (uint16_t i : indices)
            index.u16(i);
        mesh.chunk(4, index);
        meshes.chunk(uint32_t(m), mesh);
    }
    ByteWriter file;
    return file.chunk(9, meshes).bytes;
}

ByteWriter chunk3ds(uint16_t id, const ByteWriter& payload)
{
    ByteWriter w;
    w.u16(id).u32(uint32_t(6 + payload.size())).raw(payload);
    return w;
}

std::vector<uint8_t> threeDsFile()
{
    const std::vector<uint16_t> indices = gridTriangles(threeDsGrid);
    const uint32_t faceCount = uint32_t(indices.size() / 3);
    ByteWriter editor;
    for (int j = 0; j < 4; ++j) {
        ByteWriter material, map;
        material.raw(chunk3ds(0xA000, ByteWriter().cstr("surface_" + std::to_string(j))));
        map.raw(chunk3ds(0xA300, ByteWriter().cstr("TEX" + std::to_string(j) + ".TGA")));
        material.raw(chunk3ds(0xA200, map));
        editor.raw(chunk3ds(0xAFFF, material));
    }
    for (int m = 0; m < threeDsMeshes; ++m) {
        ByteWriter points, texels, faces, group, triangles, object;
        points.u16(threeDsGrid * threeDsGrid);
        texels.u16(threeDsGrid * threeDsGrid);
        for (int y = 0; y < threeDsGrid; ++y)
            for (int x = 0; x < threeDsGrid; ++x) {
                points.f32(float(x)).f32(float(y)).f32(float(m));
                texels.f32(x / 180.0f).f32(y / 180.0f);
            }
        faces.u16(uint16_t(faceCount));
        for (uint32_t f = 0; f < faceCount; ++f)
            faces.u16(indices[3 * f]).u16(indices[3 * f + 1]).u16(indices[3 * f + 2]).u16(7);
        group.cstr("surface_" + std::to_string(m % 4)).u16(uint16_t(faceCount));
        for (uint32_t f = 0; f < faceCount; ++f)
            group.u16(uint16_t(f));
        faces.raw(chunk3ds(0x4130, group));
        triangles.raw(chunk3ds(0x4110, points)).raw(chunk3ds(0x4140, texels)).raw(chunk3ds(0x4120, faces));
        object.cstr("part" + std::to_string(m)).raw(chunk3ds(0x4100, triangles));
        editor.raw(chunk3ds(0x4000, object));
    }
    ByteWriter main;
    main.raw(chunk3ds(0x0002, ByteWriter().u32(3))).raw(chunk3ds(0x3D3D, editor));
    return chunk3ds(0x4D4D, main).bytes;
}

void loadLoop(benchmark::State& state, const std::vector<uint8_t>& bytes, const char* path)
{
    const FileSource files = diskFiles();
    for (auto _ : state) {
        std::string reason;
        Model* model = loadModelFromMemory(bytes.data(), bytes.size(), path, files, reason);
        if (!model) {
            state.SkipWithError(reason.c_str());
            return;
        }
        benchmark::DoNotOptimize(model->indexTotal);
        destroyModel(model);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
}

void loadFourAFloatMeshes(benchmark::State& state)
{
    static const std::vector<uint8_t> bytes = fourAMeshFile(false);
    loadLoop(state, bytes, "bench/float.mesh");
}

void loadFourAPackedMeshes(benchmark::State& state)
{
    static const std::vector<uint8_t> bytes = fourAMeshFile(true);
    loadLoop(state, bytes, "bench/packed.mesh");
}

void loadThreeDs(benchmark::State& state)
{
    static const std::vector<uint8_t> bytes = threeDsFile();
    loadLoop(state, bytes, "bench/large.3ds");
}

BENCHMARK(loadFourAFloatMeshes)->Unit(benchmark::kMillisecond);
BENCHMARK(loadFourAPackedMeshes)->Unit(benchmark::kMillisecond);
BENCHMARK(loadThreeDs)->Unit(benchmark::kMillisecond);

} // namespace
