// Replays every input in fuzz/regressions/ (files that once crashed, hung or over-allocated
// a reader) through the real driver, exactly as the fuzz targets load them; a motion file
// goes back to the target that found it.
#include <chrono>
#include <gtest/gtest.h>

#include "harness/fuzz_bundle.h"
#include "harness/fuzz_targets.h"
#include "harness/input_files.h"
#include "harness/load_check.h"
#include "tests/support/fixtures.h"

namespace {

const std::string regressionsDir = std::string(TRELVIK_SAMPLES_DIR) + "/../fuzz/regressions";

std::string testName(const std::string& path)
{
    std::string name = path.substr(path.find_last_of('/') + 1);
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class FuzzRegression : public testing::TestWithParam<std::string> {};

} // namespace

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzRegression);

TEST_P(FuzzRegression, LoadsOrFailsCleanly)
{
    const std::vector<uint8_t> input = readFileBytes(GetParam());
    // An input found by a target that reads a file of its own (a motion file) goes back to it.
    const std::string file0 = GetParam().substr(GetParam().find_last_of('/') + 1);
    const FuzzTarget* target = findFuzzTarget(file0.substr(0, file0.find('-')));
    if (target && target->run && file0.rfind("motion_", 0) == 0) {
        EXPECT_EQ(target->run(input.data(), input.size()), "");
        return;
    }
    const std::vector<FuzzPiece> pieces = splitFuzzInput(input.data(), input.size());
    const std::vector<uint8_t> file(pieces[0].data, pieces[0].data + pieces[0].size);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(checkedLoad(file.data(), file.size(), fuzzModelPath, fuzzCompanionFiles(pieces)), "");
    // Hangs are among the inputs kept here: even under the sanitizers a load takes milliseconds.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegression, testing::ValuesIn(inputFilesUnder(regressionsDir)),
                         [](const testing::TestParamInfo<std::string>& param) { return testName(param.param); });
