// The Python package against its peers in one run: trelvik.load of the 46 MB OGF against the
// same load in C++ (the reading and loading trelvik-info does), and a Dask survey of 20,000
// small files on four local worker processes against one. The package is imported from the
// build's venv (scripts/python-test.sh installs it there), so run that first.
#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/load_files.h"
#include "tools/info/info_report.h"

namespace py = pybind11;
namespace fs = std::filesystem;

namespace {

const fs::path& scratch()
{
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / ("trelvik-python-bench-" + std::to_string(getpid()));
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

const std::string& ogf46()
{
    static const std::string path = [] {
        const std::vector<uint8_t> bytes = benchFiles::ogfFile(16);
        const fs::path file = scratch() / "sheet16.ogf";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file.string();
    }();
    return path;
}

void BM_LoadOgf46MB_Cpp(benchmark::State& state)
{
    BatchItem item;
    item.path = ogf46();
    const InfoOptions options;
    // Freed once the next has loaded, as `model = trelvik.load(path)` in a loop frees it: the
    // allocator then reuses the pages instead of faulting in fresh ones every load.
    Model* previous = nullptr;
    for (auto _ : state) {
        FileReport report;
        Model* model = loadForReport(item, options, report);
        if (!model) {
            state.SkipWithError(report.reason.c_str());
            break;
        }
        benchmark::DoNotOptimize(model->vertexTotal);
        destroyModel(previous);
        previous = model;
    }
    destroyModel(previous);
}
// The machine is shared and a load of tens of megabytes is bound by memory: a repetition
// that lost its cores shows in the median, the best one is the work itself.
double best(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

BENCHMARK(BM_LoadOgf46MB_Cpp)->Unit(benchmark::kMillisecond)->MinTime(2)->ComputeStatistics("best", best);

void BM_LoadOgf46MB_Python(benchmark::State& state)
{
    py::object load = py::module_::import("trelvik").attr("load");
    py::str path(ogf46());
    for (auto _ : state) {
        py::object model = load(path);
        benchmark::DoNotOptimize(model.ptr());
    }
}
BENCHMARK(BM_LoadOgf46MB_Python)->Unit(benchmark::kMillisecond)->MinTime(2)->ComputeStatistics("best", best);

// The two loads in turn, each timed on its own: a neighbour that takes the cores for a while
// slows both alike, so the ratio holds where the separate figures wander by 2x and more.
void BM_LoadOgf46MB_PythonOverCpp(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    BatchItem item;
    item.path = ogf46();
    const InfoOptions options;
    py::object load = py::module_::import("trelvik").attr("load");
    py::str path(ogf46());
    Model* previous = nullptr;
    double cpp = 0, python = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        FileReport report;
        Model* model = loadForReport(item, options, report);
        if (!model) {
            state.SkipWithError(report.reason.c_str());
            break;
        }
        destroyModel(previous);
        previous = model;
        const auto middle = Clock::now();
        {
            py::object loaded = load(path);
            benchmark::DoNotOptimize(loaded.ptr());
        }
        const auto end = Clock::now();
        cpp += std::chrono::duration<double, std::milli>(middle - start).count();
        python += std::chrono::duration<double, std::milli>(end - middle).count();
    }
    destroyModel(previous);
    state.counters["cpp_ms"] = cpp / double(state.iterations());
    state.counters["python_ms"] = python / double(state.iterations());
    state.counters["python_over_cpp"] = python / cpp;
}
BENCHMARK(BM_LoadOgf46MB_PythonOverCpp)->Unit(benchmark::kMillisecond)->MinTime(4);

// 20,000 copies of the samples, 200 a folder.
const std::string& smallTree()
{
    static const std::string root = [] {
        const fs::path samples = fs::path(__FILE__).parent_path().parent_path() / "samples";
        const char* kinds[] = {"hut.ogf", "crate.msh", "crate.object", "house.3ds", "props.ds2md"};
        const fs::path top = scratch() / "tree";
        for (int i = 0; i < 20000; ++i) {
            const fs::path folder = top / std::to_string(i / 200);
            fs::create_directories(folder);
            fs::copy_file(samples / kinds[i % 5], folder / (std::to_string(i) + "-" + kinds[i % 5]));
        }
        return top.string();
    }();
    return root;
}

// The walk is made once, outside the timing, as the recipe makes it where the archive is.
// Arguments: workers, and 1 for survey_lines or 0 for the bag of records computed.
void BM_DaskSurvey20000Files(benchmark::State& state)
{
    static const char* const ways[] = {"lines = surveys.survey_bag(items, raw=True, partition_size=500).compute()",
                                       "lines = surveys.survey_lines(items, partition_size=500)"};
    py::dict scope;
    scope["root"] = smallTree();
    scope["workers"] = state.range(0);
    py::exec(R"(
import trelvik, trelvik.surveys as surveys
from dask.distributed import Client, LocalCluster
items = list(trelvik.walk(root))
cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None)
client = Client(cluster)
client.run(lambda: __import__("trelvik"))
)", scope);
    for (auto _ : state) {
        py::exec(ways[state.range(1)], scope);
        if (py::len(scope["lines"]) != 20000) {
            state.SkipWithError("the survey lost records");
            break;
        }
    }
    py::exec("client.close(); cluster.close()", scope);
}
BENCHMARK(BM_DaskSurvey20000Files)->ArgNames({"workers", "lines"})->ArgsProduct({{1, 4}, {1, 0}})->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime()
    ->ComputeStatistics("best", best);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Both loads allocate the same tens of megabytes; whether the allocator hands them back
    // to the system between loads depends on what ran before, and faulting them in again then
    // costs more than the load. Kept in the heap, each side measures its own work.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    py::scoped_interpreter interpreter;
    {
        // Worker processes are started from the venv's interpreter, not from this binary.
        py::dict scope;
        scope["venv"] = TRELVIK_VENV;
        py::exec(R"(
import glob, multiprocessing, sys
sys.path[:0] = glob.glob(venv + "/lib/python3*/site-packages")
multiprocessing.set_executable(venv + "/bin/python")
)", scope);
        try {
            py::module_::import("trelvik");
        } catch (const py::error_already_set& failure) {
            std::fprintf(stderr, "trelvik_python_bench: the package is not in %s (scripts/python-test.sh BUILD puts it "
                         "there): %s\n", TRELVIK_VENV, failure.what());
            return 1;
        }
        benchmark::RunSpecifiedBenchmarks();
    }
    std::error_code error;
    fs::remove_all(scratch(), error);
    benchmark::Shutdown();
    return 0;
}
