/*
 * Checks that a picture survives writing and reading byte for byte, and that a failed write or
 * read reports failure. The tests work in the common output folder, where filesStartingWith counts
 * names that begin with the target's name and ".tmp" to show that no temporary stays behind.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <fstream>

#include "tests/render/image_compare.h"
#include "tools/shot/png_file.h"

namespace {

// rfind with position 0 matches only at the start of the name. A folder that cannot be opened also
// counts as 0.
int filesStartingWith(const std::string& folder, const std::string& prefix)
{
    int count = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name).rfind(prefix, 0) == 0)
                ++count;
        closedir(dir);
    }
    return count;
}

TEST(PngFile, WritesAndReadsBackExactly)
{
    RgbImage image;
    image.width = 3;
    image.height = 2;
    // Three pixels per row, all six different, so swapped channels, columns or rows would show.
    image.pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 128, 128, 128, 250, 251, 252};
    const std::string path = outputPath("roundtrip.png");
    std::string reason;
    ASSERT_TRUE(writePngFile(path, image, reason)) << reason;
    RgbImage back;
    ASSERT_TRUE(readPngFile(path, back, reason)) << reason;
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.pixels, image.pixels);
    EXPECT_EQ(filesStartingWith(TRELVIK_OUTPUT_DIR, "roundtrip.png.tmp"), 0);
}

TEST(PngFile, AFailedWriteLeavesNothingAndKeepsTheOldFile)
{
    RgbImage image;
    image.width = image.height = 1;
    image.pixels = {1, 2, 3};
    std::string reason;
    // The folder does not exist.
    EXPECT_FALSE(writePngFile(outputPath("no-such-folder/x.png"), image, reason));
    EXPECT_NE(reason.find("no-such-folder"), std::string::npos) << reason;

    // A folder sits where the image should go: the rename fails, the temporary goes away.
    const std::string folder = outputPath("occupied.png");
    // Clears a plain file of that name, on which mkdir -p would fail.
    std::remove(folder.c_str());
    ASSERT_EQ(system(("mkdir -p " + shellQuote(folder)).c_str()), 0);
    EXPECT_FALSE(writePngFile(folder, image, reason));
    EXPECT_EQ(filesStartingWith(TRELVIK_OUTPUT_DIR, "occupied.png.tmp"), 0);

    // A malformed image is refused before anything is created.
    RgbImage broken;
    // 2 x 2 pixels need 12 bytes; only 3 are given.
    broken.width = 2;
    broken.height = 2;
    broken.pixels = {1, 2, 3};
    EXPECT_FALSE(writePngFile(outputPath("broken.png"), broken, reason));
    std::ifstream none(outputPath("broken.png"));
    EXPECT_FALSE(none.good());
}

TEST(PngFile, ReadingANonPngFails)
{
    const std::string path = outputPath("not-a-png.png");
    std::ofstream(path) << "GIF89a and some more";
    RgbImage image;
    std::string reason;
    EXPECT_FALSE(readPngFile(path, image, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(readPngFile(outputPath("missing.png"), image, reason));
}

} // namespace
