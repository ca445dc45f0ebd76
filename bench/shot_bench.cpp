// Time to a finished PNG, as a user sees it: trelvik-shot run as a process on the 3DS
// fixtures and on a large generated 3DS model, with the child's peak memory. When f3d is
// installed and a display is there, the same files through `f3d --output` for comparison.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_support.h"
#include "bench/load_files.h"

namespace {

std::string shotPath() { return buildFolder() + "/trelvik-shot"; }

std::string fixturesFolder() { return folderOf(folderOf(__FILE__)) + "/../shared/fixtures/3ds"; }

bool exists(const std::string& path)
{
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

std::string largePath() { return "/tmp/trelvik-bench-large-" + std::to_string(getpid()) + ".3ds"; }

bool writeLarge3ds(int meshes, int side, const std::string& path)
{
    const std::vector<uint8_t> bytes = benchFiles::rippledSheets3ds(meshes, side);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok;
}

void timeToPng(benchmark::State& state, std::vector<std::string> command)
{
    long peak = 0, largestPeak = 0;
    for (auto _ : state) {
        if (runMeasured(command, &peak) != 0) {
            state.SkipWithError(("failed: " + command[0]).c_str());
            break;
        }
        largestPeak = std::max(largestPeak, peak);
    }
    state.counters["peakMiB"] = double(largestPeak) / 1024.0;
}

struct Registration {
    std::string large, out;
    ~Registration()
    {
        if (!large.empty())
            std::remove(large.c_str());
        if (!out.empty())
            std::remove(out.c_str());
    }
    Registration()
    {
        const std::string shot = shotPath();
        if (!exists(shot))
            return;
        std::vector<std::pair<std::string, std::string>> files;
        for (const char* name : {"cube_with_diffuse_texture.3DS", "cubes_with_alpha.3DS",
                                 "CameraRollAnimWithChildObject.3ds", "fels.3ds"}) {
            const std::string path = fixturesFolder() + "/" + name;
            if (exists(path))
                files.push_back({name, path});
        }
        // 32 sheets of 181 x 181: 1,048,352 vertices, 2,073,600 triangles. Built in a child
        // process: a child's peak memory as wait4 reports it starts at this process's own
        // peak, which must stay small.
        const std::string largeFile = largePath();
        const pid_t maker = fork();
        if (maker == 0)
            _exit(writeLarge3ds(32, 181, largeFile) ? 0 : 1);
        int status = 0;
        if (maker > 0 && waitpid(maker, &status, 0) == maker && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            large = largeFile;
            files.push_back({"large_2M_triangles.3ds", large});
        }

        out = "/tmp/trelvik-bench-" + std::to_string(getpid()) + ".png";
        // f3d renders through a window system, so it is only timed where there is a display.
        const char* display = std::getenv("DISPLAY");
        const std::string f3d = display && *display ? onPath("f3d") : "";
        for (const auto& [name, path] : files) {
            benchmark::RegisterBenchmark(("shot/start_view/" + name).c_str(), timeToPng,
                                         std::vector<std::string>{shot, path, out})
                ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
            benchmark::RegisterBenchmark(("shot/thumbnail_256/" + name).c_str(), timeToPng,
                                         std::vector<std::string>{shot, "--thumbnail", "256", path, out})
                ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
            if (!f3d.empty())
                benchmark::RegisterBenchmark(("f3d/output/" + name).c_str(), timeToPng,
                                             std::vector<std::string>{f3d, "--resolution=640,480", "--output=" + out,
                                                                      path})
                    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
        }
    }
} registration;

} // namespace
