// trelvik-shot as a process: no display, exit codes, and nothing half-written.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sstream>

#include "tests/render/image_compare.h"

namespace {

const std::string sample = std::string(TRELVIK_SAMPLES_DIR) + "/wide_256x128.dds";

// A missing file reads as an empty string, so comparing with known text that is not empty also
// proves that the file is still there.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts the entries in the output folder whose names start with the prefix and ".tmp", whatever
// follows, so an unfinished picture is found without knowing its full name.
int leftovers(const std::string& prefix)
{
    int count = 0;
    if (DIR* dir = opendir(TRELVIK_OUTPUT_DIR)) {
        while (dirent* e = readdir(dir))
            if (std::string(e->d_name).rfind(prefix + ".tmp", 0) == 0)
                ++count;
        closedir(dir);
    }
    return count;
}

TEST(ShotTool, RendersWithoutAnyDisplayAtTheRequestedSize)
{
    const std::string out = outputPath("tool-size.png");
    // Removes the picture of an earlier run, so the one read below was made by this run.
    std::remove(out.c_str());
    std::string errors;
    ASSERT_EQ(runShot(shellQuote(sample) + " " + shellQuote(out) + " --size 200x100", errors), 0) << errors;
    // A successful shot must print no errors at all, not even about the missing display.
    EXPECT_EQ(errors, "");
    RgbImage image;
    std::string reason;
    ASSERT_TRUE(readPngFile(out, image, reason)) << reason;
    EXPECT_EQ(image.width, 200);
    EXPECT_EQ(image.height, 100);
    // The grey start background is at the top corners; the grid and the quad are drawn.
    EXPECT_EQ(image.pixels[0], 128);
    const uint8_t grey[3] = {128, 128, 128};
    PixelRect bounds{};
    // True as soon as something differs from the grey; where it lies is not checked.
    EXPECT_TRUE(contentBounds(image, grey, bounds));
}

TEST(ShotTool, AnUnreadableModelGivesTheReasonExitOneAndKeepsTheOldImage)
{
    const std::string bad = outputPath("garbage.ogf");
    std::ofstream(bad, std::ios::binary) << "this is no model file";
    const std::string out = outputPath("tool-bad.png");
    // Stands in for an earlier picture. It is plain text, so any write to the file by the tool
    // would show.
    std::ofstream(out) << "previous image";
    std::string errors;
    EXPECT_EQ(runShot(shellQuote(bad) + " " + shellQuote(out), errors), 1);
    EXPECT_NE(errors.find("model " + bad + " is bad: "), std::string::npos) << errors;
    EXPECT_EQ(fileText(out), "previous image");
    // The failed run may not leave a temporary file beside the old picture either.
    EXPECT_EQ(leftovers("tool-bad.png"), 0);

    // A file that does not exist is treated like an unreadable one: exit code 1, and the old
    // picture stays.
    EXPECT_EQ(runShot(shellQuote(outputPath("does-not-exist.ogf")) + " " + shellQuote(out), errors), 1);
    EXPECT_EQ(fileText(out), "previous image");
}

TEST(ShotTool, UsageErrorsExitTwoAndWriteNothing)
{
    const std::string out = outputPath("tool-usage.png");
    std::remove(out.c_str());
    std::string errors;
    EXPECT_EQ(runShot(shellQuote(sample) + " " + shellQuote(out) + " --mode fancy", errors), 2);
    EXPECT_NE(errors.find("--mode"), std::string::npos) << errors;
    EXPECT_NE(errors.find("\nTry 'trelvik-shot --help'.\n"), std::string::npos) << errors;
    // No arguments at all is a usage error too, whereas asking for --help below is a success.
    EXPECT_EQ(runShot("", errors), 2);
    // Checked after the failing runs; the picture was removed at the start, so its existence would
    // mean that one of them wrote it.
    EXPECT_FALSE(std::ifstream(out).good());
    EXPECT_EQ(runShot("--help", errors), 0);
}

TEST(ShotTool, NeverOverwritesTheModelItReads)
{
    const std::string model = outputPath("self.dds");
    const std::string original = fileText(sample);
    // The test works on a copy, so an overwrite would cost the copy and not the sample.
    std::ofstream(model, std::ios::binary) << original;
    std::string errors;
    // Exit code 2, since the command line itself is at fault: input and output are one file.
    EXPECT_EQ(runShot(shellQuote(model) + " " + shellQuote(model), errors), 2);
    EXPECT_NE(errors.find("model file itself"), std::string::npos) << errors;
    EXPECT_EQ(fileText(model), original);
}

TEST(ShotTool, AnUnwritableDestinationFailsWithExitOne)
{
    std::string errors;
    // The folder is not created first, and the tool must not make up for that. The command line is
    // valid, so the code is 1.
    EXPECT_EQ(runShot(shellQuote(sample) + " " + shellQuote(outputPath("missing-folder/out.png")), errors), 1);
    EXPECT_NE(errors.find("missing-folder"), std::string::npos) << errors;
}

TEST(ShotTool, TheSameSeedGivesTheSameColours)
{
    const std::string a = outputPath("seed-a.png"), b = outputPath("seed-b.png");
    std::string errors;
    // Everything but the output path is the same in both runs, which are separate processes, so a
    // seed taken from the clock would show as a difference.
    const std::string args = " --mode solid --size 64x64 --seed 99 --rot 20,0,0";
    ASSERT_EQ(runShot(shellQuote(sample) + " " + shellQuote(a) + args, errors), 0) << errors;
    ASSERT_EQ(runShot(shellQuote(sample) + " " + shellQuote(b) + args, errors), 0) << errors;
    EXPECT_EQ(fileText(a), fileText(b));
}

} // namespace

namespace {

// Model bytes on standard input and the picture on standard output, as a filter: the same
// PNG as from the file to a file, and the same again on a second run (the seed is 1, not
// the clock's).
TEST(ShotTool, DashReadsModelBytesAndWritesThePictureToStandardOutput)
{
    const std::string model = std::string(TRELVIK_SAMPLES_DIR) + "/house.3ds";
    const std::string out = outputPath("tool-filter.png");
    std::string errors;
    ASSERT_EQ(runShot(shellQuote(model) + " " + shellQuote(out) + " --mode solid", errors), 0) << errors;
    const std::string fromFile = fileText(out);
    // Without this, an empty file and an empty standard output would pass as equal below.
    ASSERT_FALSE(fromFile.empty());
    for (int run = 0; run < 2; ++run) {
        const ProcessResult piped =
            runCommand(shellQuote(TRELVIK_SHOT_PATH) + " --mode solid - -", fileText(model));
        EXPECT_EQ(piped.status, 0) << piped.err;
        // Compared inside EXPECT_TRUE so that a failure prints the run and the byte count instead
        // of two whole PNG files.
        EXPECT_TRUE(piped.out == fromFile) << "run " << run << ": " << piped.out.size() << " bytes";
    }
    // A list of paths is no model: nothing is drawn, nothing written.
    const ProcessResult listed = runCommand(shellQuote(TRELVIK_SHOT_PATH) + " - -", model + "\n");
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.out, "");
    EXPECT_NE(listed.err.find("standard input holds no model"), std::string::npos) << listed.err;
}

} // namespace
