// Whole loads against their floor, at 1x, 4x and 16x sizes of every format, in one run:
// - load/F/Nx: loadModel from disk (the page cache is warm), reader and finishing pass;
// - floor/F/Nx: reading the same file and writing as many bytes as its Model keeps (with its
//   wireframe edges), the least any loader can do;
// - info/F/Nx: trelvik-info as a process, with its peak memory per file byte (from
//   /usr/bin/time where it is there: a spawned child's own figure from wait4 starts at this
//   process's size); beside it the process floor (trelvik_bench_floor, writing the bytes of a
//   Model without edges, as trelvik-info keeps it) and, for 3DS, the peers
//   `assimp info -r` and `f3d --no-render` on the same file. TRELVIK_BASELINE_INFO names an
//   older trelvik-info to time the same way (info_before/...).
// The files (about 0.7 GB in all) are only made when TRELVIK_BENCH_LOADS names the formats
// ("all", or a list such as "ogf,3ds"). They are written to a temporary folder by a child
// process, so this process's own peak memory (which wait4 reports for children too) stays
// small.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_support.h"
#include "bench/floor_work.h"
#include "bench/load_files.h"
#include "loaders/loaders.h"

namespace {

struct BenchFile {
    std::string format;
    int scale;
    std::string path;
    size_t bytes = 0;
    uint64_t modelBytes = 0;       // with wireframe edges, as loadModel keeps it
    uint64_t inspectedBytes = 0;   // without, as trelvik-info keeps it
};

// Bytes a Model holds in its arrays: what the floor writes.
uint64_t modelBytes(const Model& model, bool withEdges)
{
    uint64_t total = uint64_t(model.meshCount) * sizeof(Mesh) + uint64_t(model.materialCount) * sizeof(Material);
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        const Mesh& mesh = model.meshes[m];
        total += uint64_t(mesh.vertexCount) * (sizeof(MeshVertex) + sizeof(Vec3)) +
                 uint64_t(mesh.indexCount + (withEdges ? mesh.edgeIndexCount : 0)) * sizeof(uint16_t);
    }
    return total;
}

void timeProcess(benchmark::State& state, std::vector<std::string> command, std::vector<std::string> env,
                 size_t fileBytes)
{
    long peak = 0, largest = 0;
    for (auto _ : state) {
        if (runUnderTime(command, env, peak) != 0) {
            state.SkipWithError(("failed: " + command[0]).c_str());
            return;
        }
        largest = std::max(largest, peak);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes));
    state.counters["peakMiB"] = double(largest) / 1024.0;
    state.counters["peak_per_byte"] = double(largest) * 1024.0 / double(fileBytes);
}

void loadFromDisk(benchmark::State& state, const BenchFile* file)
{
    for (auto _ : state) {
        std::string reason;
        Model* model = loadModel(file->path.c_str(), reason);
        if (!model) {
            state.SkipWithError(reason.c_str());
            return;
        }
        benchmark::DoNotOptimize(model->indexTotal);
        destroyModel(model);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file->bytes));
}

void floorInProcess(benchmark::State& state, const BenchFile* file)
{
    for (auto _ : state)
        if (!floorWork(file->path, file->modelBytes)) {
            state.SkipWithError("cannot read the file");
            return;
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file->bytes));
    state.counters["modelMB"] = double(file->modelBytes) / 1e6;
}

// The peers tell formats by their file names.
std::string extension(const std::string& format)
{
    if (format == "4a") return "mesh";
    if (format == "orion") return "msh";
    return format;
}

std::vector<uint8_t> makeFile(const std::string& format, int scale)
{
    if (format == "ogf") return benchFiles::ogfFile(scale);
    if (format == "object") return benchFiles::objectFile(scale);
    if (format == "4a") return benchFiles::fourAMeshFile(scale, false);
    if (format == "3ds") return benchFiles::threeDsFile(4 * scale);
    if (format == "orion") return benchFiles::orionFile(scale);
    if (format == "ds2md") return benchFiles::ds2mdFile(scale);
    return benchFiles::ddsFile(scale);
}

