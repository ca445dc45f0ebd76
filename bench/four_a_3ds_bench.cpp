// Load throughput of large 4A-engine mesh files and a large 3DS file, through the whole
// driver (reader, validation, normals and boxes), from memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "loaders/loaders.h"
#include "bench/load_files.h"
#include "tools/samples/byte_writer.h"

namespace {

// Each case builds a file in memory once, then times loading and freeing it. The counts give both
// formats similar work: 16 x 130,050 = 2,080,800 triangles here, 32 x 64,800 = 2,073,600 for 3DS.
constexpr int fourAMeshes = 16;
constexpr int threeDsMeshes = 32;

std::vector<uint8_t> fourAMeshFile(bool packed) { return benchFiles::fourAMeshFile(fourAMeshes, packed); }
std::vector<uint8_t> threeDsFile() { return benchFiles::threeDsFile(threeDsMeshes); }

void loadLoop(benchmark::State& state, const std::vector<uint8_t>& bytes, const char* path)
{
    const FileSource files = diskFiles();
    for (auto _ : state) {
        std::string reason;
        Model* model = loadModelFromMemory(bytes.data(), bytes.size(), path, reason, filesFrom(files));
        if (!model) {
            state.SkipWithError(reason.c_str());
            return;
        }
        benchmark::DoNotOptimize(model->indexTotal);
        // Freed inside the loop, so the measured time includes the release and memory stays at one
        // Model.
        destroyModel(model);
    }
    // Bytes cover every iteration, while file_MB below is one file in units of 1,000,000 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
}

void loadFourAFloatMeshes(benchmark::State& state)
{
    // Static because the library may call this function repeatedly while it settles the iteration
    // count; the file is built once, outside the timed loop.
    static const std::vector<uint8_t> bytes = fourAMeshFile(false);
    loadLoop(state, bytes, "bench/float.mesh");
}

void loadFourAPackedMeshes(benchmark::State& state)
{
    // Packed and float vertices both take 32 bytes, so the two rates compare directly.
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
