// trelvik-convert's speed, each as a ratio taken in one run (the machine is shared and noisy,
// so the parts are timed side by side in every iteration):
// - a 2 M-triangle OGF to .glb in-process, against loading it plus writing the .glb's bytes;
// - a 2 M-triangle 3DS to .glb by the program, against `assimp export` of the same file;
// - a 46 MB OGF to .obj in-process, against a bare loop writing the same text by to_chars
//   into a fixed buffer, and the program's peak memory per byte of the file;
// - the 46 MB OGF to .glb by the program, against trelvik-info loading it;
// - the 2 M-triangle 3DS to .obj by the program, against `assimp export` to .obj;
// - the 2 M-triangle OGF to binary FBX (deflated arrays) against the same OGF to .glb.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/load_files.h"
#include "bench/obj_floor.h"
#include "loaders/loaders.h"
#include "tools/samples/xray_files.h"
#include "tools/convert/convert.h"

namespace {

using Clock = std::chrono::steady_clock;
// Wall time from the monotonic clock, so a change of the system time during a run cannot bend a
// figure, and time spent waiting for a child process counts.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The process id keeps two benchmark runs apart, but the benchmarks within one run share names
// such as large.ogf. Each therefore writes its own input first and removes its files at the end.
std::string scratch(const std::string& name) { return "/tmp/trelvik-convert-bench-" + std::to_string(getpid()) + "-" + name; }

bool writeAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing comes first in the condition because it flushes the buffered tail: a full disk may
    // show up only here, and the close must run even when ok is false.
    return std::fclose(file) == 0 && ok;
}

// `visuals` of a 300 x 200 sheet, 100,000 triangles each: 20 of them are 1.2 M vertices, 2 M
// triangles (84 MB); 11 are 46 MB.
std::vector<uint8_t> largeOgf(uint32_t visuals = 20)
{
    using namespace xray;
    // 300 x 200 gives 60,000 vertices a visual, so the largest index is 59,999 and the narrowing
    // to uint16_t below loses nothing. A grid of more than 65,536 vertices would wrap its indices
    // without a word.
    const uint32_t cols = 300, rows = 200;
    std::vector<uint16_t> indices;
    for (uint32_t i : gridTriangles(cols, rows, 100000))
        indices.push_back(uint16_t(i));
    ByteWriter list;
    for (uint32_t n = 0; n < visuals; ++n) {
        std::vector<OgfVertex> vertices;
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < cols; ++c) {
                OgfVertex v = gridVertex(c, r, cols, rows);
                // Moves each sheet along z by its own depth so that they lie one behind another:
                // visual 3 is shifted by 600, matching the 600 to 800 its header states. Changing
                // this offset means changing both bounding boxes.
                v.position.z += float(n * rows);
                vertices.push_back(v);
            }
        ByteWriter child;
        child.chunk(1, ogfHeader44({0, -1, float(n * rows)}, {float(cols), 1, float((n + 1) * rows)}, 200));
        child.chunk(2, ogfTexture("terrain\\sheet", "models\\model"));
        child.chunk(3, ogfVertices(0x12071980, 60, 0, 12, 48, 52, vertices));
        child.chunk(4, ogfIndices(indices));
        // The children are numbered from 0 within the list, which as a whole becomes chunk 9 of
        // the file.
        list.chunk(n, child);
    }
    ByteWriter file;
    file.chunk(1, ogfHeader44({0, -1, 0}, {float(cols), 1, float(visuals * rows)}, 0));
    file.chunk(9, list);
    return file.bytes;
}

// Times the conversion and its floor in the same iteration, so other load on the machine tends to
// hit both. The sums are divided by the iteration count only for the millisecond figures; in the
// ratio it cancels out.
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
            // Break rather than return, so that the scratch files are still removed below.
            break;
        }
        // The floor: the same load, and the output's bytes written to a file of their own.
        std::string reason;
        start = Clock::now();
        Model* model = loadModel(input.c_str(), reason);
        load += secondsSince(start);
        // Freeing the Model and reading the .glb back lie between the timed spans and count for
        // neither side.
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
    // Converting in 300 ms against a 200 ms load and a 50 ms write gives 1.2, that is, 20% on top
    // of the floor.
    state.counters["ratio"] = convert / (load + write);
    state.counters["glbMB"] = double(bytes) / 1e6;
    for (const std::string& f : {input, output, copy})
        std::remove(f.c_str());
}
// The real time the library prints covers the whole iteration, both sides and the read back; the
// counters carry the comparison.
BENCHMARK(BM_ConvertOgf2MToGlb)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Both formats are made from the same input in every iteration, each conversion starting from the
// file's path, so the ratio compares whole conversions and not just the writers.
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

