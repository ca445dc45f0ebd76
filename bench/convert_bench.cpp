// trelvik-convert's speed, each as a ratio taken in one run (the machine is shared and noisy,
// so the parts are timed side by side in every iteration):
// - a 2 M-triangle OGF to .glb in-process, against loading it plus writing the .glb's bytes;
// - a 2 M-triangle 3DS to .glb by the program, against `assimp export` of the same file;
// - the same OGF to binary FBX (deflated arrays) against the same OGF to .glb.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/load_files.h"
#include "loaders/loaders.h"
#include "tools/samples/xray_files.h"
#include "tools/convert/convert.h"

namespace {

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string scratch(const std::string& name) { return "/tmp/trelvik-convert-bench-" + std::to_string(getpid()) + "-" + name; }

bool writeAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// 20 visuals of a 300 x 200 sheet, 100,000 triangles each: 1.2 M vertices, 2 M triangles.
std::vector<uint8_t> largeOgf()
{
    using namespace xray;
    const uint32_t cols = 300, rows = 200, visuals = 20;
    std::vector<uint16_t> indices;
    for (uint32_t i : gridTriangles(cols, rows, 100000))
        indices.push_back(uint16_t(i));
    ByteWriter list;
    for (uint32_t n = 0; n < visuals; ++n) {
        std::vector<OgfVertex> vertices;
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < cols; ++c) {
                OgfVertex v = gridVertex(c, r, cols, rows);
                v.position.z += float(n * rows);
                vertices.push_back(v);
            }
        ByteWriter child;
        child.chunk(1, ogfHeader44({0, -1, float(n * rows)}, {float(cols), 1, float((n + 1) * rows)}, 200));
        child.chunk(2, ogfTexture("terrain\\sheet", "models\\model"));
        child.chunk(3, ogfVertices(0x12071980, 60, 0, 12, 48, 52, vertices));
        child.chunk(4, ogfIndices(indices));
        list.chunk(n, child);
    }
    ByteWriter file;
    file.chunk(1, ogfHeader44({0, -1, 0}, {float(cols), 1, float(visuals * rows)}, 0));
    file.chunk(9, list);
    return file.bytes;
}

void BM_ConvertOgf2MToGlb(benchmark::State& state)
{
    const std::string input = scratch("large.ogf"), output = scratch("large.glb"), copy = scratch("bytes.glb");
    if (!writeAll(input, largeOgf())) {
        state.SkipWithError("cannot write the input");
        return;
    }
    double convert = 0, load = 0, write = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        const ConvertOutcome outcome = convertFile(input, output, OutputFormat::glb, {});
        convert += secondsSince(start);
        if (!outcome.ok) {
            state.SkipWithError(outcome.reason.c_str());
            break;
        }
        // The floor: the same load, and the output's bytes written to a file of their own.
        std::string reason;
        start = Clock::now();
        Model* model = loadModel(input.c_str(), reason);
        load += secondsSince(start);
        destroyModel(model);
        std::vector<uint8_t> glb;
        readWholeFile(output, glb, reason);
        bytes = glb.size();
        start = Clock::now();
        writeAll(copy, glb);
        write += secondsSince(start);
    }
    const double n = double(state.iterations());
    state.counters["convert_ms"] = 1000 * convert / n;
    state.counters["load_ms"] = 1000 * load / n;
    state.counters["write_ms"] = 1000 * write / n;
    state.counters["ratio"] = convert / (load + write);
    state.counters["glbMB"] = double(bytes) / 1e6;
    for (const std::string& f : {input, output, copy})
        std::remove(f.c_str());
}
BENCHMARK(BM_ConvertOgf2MToGlb)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ConvertOgf2MToFbxAgainstGlb(benchmark::State& state)
{
    const std::string input = scratch("large.ogf"), fbx = scratch("large.fbx"), glb = scratch("large.glb");
    if (!writeAll(input, largeOgf())) {
        state.SkipWithError("cannot write the input");
        return;
    }
    double fbxTime = 0, glbTime = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        const ConvertOutcome toFbx = convertFile(input, fbx, OutputFormat::fbx, {});
        fbxTime += secondsSince(start);
        start = Clock::now();
        const ConvertOutcome toGlb = convertFile(input, glb, OutputFormat::glb, {});
        glbTime += secondsSince(start);
        if (!toFbx.ok || !toGlb.ok) {
            state.SkipWithError((toFbx.ok ? toGlb : toFbx).reason.c_str());
            break;
        }
    }
    std::vector<uint8_t> bytes;
    std::string reason;
    readWholeFile(fbx, bytes, reason);
    const double n = double(state.iterations());
    state.counters["fbx_ms"] = 1000 * fbxTime / n;
    state.counters["glb_ms"] = 1000 * glbTime / n;
    state.counters["ratio"] = fbxTime / glbTime;
    state.counters["fbxMB"] = double(bytes.size()) / 1e6;
    for (const std::string& f : {input, fbx, glb})
        std::remove(f.c_str());
}
BENCHMARK(BM_ConvertOgf2MToFbxAgainstGlb)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Convert3ds2MToGlbAgainstAssimp(benchmark::State& state)
{
    const std::string input = scratch("large.3ds"), ours = scratch("ours.glb"), theirs = scratch("theirs.glb");
    if (!writeAll(input, benchFiles::rippledSheets3ds(32, 181))) {
        state.SkipWithError("cannot write the input");
        return;
    }
    double oursTime = 0, theirsTime = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        const int oursStatus = runMeasured({TRELVIK_CONVERT_PATH, input, ours});
        oursTime += secondsSince(start);
        start = Clock::now();
        const int theirsStatus = runMeasured({"assimp", "export", input, theirs});
        theirsTime += secondsSince(start);
        if (oursStatus != 0 || theirsStatus != 0) {
            state.SkipWithError(oursStatus != 0 ? "trelvik-convert failed" : "assimp export failed");
            break;
        }
    }
    const double n = double(state.iterations());
    state.counters["trelvik_ms"] = 1000 * oursTime / n;
    state.counters["assimp_ms"] = 1000 * theirsTime / n;
    state.counters["ratio"] = oursTime / theirsTime;
    for (const std::string& f : {input, ours, theirs})
        std::remove(f.c_str());
}
BENCHMARK(BM_Convert3ds2MToGlbAgainstAssimp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
