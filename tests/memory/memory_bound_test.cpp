// Memory bound: no load may use more heap than allocBound(input bytes) = 16 x the bytes of
// the model file and its companions + 1 MiB, counted over every allocation in the process
// (lib3ds and the C++ runtime included) as the peak of live bytes during the load. Checked
// on every sample, fixture and regression input, on each with large counts written over its
// bytes, and on files made of nothing but large counts.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <gtest/gtest.h>
#include <new>

#include "harness/alloc_counter.h"
#include "harness/fuzz_bundle.h"
#include "harness/fuzz_targets.h"
#include "harness/input_files.h"
#include "harness/load_check.h"
#include "harness/memory_bound.h"
#include "loaders/textures.h"
#include "tests/support/fixtures.h"

namespace {

// Positions of each file at which counts are written.
constexpr size_t denseBytes = 4096;
constexpr size_t stride = 61;

struct Worst {
    double ratio = 0;   // peak bytes per input byte, over inputs of 1 KiB or more
    uint64_t peak = 0;
    size_t size = 0;
    std::string what;
};
Worst worst;

// Loads `file` with `files` for its companions, whose bytes `companionBytes` counts, and checks
// the bound and the outcome.
std::string loadWithinBound(const std::vector<uint8_t>& file, const char* path, const FileSource& files,
                            size_t companionBytes, const std::string& what)
{
    const size_t inputBytes = file.size() + companionBytes;
    std::string reason;
    // The detail record is inside the bound too.
    ModelDetail detail;
    LoadOptions options = filesFrom(files);
    options.detail = &detail;
    startAllocCounting();
    Model* model = loadModelFromMemory(file.data(), file.size(), path, reason, options);
    const AllocFigures figures = stopAllocCounting();
    const std::string fault = loadOutcomeFault(model, reason, &detail);
    destroyModel(model);
    if (inputBytes >= 1024 && double(figures.peakBytes) / double(inputBytes) > worst.ratio)
        worst = Worst{double(figures.peakBytes) / double(inputBytes), figures.peakBytes, inputBytes, what};
    if (figures.peakBytes > allocBound(inputBytes))
        return what + ": " + std::to_string(figures.peakBytes) + " bytes at peak (largest request " +
               std::to_string(figures.largestRequest) + ") for " + std::to_string(inputBytes) + " input bytes";
    if (!fault.empty())
        return what + ": " + fault;
    return "";
}

// A fuzz input: the model file, then its companions behind markers.
std::string loadBundleWithinBound(const std::vector<uint8_t>& input, const std::string& what)
{
    const std::vector<FuzzPiece> pieces = splitFuzzInput(input.data(), input.size());
    const std::vector<uint8_t> file(pieces[0].data, pieces[0].data + pieces[0].size);
    return loadWithinBound(file, fuzzModelPath, fuzzCompanionFiles(pieces), input.size() - file.size(), what);
}

std::vector<std::string> boundFiles()
{
    std::vector<std::string> files = sampleAndFixtureFiles();
    for (const std::string& f : inputFilesUnder(std::string(TRELVIK_SAMPLES_DIR) + "/../fuzz/regressions"))
        files.push_back(f);
    return files;
}

class MemoryBoundFile : public testing::TestWithParam<std::string> {};

} // namespace

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MemoryBoundFile);

// Without this the other tests would pass on a counter that sees nothing.
TEST(MemoryBound, CounterSeesNewAndMalloc)
{
    startAllocCounting();
    char* block = new (std::nothrow) char[1 << 20];
    // volatile, or the compiler drops the pair.
    void* volatile other = std::malloc(4096);
    std::free(other);
    const AllocFigures figures = stopAllocCounting();
    delete[] block;
    EXPECT_GE(figures.peakBytes, uint64_t(1 << 20));
    EXPECT_GE(figures.largestRequest, uint64_t(1 << 20));
    EXPECT_GE(figures.requests, 2u);
}

