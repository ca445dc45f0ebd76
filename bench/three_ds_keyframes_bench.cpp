// What the 3DS keyframer costs a load: the 32-mesh 3DS file of the load benchmarks with a
// keyframer section beside it (a node a mesh, each hanging from the one before, position,
// rotation and scale keyed at every frame 0..99), loaded without the detail record, with it,
// and with it from the same file without the section.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/load_files.h"
#include "loaders/loaders.h"
#include "model/detail.h"
#include "tools/samples/byte_writer.h"

namespace {

constexpr int meshes = 32;
constexpr int frames = 100;

ByteWriter track(uint16_t id, int floats, int node)
{
    ByteWriter p;
    p.u16(0).u32(0).u32(0).u32(frames);
    for (int f = 0; f < frames; ++f) {
        p.i32(f).u16(0);
        for (int i = 0; i < floats; ++i)
            p.f32(id == 0xB021 ? (i == 0 ? 0.01f : i == 3 ? 1.0f : 0.0f) : id == 0xB022 ? 1.0f : float(node + f + i));
    }
    return benchFiles::chunk3ds(id, p);
}

std::vector<uint8_t> keyframedFile(bool withKeyframer)
{
    const std::vector<uint8_t> plain = benchFiles::threeDsFile(meshes);
    if (!withKeyframer)
        return plain;
    ByteWriter keyframes;
    keyframes.raw(benchFiles::chunk3ds(0xB008, ByteWriter().i32(0).i32(frames - 1)));
    for (int m = 0; m < meshes; ++m) {
        ByteWriter node;
        node.raw(benchFiles::chunk3ds(0xB030, ByteWriter().u16(uint16_t(m))));
        node.raw(benchFiles::chunk3ds(0xB010, ByteWriter().cstr("part" + std::to_string(m)).u16(0).u16(0).u16(
                                                  m ? uint16_t(m - 1) : uint16_t(0xFFFF))));
        node.raw(track(0xB020, 3, m)).raw(track(0xB021, 4, m)).raw(track(0xB022, 3, m));
        keyframes.raw(benchFiles::chunk3ds(0xB002, node));
    }
    ByteWriter main;
    main.raw(plain.data() + 6, plain.size() - 6).raw(benchFiles::chunk3ds(0xB000, keyframes));
    return benchFiles::chunk3ds(0x4D4D, main).bytes;
}

void loadLoop(benchmark::State& state, const std::vector<uint8_t>& bytes, bool detail)
{
    for (auto _ : state) {
        ModelDetail record;
        LoadOptions options;
        options.detail = detail ? &record : nullptr;
        std::string reason;
        Model* model = loadModelFromMemory(bytes.data(), bytes.size(), "bench.3ds", reason, options);
        if (!model || (detail && bytes.size() > 6 && record.bones.empty() && state.range(0))) {
            state.SkipWithError(model ? "no bones read" : reason.c_str());
            destroyModel(model);
            return;
        }
        benchmark::DoNotOptimize(record.motions.size());
        destroyModel(model);
    }
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
}

void BM_ThreeDsKeyframed(benchmark::State& state)
{
    static const std::vector<uint8_t> with = keyframedFile(true);
    static const std::vector<uint8_t> without = keyframedFile(false);
    // range(0): the file has the section; range(1): the detail record is asked for.
    loadLoop(state, state.range(0) ? with : without, state.range(1) != 0);
}

} // namespace

BENCHMARK(BM_ThreeDsKeyframed)->Args({1, 0})->Args({1, 1})->Args({0, 1})->Unit(benchmark::kMillisecond);
