// Whole-load throughput (reader, validation and the driver's tail) for large generated orion
// msh and ds2md files.
#include <benchmark/benchmark.h>

#include "loaders/loaders.h"
#include "tools/samples/orion_ds2md_files.h"

namespace {

// 65,536 vertices (the most one mesh can address) and about a million triangles, ~8.5 MB,
// with a few kilobytes of names before the texture so the search has something to pass.
const std::vector<uint8_t>& largeOrion()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<std::string> names(200, "bone_or_helper_name_0123456789");
        names.push_back("textures\\terrain\\ground.dds");
        return orionFile(gridMesh(256, 10, 8), names);
    }();
    return bytes;
}

// 48 records of 16,384 vertices each, with 4 KB of unknown data after every record so each
// record after the first is found by the marker search; ~37 MB.
const std::vector<uint8_t>& largeDs2md(bool layout06)
{
    static std::vector<uint8_t> cache[2];
    std::vector<uint8_t>& bytes = cache[layout06 ? 1 : 0];
    if (bytes.empty()) {
        const SampleMesh grid = gridMesh(128, 10);
        std::vector<uint8_t> unknown(4096);
        for (size_t i = 0; i < unknown.size(); ++i)
            unknown[i] = uint8_t(i * 7 + 1);
        std::vector<Ds2mdRecord> records(48, Ds2mdRecord{"models\\terrain", "textures\\terrain\\ground.dds", grid,
                                                         unknown});
        bytes = ds2mdFile(layout06 ? "0.6" : "0.5", records);
    }
    return bytes;
}

// Hostile cases for the two marker searches: 32 MB in which every byte starts a near miss
// ("n" for "note", "." for ".dds") and no marker follows. Both must stay one pass.
const std::vector<uint8_t>& ds2mdWithoutFurtherNote()
{
    static const std::vector<uint8_t> bytes = [] {
        Ds2mdRecord one{"models\\prop", "textures\\prop.dds", gridMesh(4, 10), std::vector<uint8_t>(32 << 20, 'n')};
        std::vector<uint8_t> file = ds2mdFile("0.5", {one});
        file[18 + 3 + 2 + 5] = 2; // the mesh count asks for a second record
        return file;
    }();
    return bytes;
}

const std::vector<uint8_t>& orionWithoutDds()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> file = orionFile(gridMesh(4, 10), {});
        file.resize(file.size() + (32 << 20), '.');
        return file;
    }();
    return bytes;
}

void loadAll(benchmark::State& state, const std::vector<uint8_t>& bytes, uint32_t meshes)
{
    const FileSource files;
    for (auto _ : state) {
        std::string reason;
        Model* model = loadModelFromMemory(bytes.data(), bytes.size(), "large", reason, filesFrom(files));
        if (!model || model->meshCount != meshes) {
            state.SkipWithError(reason.empty() ? "wrong mesh count" : reason.c_str());
            destroyModel(model);
            break;
        }
        benchmark::DoNotOptimize(model->vertexTotal);
        destroyModel(model);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["fileMB"] = double(bytes.size()) / 1e6;
}

void BM_LoadOrionLarge(benchmark::State& state) { loadAll(state, largeOrion(), 1); }
void BM_LoadDs2mdOlderLarge(benchmark::State& state) { loadAll(state, largeDs2md(false), 48); }
void BM_LoadDs2md06Large(benchmark::State& state) { loadAll(state, largeDs2md(true), 48); }

void BM_Ds2mdSearchNearMisses(benchmark::State& state) { loadAll(state, ds2mdWithoutFurtherNote(), 1); }
void BM_OrionSearchNearMisses(benchmark::State& state) { loadAll(state, orionWithoutDds(), 1); }

BENCHMARK(BM_LoadOrionLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDs2mdOlderLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDs2md06Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ds2mdSearchNearMisses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrionSearchNearMisses)->Unit(benchmark::kMillisecond);

} // namespace