TEST_P(MemoryBoundFile, LargeCountsStayWithinTheBound)
{
    const std::string path = GetParam();
    std::vector<uint8_t> input = readFileBytes(path);
    worst = Worst{};
    std::function<std::string(const std::string&)> load;
    std::map<std::string, std::vector<uint8_t>> companions;
    size_t companionBytes = 0;
    if (path.find("/fuzz/regressions/") != std::string::npos) {
        load = [&](const std::string& what) { return loadBundleWithinBound(input, what); };
    } else {
        // Samples and fixtures keep their own path; the companions a clean load reads from
        // disk are then served from memory and count as input.
        const FileSource recording = recordingFiles(companions);
        std::string reason;
        destroyModel(loadModelFromMemory(input.data(), input.size(), path.c_str(), reason, filesFrom(recording)));
        for (const auto& companion : companions)
            companionBytes += companion.second.size();
        load = [&](const std::string& what) {
            return loadWithinBound(input, path.c_str(), memoryFiles(companions), companionBytes, what);
        };
    }
    ASSERT_EQ(load("as it is"), "");
    const size_t end = input.size() < 4 ? 0 : input.size() - 4;
    for (size_t p = 0; p < end; p = p < denseBytes ? p + 1 : p + stride) {
        const uint8_t kept[4] = {input[p], input[p + 1], input[p + 2], input[p + 3]};
        for (uint32_t count : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x00100000u, 0x0000FFFFu}) {
            for (int i = 0; i < 4; ++i)
                input[p + i] = uint8_t(count >> (8 * i));
            char what[64];
            std::snprintf(what, sizeof what, "0x%08X written at byte %zu", count, p);
            const std::string fault = load(what);
            std::copy(kept, kept + 4, input.begin() + p);
            ASSERT_EQ(fault, "");
        }
    }
    std::printf("worst peak per input byte: %.2f (%llu bytes for %zu) with %s\n", worst.ratio,
                static_cast<unsigned long long>(worst.peak), worst.size, worst.what.c_str());
}

INSTANTIATE_TEST_SUITE_P(Files, MemoryBoundFile, testing::ValuesIn(boundFiles()),
                         [](const testing::TestParamInfo<std::string>& param) { return fileTestName(param.param); });

// A 1 KiB file of each format that is all large counts after its header.
TEST(MemoryBound, FilesOfLargeCounts)
{
    for (const FuzzTarget& target : fuzzTargets()) {
        if (target.run)
            continue; // not a load
        for (uint32_t count : {0xFFFFFFFFu, 0x00100000u, 0x0000FFFFu, 0x00010001u}) {
            std::vector<uint8_t> input(target.header);
            while (input.size() < 1024)
                for (int i = 0; i < 4; ++i)
                    input.push_back(uint8_t(count >> (8 * i)));
            char what[64];
            std::snprintf(what, sizeof what, "%s header then 0x%08X words", target.name.c_str(), count);
            EXPECT_EQ(loadBundleWithinBound(input, what), "");
        }
    }
}

// PNGs whose last chunk header is cut short (found by fuzzing): the decoder would reserve the
// length such a header claims, up to a gigabyte. Each is refused at once, allocating next to
// nothing; so is every cut of them and of a sound PNG.
TEST(MemoryBound, PngsWithAChunkHeaderCutShort)
{
    std::vector<std::vector<uint8_t>> inputs;
    for (const char* name : {"png-idat-claims-1g.png", "png-short-chunk-a.png", "png-short-chunk-b.png"}) {
        const std::string path = fixturePath(std::string("hostile/") + name);
        if (path.empty())
            GTEST_SKIP() << "../shared/fixtures/hostile is not here";
        inputs.push_back(readFileBytes(path));
    }
    const std::vector<uint8_t> first = inputs[0];
    for (size_t cut = 8; cut < first.size(); ++cut)
        inputs.emplace_back(first.begin(), first.begin() + cut);
    for (const std::vector<uint8_t>& bytes : inputs) {
        Texture texture;
        std::string reason;
        startAllocCounting();
        const bool read = readTexture(bytes.data(), bytes.size(), texture, reason);
        const AllocFigures figures = stopAllocCounting();
        EXPECT_FALSE(read) << bytes.size() << " bytes";
        EXPECT_LT(figures.peakBytes, allocBound(bytes.size())) << bytes.size() << " bytes: " << reason;
    }
}
