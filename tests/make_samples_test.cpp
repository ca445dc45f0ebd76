// The committed samples are what trelvik-make-samples writes, byte for byte: a change to a
// generator shows up here until samples/ is regenerated with it.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include "harness/input_files.h"
#include "tests/support/fixtures.h"

TEST(MakeSamples, ReproducesTheCommittedSamplesByteForByte)
{
    char folder[] = "/tmp/trelvik-samples-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string out = folder;
    const std::string command = std::string("'") + TRELVIK_MAKE_SAMPLES_PATH + "' '" + out + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    const std::string committed = TRELVIK_SAMPLES_DIR;
    std::vector<std::string> written = inputFilesUnder(out), expected = inputFilesUnder(committed);
    for (std::string& path : written)
        path.erase(0, out.size());
    for (std::string& path : expected)
        path.erase(0, committed.size());
    EXPECT_EQ(written, expected);
    for (const std::string& name : expected) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(readFileBytes(out + name) == readFileBytes(committed + name));
    }
    std::error_code ignored;
    std::filesystem::remove_all(out, ignored);
}

TEST(MakeSamples, UsageErrorsExitTwo)
{
    const std::string tool = std::string("'") + TRELVIK_MAKE_SAMPLES_PATH + "'";
    for (const char* args : {" --no-such-option", " one two"}) {
        const int status = std::system((tool + args + " >/dev/null 2>&1").c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
    }
    EXPECT_EQ(std::system((tool + " --version >/dev/null").c_str()), 0);
}
