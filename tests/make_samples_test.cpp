// The committed samples are what trelvik-make-samples writes, byte for byte: a change to a
// generator shows up here until samples/ is regenerated with it.
#include <cstdlib>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "harness/input_files.h"
#include "tests/support/fixtures.h"
#include "tests/support/process.h"
#include "tests/support/scratch_folder.h"

// Runs the sample generator as a child process into a scratch folder, then compares the list of
// relative paths, and after that each file's bytes, with the committed folder. A second test
// checks the tool's exit statuses: 2 for bad arguments, 0 for --version.
TEST(MakeSamples, ReproducesTheCommittedSamplesByteForByte)
{
    const ScratchFolder folder("samples");
    ASSERT_FALSE(folder.path.empty());
    const std::string out = folder.path;
    const ProcessResult made = runCommand(shellQuote(TRELVIK_MAKE_SAMPLES_PATH) + " " + shellQuote(out));
    ASSERT_EQ(made.status, 0) << made.err;

    const std::string committed = TRELVIK_SAMPLES_DIR;
    std::vector<std::string> written = inputFilesUnder(out), expected = inputFilesUnder(committed);
    // Cutting each root off by its length leaves names that can be compared across the two
    // folders; putting the root back in front of a name gives the full path again below.
    for (std::string& path : written)
        path.erase(0, out.size());
    for (std::string& path : expected)
        path.erase(0, committed.size());
    EXPECT_EQ(written, expected);
    for (const std::string& name : expected) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(readFileBytes(out + name) == readFileBytes(committed + name));
    }
}

TEST(MakeSamples, UsageErrorsExitTwo)
{
    const std::string tool = shellQuote(TRELVIK_MAKE_SAMPLES_PATH);
    for (const char* args : {" --no-such-option", " one two"})
        EXPECT_EQ(runCommand(tool + args).status, 2) << args;
    EXPECT_EQ(runCommand(tool + " --version").status, 0);
}