// The 2 M-triangle 3DS to `extension` by the program, against `assimp export` to the same.
void convert3dsAgainstAssimp(benchmark::State& state, const std::string& extension)
{
    // Neither command line names a format, so the output's extension is what tells the two
    // programs whether to write .glb or .obj.
    const std::string input = scratch("large.3ds"), ours = scratch("ours" + extension), theirs = scratch("theirs" + extension);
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
        // The name assimp has no slash and so is looked up on PATH; where it cannot be started the
        // status is -1 and the benchmark is skipped with an error.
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
    // Below 1 means trelvik-convert was the faster: 600 ms against 1,200 ms gives 0.5.
    state.counters["ratio"] = oursTime / theirsTime;
    for (const std::string& f : {input, ours, theirs, scratch("ours.mtl"), scratch("theirs.mtl")})
        std::remove(f.c_str());
}

void BM_Convert3ds2MToGlbAgainstAssimp(benchmark::State& state) { convert3dsAgainstAssimp(state, ".glb"); }
BENCHMARK(BM_Convert3ds2MToGlbAgainstAssimp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// At 4.2 MB a visual (84 MB / 20), 11 of them come to 46.2 MB.
constexpr uint32_t mediumVisuals = 11;   // the 46 MB OGF

void BM_ConvertOgf46MBToObjAgainstFloor(benchmark::State& state)
{
    const std::string input = scratch("medium.ogf"), output = scratch("medium.obj"), floor = scratch("floor.obj");
    const std::vector<uint8_t> file = largeOgf(mediumVisuals);
    if (!writeAll(input, file)) {
        state.SkipWithError("cannot write the input");
        return;
    }
    std::string reason;
    // Loaded once, before the timing, as the floor only formats and writes an existing Model.
    // convertFile starts from the path, so its side of the ratio includes the load.
    Model* model = loadModel(input.c_str(), reason);
    if (!model) {
        state.SkipWithError(reason.c_str());
        return;
    }
    double convert = 0, formatting = 0;
    size_t floorBytes = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        const ConvertOutcome outcome = convertFile(input, output, OutputFormat::obj, {});
        convert += secondsSince(start);
        if (!outcome.ok) {
            state.SkipWithError(outcome.reason.c_str());
            break;
        }
        start = Clock::now();
        floorBytes = writeObjFloor(*model, floor);
        formatting += secondsSince(start);
    }
    destroyModel(model);
    long peakKiB = 0;
    // The peak comes from one extra run of the program in a process of its own, after the timing,
    // since this process's own memory, such as the input bytes, would blur it.
    runUnderTime({TRELVIK_CONVERT_PATH, input, output}, {}, peakKiB);
    const double n = double(state.iterations());
    state.counters["convert_ms"] = 1000 * convert / n;
    state.counters["floor_ms"] = 1000 * formatting / n;
    state.counters["ratio"] = convert / formatting;
    state.counters["objMB"] = double(floorBytes) / 1e6;
    state.counters["peak_MiB"] = double(peakKiB) / 1024;
    // KiB become bytes before the division: a peak of 180,000 KiB over 46.2 MB is about 4 bytes of
    // memory for each byte of input.
    state.counters["peak_per_byte"] = double(peakKiB) * 1024 / double(file.size());
    for (const std::string& f : {input, output, floor, scratch("medium.mtl")})
        std::remove(f.c_str());
}
BENCHMARK(BM_ConvertOgf46MBToObjAgainstFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ConvertOgf46MBToGlbAgainstInfo(benchmark::State& state)
{
    const std::string input = scratch("medium.ogf"), output = scratch("medium.glb");
    const std::string info = buildFolder() + "/trelvik-info";
    if (!writeAll(input, largeOgf(mediumVisuals))) {
        state.SkipWithError("cannot write the input");
        return;
    }
    double convert = 0, load = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        // Run as a program, like trelvik-info below, so process start-up weighs on both sides and
        // the ratio shows what converting adds to loading.
        const int convertStatus = runMeasured({TRELVIK_CONVERT_PATH, input, output});
        convert += secondsSince(start);
        start = Clock::now();
        const int infoStatus = runMeasured({info, input});
        load += secondsSince(start);
        if (convertStatus != 0 || infoStatus != 0) {
            state.SkipWithError(convertStatus != 0 ? "trelvik-convert failed" : "trelvik-info failed");
            break;
        }
    }
    const double n = double(state.iterations());
    state.counters["convert_ms"] = 1000 * convert / n;
    state.counters["info_ms"] = 1000 * load / n;
    state.counters["ratio"] = convert / load;
    for (const std::string& f : {input, output})
        std::remove(f.c_str());
}
BENCHMARK(BM_ConvertOgf46MBToGlbAgainstInfo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Convert3ds2MToObjAgainstAssimp(benchmark::State& state) { convert3dsAgainstAssimp(state, ".obj"); }
BENCHMARK(BM_Convert3ds2MToObjAgainstAssimp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
