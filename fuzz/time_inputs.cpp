// trelvik-fuzz-time TARGET PATH...: loads every file under the PATHs the way fuzz target
// TARGET does (its header put in front, companions split off, the detail record filled)
// through the ordinary loaders,
// repeating each until 20 ms have passed, and prints the slowest inputs per byte.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "harness/fuzz_bundle.h"
#include "harness/fuzz_targets.h"
#include "harness/input_files.h"
#include "loaders/loaders.h"
#include "model/detail.h"

namespace {

struct Timing {
    std::string path;
    size_t size;
    double nsPerLoad;
};

// With the detail record, as the fuzz targets load, so the skeleton and motion paths are timed
// too; a target that reads a file of its own (a motion file) is timed through it.
double timeLoad(const FuzzTarget& target, const std::vector<uint8_t>& input)
{
    using Clock = std::chrono::steady_clock;
    const std::vector<FuzzPiece> pieces = splitFuzzInput(input.data(), input.size());
    const std::vector<uint8_t> file(pieces[0].data, pieces[0].data + pieces[0].size);
    const auto start = Clock::now();
    long runs = 0;
    double elapsed = 0;
    do {
        if (target.run) {
            target.run(input.data(), input.size());
        } else {
            const FileSource files = fuzzCompanionFiles(pieces);
            std::string reason;
            ModelDetail detail;
            LoadOptions options = filesFrom(files);
            options.detail = &detail;
            destroyModel(loadModelFromMemory(file.data(), file.size(), fuzzModelPath, reason, options));
        }
        ++runs;
        elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    } while (elapsed < 20e6 && runs < 100000);
    return elapsed / double(runs);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: trelvik-fuzz-time TARGET PATH...\n");
        return 2;
    }
    const FuzzTarget* target = findFuzzTarget(argv[1]);
    if (!target) {
        std::fprintf(stderr, "unknown target %s\n", argv[1]);
        return 2;
    }
    std::vector<std::string> paths;
    for (int i = 2; i < argc; ++i)
        collectInputFiles(argv[i], paths);

    std::vector<Timing> timings;
    for (const std::string& path : paths) {
        std::vector<uint8_t> input(target->header);
        std::vector<uint8_t> bytes;
        std::string reason;
        if (!readWholeFile(path, bytes, reason))
            continue;
        input.insert(input.end(), bytes.begin(), bytes.end());
        timings.push_back(Timing{path, input.size(), timeLoad(*target, input)});
    }
    if (timings.empty()) {
        std::printf("%s: no inputs\n", target->name.c_str());
        return 0;
    }
    // Per byte, with 64 bytes added so tiny inputs do not win on the fixed cost of a load.
    auto perByte = [](const Timing& t) { return t.nsPerLoad / double(t.size + 64); };
    std::sort(timings.begin(), timings.end(), [&](const Timing& a, const Timing& b) { return perByte(a) > perByte(b); });
    double slowest = 0;
    for (const Timing& t : timings)
        slowest = std::max(slowest, t.nsPerLoad);
    std::printf("%s: %zu inputs, slowest load %.1f us\n", target->name.c_str(), timings.size(), slowest / 1000);
    for (size_t i = 0; i < timings.size() && i < 5; ++i)
        std::printf("  %8.2f ns/byte  %8zu bytes  %10.1f us  %s\n", perByte(timings[i]), timings[i].size,
                    timings[i].nsPerLoad / 1000, timings[i].path.c_str());
    return 0;
}
