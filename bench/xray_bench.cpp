// X-Ray loading: a 60,000-vertex, 100,000-triangle OGF and an object file whose one surface
// group holds 65,535 distinct vertices, both through the whole driver; and the object
// reader's de-duplication, hashed against the plain linear scan, on the same sheet.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "loaders/loaders.h"
#include "loaders/xray.h"
#include "tools/samples/xray_files.h"

namespace {

void loadLoop(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    const FileSource files = diskFiles();
    for (auto _ : state) {
        std::string reason;
        Model* model = loadModelFromMemory(bytes.data(), bytes.size(), "bench", reason, filesFrom(files));
        if (!model) {
            state.SkipWithError(reason.c_str());
            return;
        }
        benchmark::DoNotOptimize(model->vertexTotal);
        destroyModel(model);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["fileMB"] = double(bytes.size()) / 1e6;
}

void BM_LoadOgf60kVertices100kTriangles(benchmark::State& state)
{
    static const std::vector<uint8_t> bytes = xray::ogfSheetFile(300, 200, 100000);
    loadLoop(state, bytes);
}
BENCHMARK(BM_LoadOgf60kVertices100kTriangles)->Unit(benchmark::kMillisecond);

void BM_LoadObject65535Vertices(benchmark::State& state)
{
    static const std::vector<uint8_t> bytes = xray::objectSheetFile(255, 257);
    loadLoop(state, bytes);
}
BENCHMARK(BM_LoadObject65535Vertices)->Unit(benchmark::kMillisecond);

// The corners and the group's references of a cols x rows object sheet: one distinct vertex
// per point, every point used by up to six triangles.
struct Sheet {
    std::vector<MeshVertex> corners;
    std::vector<uint32_t> refs;
};

Sheet makeSheet(uint32_t cols, uint32_t rows)
{
    Sheet s;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const xray::OgfVertex v = xray::gridVertex(c, r, cols, rows);
            s.corners.push_back(MeshVertex{v.position.x, -v.position.y, v.position.z, v.u, v.v});
        }
    s.refs = xray::gridTriangles(cols, rows, UINT32_MAX / 3);
    return s;
}

template <bool hashed> void dedupLoop(benchmark::State& state)
{
    const uint32_t side = uint32_t(state.range(0));
    // 255 x 257 is the 65,535-vertex sheet; smaller sides show how each method scales.
    const Sheet sheet = side == 255 ? makeSheet(255, 257) : makeSheet(side, side);
    const uint32_t count = uint32_t(sheet.refs.size());
    std::vector<MeshVertex> kept(std::min<uint32_t>(count, objectMeshVertexLimit));
    std::vector<uint16_t> indices(count);
    uint32_t keptCount = 0, counted = 0;
    for (auto _ : state) {
        if (hashed)
            dedupVertices(sheet.corners.data(), sheet.refs.data(), count, kept.data(), keptCount, indices.data(),
                          counted);
        else
            counted = dedupVerticesLinear(sheet.corners.data(), sheet.refs.data(), count, kept.data(), keptCount,
                                          indices.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.counters["vertices"] = keptCount;
    state.counters["indices"] = counted;
}

BENCHMARK_TEMPLATE(dedupLoop, true)->Name("BM_DedupHashed")->Arg(32)->Arg(128)->Arg(255)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(dedupLoop, false)->Name("BM_DedupLinear")->Arg(32)->Arg(128)->Arg(255)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