// Writes the file and reports its size and its Model's bytes through `pipeFd`, in a child.
bool writeInChild(BenchFile& file)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t maker = fork();
    if (maker == 0) {
        close(fds[0]);
        const std::vector<uint8_t> bytes = makeFile(file.format, file.scale);
        FILE* out = std::fopen(file.path.c_str(), "wb");
        bool ok = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        ok = out && std::fclose(out) == 0 && ok;
        std::string reason;
        Model* model = ok ? loadModel(file.path.c_str(), reason) : nullptr;
        const uint64_t figures[3] = {bytes.size(), model ? modelBytes(*model, true) : 0,
                                     model ? modelBytes(*model, false) : 0};
        ok = model && write(fds[1], figures, sizeof figures) == ssize_t(sizeof figures);
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    uint64_t figures[3] = {0, 0, 0};
    const bool got = maker > 0 && read(fds[0], figures, sizeof figures) == ssize_t(sizeof figures);
    close(fds[0]);
    int status = 0;
    const bool ok = got && waitpid(maker, &status, 0) == maker && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    file.bytes = size_t(figures[0]);
    file.modelBytes = figures[1];
    file.inspectedBytes = figures[2];
    return ok;
}

struct Registration {
    std::string folder;
    std::vector<BenchFile> files;
    ~Registration()
    {
        std::error_code ignored;
        if (!folder.empty() && !std::getenv("TRELVIK_BENCH_KEEP"))
            std::filesystem::remove_all(folder, ignored);
    }
    Registration()
    {
        const char* wanted = std::getenv("TRELVIK_BENCH_LOADS");
        if (!wanted || !*wanted)
            return;
        const std::string formats = std::string(",") + wanted + ",";
        const std::string self = selfPath();
        const std::string info = folderOf(folderOf(self)) + "/trelvik-info"; // build/bench/ -> build/
        const std::string floor = folderOf(self) + "/trelvik_bench_floor";
        char name[] = "/tmp/trelvik-bench-loads-XXXXXX";
        if (access(info.c_str(), X_OK) != 0 || !mkdtemp(name))
            return;
        folder = name;
        for (const char* format : {"ogf", "object", "4a", "3ds", "orion", "ds2md", "dds"})
            for (int scale : {1, 4, 16})
                if (formats == ",all," || formats.find(std::string(",") + format + ",") != std::string::npos)
                    files.push_back({format, scale, folder + "/" + format + "-" + std::to_string(scale) + "x." + extension(format)});
        for (BenchFile& f : files)
            if (!writeInChild(f))
                f.bytes = 0;
        const char* before = std::getenv("TRELVIK_BASELINE_INFO");
        const std::string assimp = onPath("assimp"), f3d = onPath("f3d");
        for (const BenchFile& f : files) {
            if (!f.bytes)
                continue;
            const std::string tail = f.format + "/" + std::to_string(f.scale) + "x";
            auto add = [&](const std::string& what, std::vector<std::string> command, std::vector<std::string> env) {
                benchmark::RegisterBenchmark((what + "/" + tail).c_str(), timeProcess, command, env, f.bytes)
                    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(f.scale == 16 ? 3 : 5);
            };
            add("info", {info, f.path}, {});
            add("info_floor", {floor, f.path, std::to_string(f.inspectedBytes)}, {});
            if (before && *before)
                add("info_before", {before, f.path}, {});
            if (f.format == "3ds" && !assimp.empty())
                add("assimp_info_raw", {assimp, "info", f.path, "-r"}, {});
            if (f.format == "3ds" && !f3d.empty())
                add("f3d_no_render", {f3d, "--no-render", f.path}, {});
        }
        for (const BenchFile& f : files) {
            if (!f.bytes)
                continue;
            const std::string tail = f.format + "/" + std::to_string(f.scale) + "x";
            benchmark::RegisterBenchmark(("load/" + tail).c_str(), loadFromDisk, &f)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("floor/" + tail).c_str(), floorInProcess, &f)->Unit(benchmark::kMillisecond);
        }
    }
} registration;

} // namespace
