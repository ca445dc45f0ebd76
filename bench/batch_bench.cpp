// Whole archives: trelvik-info over a tree of 2,000 small models against a shell loop that
// runs it once a file and against itself on one job, and a contact sheet of 200 models
// against 200 single thumbnails run 8 at a time. Each benchmark times both sides in the same
// run and reports their ratio, since the machine is shared; the runs of a few milliseconds are
// the best of five. Jobs are capped at 8. The peak memory of a walk of 2,000 files against
// one of 200 shows that it does not grow with the number of files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench/bench_support.h"

namespace fs = std::filesystem;

namespace {

std::string samplesFolder() { return (fs::path(__FILE__).parent_path().parent_path() / "samples").string(); }

unsigned cappedJobs() { return std::min(8u, std::max(1u, std::thread::hardware_concurrency())); }

// `count` small models, 20 a folder, copies of the samples that load alone.
std::string makeTree(size_t count)
{
    const std::string root = "/tmp/trelvik-batch-bench-" + std::to_string(getpid()) + "-" + std::to_string(count);
    fs::remove_all(root);
    const char* kinds[] = {"hut.ogf", "crate.msh", "crate.object", "house.3ds", "props.ds2md"};
    for (size_t i = 0; i < count; ++i) {
        const fs::path folder = fs::path(root) / ("part" + std::to_string(i / 20));
        fs::create_directories(folder);
        const char* kind = kinds[i % 5];
        fs::copy_file(fs::path(samplesFolder()) / kind, folder / (std::to_string(i) + "-" + kind));
    }
    return root;
}

std::string listFile(const std::string& root, size_t limit)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    if (files.size() > limit)
        files.resize(limit);
    const std::string list = root + ".list";
    std::ofstream out(list);
    for (const std::string& f : files)
        out << f << "\n";
    return list;
}

void BM_InfoTreeOf2000(benchmark::State& state)
{
    const std::string info = shellQuote(buildFolder() + "/trelvik-info");
    const std::string tree = makeTree(2000);
    const std::string list = listFile(tree, 2000);
    const unsigned jobs = cappedJobs();
    double loop = 0, one = 0, eight = 0, all = 0;
    long peak2000 = 0, peak200 = 0;
    for (auto _ : state) {
        loop = timeShell("while IFS= read -r f; do " + info + " --jsonl \"$f\"; done <" + shellQuote(list) + " >/dev/null");
        one = bestOf(5, "exec " + info + " -j 1 --jsonl " + shellQuote(tree) + " >/dev/null");
        eight = bestOf(5, "exec " + info + " -j 8 --jsonl " + shellQuote(tree) + " >/dev/null");
        all = bestOf(5, "exec " + info + " -j " + std::to_string(jobs) + " --jsonl " + shellQuote(tree) + " >/dev/null");
        // Peaks from runs of their own, outside the timing.
        peak2000 = shellPeakKiB("exec " + info + " -j 8 --jsonl " + shellQuote(tree) + " >/dev/null");
        peak200 = shellPeakKiB("head -n 200 " + shellQuote(list) + " | exec " + info + " -j 8 --jsonl - >/dev/null");
        state.SetIterationTime(all);
    }
    state.counters["loop_s"] = loop;
    state.counters["j1_s"] = one;
    state.counters["j8_s"] = eight;
    state.counters["jN_s"] = all;
    state.counters["jobs"] = jobs;
    state.counters["loop_over_jN"] = loop / all;
    state.counters["j1_over_j8"] = one / eight;
    state.counters["peak_kib_2000"] = double(peak2000);
    state.counters["peak_kib_200"] = double(peak200);
    fs::remove_all(tree);
    fs::remove(list);
}
BENCHMARK(BM_InfoTreeOf2000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A larger walk, where start-up and the first folder no longer weigh: 20,000 hard links to
// the five samples, 200 a folder.
void BM_InfoTreeOf20000Links(benchmark::State& state)
{
    const std::string info = shellQuote(buildFolder() + "/trelvik-info");
    const std::string root = "/tmp/trelvik-batch-bench-links-" + std::to_string(getpid());
    fs::remove_all(root);
    const char* kinds[] = {"hut.ogf", "crate.msh", "crate.object", "house.3ds", "props.ds2md"};
    for (int folder = 0; folder < 100; ++folder) {
        const fs::path dir = fs::path(root) / ("part" + std::to_string(folder));
        fs::create_directories(dir);
        for (int k = 0; k < 5; ++k) {
            const fs::path first = dir / ("0-" + std::string(kinds[k]));
            fs::copy_file(fs::path(samplesFolder()) / kinds[k], first);
            for (int i = 1; i < 40; ++i)
                fs::create_hard_link(first, dir / (std::to_string(i) + "-" + kinds[k]));
        }
    }
    double one = 0, eight = 0;
    long peak = 0;
    for (auto _ : state) {
        one = bestOf(3, "exec " + info + " -j 1 --jsonl " + shellQuote(root) + " >/dev/null");
        eight = bestOf(3, "exec " + info + " -j 8 --jsonl " + shellQuote(root) + " >/dev/null");
        peak = shellPeakKiB("exec " + info + " -j 8 --jsonl " + shellQuote(root) + " >/dev/null");
        state.SetIterationTime(eight);
    }
    state.counters["j1_s"] = one;
    state.counters["j8_s"] = eight;
    state.counters["j1_over_j8"] = one / eight;
    state.counters["peak_kib"] = double(peak);
    fs::remove_all(root);
}
BENCHMARK(BM_InfoTreeOf20000Links)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ContactSheetOf200(benchmark::State& state)
{
    const std::string shot = shellQuote(buildFolder() + "/trelvik-shot");
    const std::string tree = makeTree(200);
    const std::string list = listFile(tree, 200);
    const std::string out = tree + "-out";
    fs::create_directories(out);
    double sheet = 0, singles = 0;
    for (auto _ : state) {
        sheet = timeShell("exec " + shot + " -j 8 --no-progress --contact-sheet " + shellQuote(out + "/sheet.png") + " - <" +
                          shellQuote(list));
        singles = timeShell("xargs -P 8 -I{} " + shot + " --thumbnail 128 --seed 1 {} {}.png <" + shellQuote(list));
        state.SetIterationTime(sheet);
    }
    state.counters["sheet_s"] = sheet;
    state.counters["singles_j8_s"] = singles;
    state.counters["sheet_over_singles"] = sheet / singles;
    fs::remove_all(tree);
    fs::remove_all(out);
    fs::remove(list);
}
BENCHMARK(BM_ContactSheetOf200)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
