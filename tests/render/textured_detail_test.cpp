// Textured pictures drawn from what the file holds beyond the Model: a 3DS mesh whose faces use
// several materials shows each face's texture, and lit textured pictures shade by the file's
// smoothing groups, not by the one face normal the Model keeps at a shared corner.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tests/render/image_compare.h"
#include "tests/render/textured_cube.h"
#include "tests/support/fixtures.h"
#include "tests/support/scratch_folder.h"

namespace {

// The cube in `folder` drawn by trelvik-shot with `args`, as RGBA (alpha marks the model).
void shootCube(const std::string& folder, const std::vector<uint8_t>& file, const std::string& args, RgbImage& image)
{
    static int shots = 0;
    const std::string model = folder + "/cube.3ds";
    ASSERT_TRUE(writeBytes(model, file));
    LoadOutcome loaded = loadBytes(file, model);
    ASSERT_NE(loaded.model, nullptr) << loaded.reason;
    expectOutwardFaces(*loaded.model);
    // Kept in the build folder to be looked at when a case fails.
    const std::string out = outputPath(std::string("detail.") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                       "." + std::to_string(++shots) + ".png");
    // A thumbnail sizes and places the picture itself.
    const std::string place = args.find("--thumbnail") == std::string::npos ? " --size 200x200 --zoom 4" : "";
    std::string errors, reason;
    ASSERT_EQ(runShot(shellQuote(model) + " " + shellQuote(out) + place +
                          " --seed 7 --rot 30,40,0 --no-guides --transparent " + args,
                      errors),
              0)
        << errors;
    EXPECT_EQ(errors, "");
    ASSERT_TRUE(readPngFile(out, image, reason, true)) << reason;
    ASSERT_EQ(image.channels, 4);
}

struct Coverage {
    long covered = 0;
    std::set<uint32_t> colours;
};

Coverage coverage(const RgbImage& image)
{
    Coverage c;
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const uint8_t* p = &image.pixels[i];
        if (!p[3])
            continue;
        ++c.covered;
        c.colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
    return c;
}

} // namespace

// Each side's first triangle uses "red", its second "blue": every picture that draws textures
// shows both, unlit and lit, in a plain shot and in a thumbnail; the untextured solid picture
// keeps one material for the mesh as it always has.
TEST(TexturedDetail, EachFaceDrawsItsOwnMaterialsTexture)
{
    const ScratchFolder scratch("faces");
    ASSERT_FALSE(scratch.path.empty());
    ASSERT_TRUE(writeTwoMaterialCube(scratch.path));
    const std::vector<uint8_t> file = twoMaterialCube();
    const struct {
        const char* args;
        bool bothTextures;
    } cases[] = {
        {"--mode solid --textured", true},
        {"--mode solid --light 1 --textured", true},
        {"--thumbnail 128 --view start", true},
        {"--mode solid --light 1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        RgbImage image;
        shootCube(scratch.path, file, c.args, image);
        if (HasFatalFailure())
            return;
        const Coverage seen = coverage(image);
        const RedAndBlue texels = countRedAndBlue(image);
        ASSERT_GT(seen.covered, 2000);
        if (c.bothTextures) {
            EXPECT_GT(texels.red, seen.covered / 4);
            EXPECT_GT(texels.blue, seen.covered / 4);
            EXPECT_GT(texels.red + texels.blue, seen.covered * 9 / 10);
        } else {
            EXPECT_EQ(texels.red + texels.blue, 0) << "the untextured picture draws material colours, not textures";
        }
    }
}

// A lit cube under a white texture: flat where the file's smoothing groups keep its sides apart
// (or where it has none and its sides meet at right angles), one colour a visible side; smooth
// where one group holds every face. The untextured lit picture keeps the Model's normals (one
// face's at each shared corner), which shade a side unevenly.
TEST(TexturedDetail, LitTexturedPicturesShadeByTheFilesSmoothingGroups)
{
    const ScratchFolder scratch("smoothing");
    ASSERT_FALSE(scratch.path.empty());
    ASSERT_TRUE(writeFlatTexture(scratch.path + "/white.png", 255, 255, 255));
    std::vector<uint16_t> all(12);
    for (uint16_t t = 0; t < 12; ++t)
        all[t] = t;
    std::vector<uint32_t> bySide(12), oneGroup(12, 1);
    for (size_t t = 0; t < 12; ++t)
        bySide[t] = 1u << (t / 2);
    const struct {
        const char* what;
        std::vector<uint32_t> smoothing;
        const char* args;
        bool flat;
    } cases[] = {
        {"a group a side", bySide, "--textured", true},
        {"no smoothing groups, right angles", {}, "--textured", true},
        {"one group for every face", oneGroup, "--textured", false},
        {"a group a side, untextured", bySide, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RgbImage image;
        shootCube(scratch.path, cubeFile({{"white", "WHITE.PNG"}}, {{"white", all}}, c.smoothing),
                  std::string("--mode solid --light 1 ") + c.args, image);
        if (HasFatalFailure())
            return;
        const Coverage seen = coverage(image);
        ASSERT_GT(seen.covered, 2000);
        if (c.flat)
            EXPECT_LE(seen.colours.size(), 3u);
        else
            EXPECT_GT(seen.colours.size(), 30u);
    }
}
