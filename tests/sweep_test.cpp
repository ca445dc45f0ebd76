// Truncation and byte-flip sweeps over every sample and every outside fixture: each prefix,
// and each single byte set to 0x00 and to 0xFF in turn, must give a clean failure with a
// reason or a Model that keeps the model invariants. Companion files a model reads are swept
// the same way, under the model. Files longer than sweepDenseBytes are swept at every
// position of their first sweepDenseBytes and at every sweepStride-th position after that.
#include <gtest/gtest.h>

#include "harness/input_files.h"
#include "harness/load_check.h"
#include "tests/support/fixtures.h"

namespace {

constexpr size_t sweepDenseBytes = 16384;
constexpr size_t sweepStride = 509;

std::vector<size_t> sweepPositions(size_t size)
{
    std::vector<size_t> positions;
    for (size_t p = 0; p < size; p = p < sweepDenseBytes ? p + 1 : p + sweepStride)
        positions.push_back(p);
    return positions;
}

// Serves the companions a clean load read, from memory, with one of them replaced.
FileSource companionsWith(const std::map<std::string, std::vector<uint8_t>>& companions, const std::string& path,
                          const std::vector<uint8_t>* replacement)
{
    std::map<std::string, std::vector<uint8_t>> files = companions;
    if (replacement)
        files[path] = *replacement;
    return memoryFiles(files);
}

// Sweeps `target` (the model file, or one companion when `companion` is not empty).
std::string sweep(const std::string& modelPath, const std::vector<uint8_t>& model,
                  const std::map<std::string, std::vector<uint8_t>>& companions, const std::string& companion)
{
    const std::vector<uint8_t>& target = companion.empty() ? model : companions.at(companion);
    auto load = [&](const std::vector<uint8_t>& bytes) {
        if (companion.empty())
            return checkedLoad(bytes.data(), bytes.size(), modelPath.c_str(), companionsWith(companions, "", nullptr));
        return checkedLoad(model.data(), model.size(), modelPath.c_str(), companionsWith(companions, companion, &bytes));
    };
    const std::vector<size_t> positions = sweepPositions(target.size());
    for (size_t length : positions) {
        // A copy of exactly `length` bytes, so the sanitizer sees any read past the cut.
        const std::vector<uint8_t> prefix(target.begin(), target.begin() + length);
        const std::string fault = load(prefix);
        if (!fault.empty())
            return "cut to " + std::to_string(length) + " bytes: " + fault;
    }
    std::vector<uint8_t> flipped = target;
    for (size_t p : positions) {
        for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF)}) {
            if (flipped[p] == value)
                continue;
            const uint8_t kept = flipped[p];
            flipped[p] = value;
            const std::string fault = load(flipped);
            flipped[p] = kept;
            if (!fault.empty()) {
                char text[64];
                std::snprintf(text, sizeof text, "byte %zu set to 0x%02X: ", p, value);
                return text + fault;
            }
        }
    }
    return "";
}

class Sweep : public testing::TestWithParam<std::string> {};

} // namespace

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Sweep);

TEST_P(Sweep, EveryCutAndFlipLoadsOrFailsCleanly)
{
    const std::string path = GetParam();
    const std::vector<uint8_t> model = readFileBytes(path);

    // One clean load from disk, noting the companion files it reads.
    std::map<std::string, std::vector<uint8_t>> companions;
    const FileSource recording = recordingFiles(companions);
    ASSERT_EQ(checkedLoad(model.data(), model.size(), path.c_str(), recording), "");

    EXPECT_EQ(sweep(path, model, companions, ""), "");
    for (const auto& companion : companions) {
        SCOPED_TRACE("companion " + companion.first);
        EXPECT_EQ(sweep(path, model, companions, companion.first), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Sweep, testing::ValuesIn(sampleAndFixtureFiles()),
                         [](const testing::TestParamInfo<std::string>& param) { return fileTestName(param.param); });
