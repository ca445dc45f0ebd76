// Reading a file's first bytes, the format they name, and thread-independent colours.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "loaders/loaders.h"
#include "tools/samples/byte_writer.h"
#include "tests/support/fixtures.h"
#include "tools/common/model_files.h"
#include "tests/tools/tool_support.h"

namespace {

std::vector<uint8_t> header(uint32_t w0, uint32_t w1)
{
    ByteWriter w;
    w.u32(w0);
    w.u32(w1);
    return w.bytes;
}

TEST(HeaderFormatTag, NamesTheFormatTheDriverPicks)
{
    struct Case {
        uint32_t w0, w1, tag;
    };
    const Case cases[] = {
        {0x12344D4D, 0, 0x4D4D}, {1, 0x2C, 0x4444}, {1, 4, 0x3333}, {1, 0x40, 0x4AE0}, {9, 77, 0x4AE0},
        {0x101, 0, 0x101},        {0x102, 0, 0x102}, {0x7777, 0, 0x7777}, {0x20534444, 124, 0x20534444},
        {0x5344000E, 0, 0x5344000E}, {1, 5, 0}, {0x100, 0, 0}, {0x103, 0, 0}, {2, 0, 0}, {0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = header(c.w0, c.w1);
        EXPECT_EQ(headerFormatTag(bytes.data(), bytes.size()), c.tag) << std::hex << c.w0 << " " << c.w1;
        // The valid empty model (1, 5) is a model file that names no format.
        EXPECT_EQ(isModelHeader(bytes.data(), bytes.size()), c.tag != 0 || c.w0 == 1) << std::hex << c.w0;
    }
    EXPECT_EQ(headerFormatTag(header(1, 0x2C).data(), 7), 0u);

    // And on the real samples, the tag the loaded Model carries.
    for (const std::string& path : sampleAndFixtureFiles()) {
        FileHeader h;
        std::string reason;
        ASSERT_TRUE(readFileHeader(path, h, reason)) << path << ": " << reason;
        Model* model = loadModel(path.c_str(), reason);
        if (model) {
            EXPECT_EQ(headerFormatTag(h.bytes, h.size), model->formatTag) << path;
        }
        destroyModel(model);
    }
}

TEST(ReadFileHeader, ShortFilesFoldersAndFifosAreToldApartWithoutBlocking)
{
    const std::string folder = scratchFolder();
    writeFile(folder + "/short", "MM!");
    FileHeader h;
    std::string reason;
    ASSERT_TRUE(readFileHeader(folder + "/short", h, reason)) << reason;
    EXPECT_EQ(h.size, 3u);
    EXPECT_EQ(h.fileBytes, 3u);
    EXPECT_EQ(h.bytes[0], 'M');

    EXPECT_FALSE(readFileHeader(folder, h, reason));
    EXPECT_EQ(reason, "is a folder");
    EXPECT_FALSE(readFileHeader(folder + "/missing", h, reason));
    EXPECT_FALSE(reason.empty());

    ASSERT_EQ(mkfifo((folder + "/pipe").c_str(), 0644), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(readFileHeader(folder + "/pipe", h, reason));
    EXPECT_EQ(reason, "not a regular file");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The whole file comes through the loaders' reader: a walk skips a file that names no model
// without reading it, a model's bytes and header are what was read, and a refusal's reason
// does not name the path again (the tool puts it in front).
TEST(ReadModelFile, SkipsNonModelsAndGivesReasonsWithoutThePath)
{
    const std::string folder = scratchFolder();
    const std::string model = readFile(std::string(TRELVIK_SAMPLES_DIR) + "/hut.ogf");
    writeFile(folder + "/hut.ogf", model);
    writeFile(folder + "/notes.txt", "not a model at all");
    FileHeader h;
    FileBuffer bytes;
    std::string reason;
    ASSERT_TRUE(readModelFile(folder + "/notes.txt", true, h, bytes, reason)) << reason;
    EXPECT_EQ(bytes.size, 0u);
    ASSERT_TRUE(readModelFile(folder + "/notes.txt", false, h, bytes, reason)) << reason;
    EXPECT_EQ(bytes.size, 18u);

    ASSERT_TRUE(readModelFile(folder + "/hut.ogf", true, h, bytes, reason)) << reason;
    ASSERT_EQ(bytes.size, model.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.bytes), bytes.size), model);
    EXPECT_EQ(h.fileBytes, model.size());
    EXPECT_EQ(h.size, 8u);

    // A sparse model past the size limit: refused by the reader, after the peek passed it.
    ASSERT_EQ(truncate((folder + "/hut.ogf").c_str(), off_t(maxModelFileBytes) + 1), 0);
    EXPECT_FALSE(readModelFile(folder + "/hut.ogf", true, h, bytes, reason));
    EXPECT_EQ(reason, "file is larger than 1024 MiB");
    EXPECT_FALSE(readModelFile(folder, false, h, bytes, reason));
    EXPECT_EQ(reason, "is a folder");
}

TEST(SeedMaterialColours, GivesTheColoursOfALoneLoadAfterSrand)
{
    const std::string path = std::string(TRELVIK_SAMPLES_DIR) + "/hut.ogf";
    for (uint32_t seed : {1u, 7u, 4294967295u}) {
        std::string reason;
        std::srand(seed);
        Model* expected = loadModel(path.c_str(), reason);
        ASSERT_NE(expected, nullptr) << reason;
        std::srand(seed + 12345);
        Model* model = loadModel(path.c_str(), reason);
        ASSERT_NE(model, nullptr) << reason;
        seedMaterialColours(*model, seed);
        ASSERT_EQ(model->materialCount, expected->materialCount);
        for (uint32_t m = 0; m < model->materialCount; ++m)
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(model->materials[m].litColor[c], expected->materials[m].litColor[c]) << seed;
                EXPECT_EQ(model->materials[m].unlitColor[c], expected->materials[m].litColor[c]) << seed;
            }
        destroyModel(expected);
        destroyModel(model);
    }
}

} // namespace
