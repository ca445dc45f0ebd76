// Golden images of textured pictures: the samples in the X-Ray and 4A folder layouts with
// --textured (unlit, lit, mip levels at a distance) and a DDS quad showing its own texels.
// The standard views of every sample stay in golden_test.cpp; TRELVIK_UPDATE_GOLDEN=1
// rewrites these references too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <functional>

#include "tests/render/image_compare.h"
#include "tests/support/scratch_folder.h"

namespace {

struct TexturedCase {
    const char* name;
    const char* sample;
    const char* args;
};

const TexturedCase texturedCases[] = {
    {"xray-unlit", "textured-xray/gamedata/meshes/props/sign.ogf", "--size 320x240 --mode solid --zoom 3 --no-guides --textured"},
    {"xray-lit", "textured-xray/gamedata/meshes/props/sign.ogf",
     "--size 320x240 --mode solid --light 2 --rot 10,-30,0 --zoom 3 --textured"},
    {"xray-far", "textured-xray/gamedata/meshes/props/sign.ogf", "--size 320x240 --mode solid --zoom -6 --textured"},
    {"4a-unlit", "textured-4a/content/meshes/props/sign.model", "--size 320x240 --mode solid --zoom 3 --no-guides --textured"},
    {"4a-lit", "textured-4a/content/meshes/props/sign.model",
     "--size 320x240 --mode solid --light 1 --rot 0,25,0 --zoom 3 --textured"},
    {"dds-quad", "textured-xray/gamedata/textures/props/sign_f.dds", "--size 320x240 --mode solid --zoom 2 --textured"},
};

constexpr int channelTolerance = 8;
constexpr double strayPixelShare = 0.002;

class TexturedGolden : public ::testing::TestWithParam<TexturedCase> {};

TEST_P(TexturedGolden, MatchesTheReference)
{
    const TexturedCase& c = GetParam();
    const std::string goldenName = std::string("textured.") + c.name + ".png";
    const std::string golden = std::string(TRELVIK_GOLDEN_DIR) + "/" + goldenName;
    const std::string rendered = outputPath("rendered." + goldenName);
    std::string errors;
    ASSERT_EQ(runShot(shellQuote(std::string(TRELVIK_SAMPLES_DIR) + "/" + c.sample) + " " + shellQuote(rendered) +
                          " --seed 7 " + c.args,
                      errors),
              0)
        << errors;
    EXPECT_EQ(errors, "");
    const char* update = std::getenv("TRELVIK_UPDATE_GOLDEN");
    if (update && *update == '1') {
        ASSERT_EQ(std::system(("cp " + shellQuote(rendered) + " " + shellQuote(golden)).c_str()), 0);
        GTEST_SKIP() << "wrote " << golden;
    }
    RgbImage expected, actual;
    std::string reason;
    ASSERT_TRUE(readPngFile(golden, expected, reason)) << reason;
    ASSERT_TRUE(readPngFile(rendered, actual, reason)) << reason;
    const ImageDifference d = compareImages(expected, actual, channelTolerance);
    ASSERT_TRUE(d.sameSize);
    const long allowed = long(double(d.pixelsCompared) * strayPixelShare);
    if (d.pixelsOver > allowed)
        writeDifferenceImage(expected, actual, channelTolerance, outputPath("difference." + goldenName));
    EXPECT_LE(d.pixelsOver, allowed) << d.pixelsOver << " pixels differ by more than " << channelTolerance;
}

// Textures are drawn only when asked for: without --textured, and in a thumbnail with
// --no-textures, the sample draws exactly as a copy of it with no textures anywhere near;
// a thumbnail draws them by default.
TEST(TexturedGolden, TexturesAreDrawnOnlyWhenAskedFor)
{
    const std::string sample = std::string(TRELVIK_SAMPLES_DIR) + "/textured-xray/gamedata/meshes/props/sign.ogf";
    const ScratchFolder scratch("lone");
    ASSERT_FALSE(scratch.path.empty());
    const std::string folder = scratch.path;
    const std::string lone = folder + "/sign.ogf";
    ASSERT_EQ(std::system(("cp " + shellQuote(sample) + " " + shellQuote(lone)).c_str()), 0);
    auto shot = [](const std::string& model, const std::string& args, RgbImage& image) {
        const std::string out = outputPath("asked." + std::to_string(std::hash<std::string>()(model + args)) + ".png");
        std::string errors, reason;
        ASSERT_EQ(runShot(shellQuote(model) + " " + shellQuote(out) + " --seed 7 " + args, errors), 0) << errors;
        ASSERT_TRUE(readPngFile(out, image, reason)) << reason;
    };
    RgbImage inTree, alone, thumbOff, thumbAlone, thumbOn;
    shot(sample, "--mode solid --zoom 3", inTree);
    shot(lone, "--mode solid --zoom 3", alone);
    shot(sample, "--thumbnail 128 --no-textures", thumbOff);
    shot(lone, "--thumbnail 128", thumbAlone);
    shot(sample, "--thumbnail 128", thumbOn);
    EXPECT_EQ(compareImages(inTree, alone, 0).pixelsOver, 0);
    EXPECT_EQ(compareImages(thumbOff, thumbAlone, 0).pixelsOver, 0);
    EXPECT_GT(compareImages(thumbOn, thumbAlone, channelTolerance).pixelsOver, 500);
}

// A model alone in a folder finds its textures through --texture-dir and through
// TRELVIK_TEXTURE_PATH: the same picture as in its own tree.
TEST(TexturedGolden, TextureDirAndTheEnvironmentFindTexturesElsewhere)
{
    const std::string tree = std::string(TRELVIK_SAMPLES_DIR) + "/textured-xray/gamedata";
    const ScratchFolder scratch("lone");
    ASSERT_FALSE(scratch.path.empty());
    const std::string folder = scratch.path;
    const std::string lone = folder + "/sign.ogf";
    ASSERT_EQ(std::system(("cp " + shellQuote(tree + "/meshes/props/sign.ogf") + " " + shellQuote(lone)).c_str()), 0);
    auto shot = [](const std::string& environment, const std::string& model, const std::string& args, RgbImage& image) {
        const std::string out =
            outputPath("elsewhere." + std::to_string(std::hash<std::string>()(environment + args)) + ".png");
        std::string errors, reason;
        if (!environment.empty())
            setenv("TRELVIK_TEXTURE_PATH", environment.c_str(), 1);
        const int code =
            runShot(shellQuote(model) + " " + shellQuote(out) + " --seed 7 --mode solid --zoom 3 " + args, errors);
        unsetenv("TRELVIK_TEXTURE_PATH");
        ASSERT_EQ(code,
                  0)
            << errors;
        ASSERT_TRUE(readPngFile(out, image, reason)) << reason;
    };
    RgbImage inTree, byOption, byEnvironment, alone;
    shot("", tree + "/meshes/props/sign.ogf", "--textured", inTree);
    shot("", lone, "--textured --texture-dir /nonexistent --texture-dir " + shellQuote(tree + "/textures"), byOption);
    shot("/nonexistent:" + tree + "/textures", lone, "--textured", byEnvironment);
    shot("", lone, "--textured", alone);
    EXPECT_EQ(compareImages(inTree, byOption, 0).pixelsOver, 0);
    EXPECT_EQ(compareImages(inTree, byEnvironment, 0).pixelsOver, 0);
    EXPECT_GT(compareImages(inTree, alone, channelTolerance).pixelsOver, 500);
}

// A texture that lies about its size is refused with one line on stderr and leaves its
// material untextured; the other texture of the model is still drawn, and the shot succeeds.
TEST(TexturedGolden, ALyingTextureLeavesItsMaterialUntextured)
{
    const std::string tree = std::string(TRELVIK_SAMPLES_DIR) + "/textured-xray";
    const ScratchFolder scratch("lying");
    ASSERT_FALSE(scratch.path.empty());
    const std::string folder = scratch.path;
    const std::string copy = folder + "/tree";
    ASSERT_EQ(std::system(("cp -r " + shellQuote(tree) + " " + shellQuote(copy)).c_str()), 0);
    const std::string sign = copy + "/gamedata/textures/props/sign_f.dds";
    ASSERT_EQ(truncate(sign.c_str(), 1000), 0);   // its header still says 64 x 64 with 7 levels
    const std::string out = outputPath("lying.png");
    std::string errors;
    ASSERT_EQ(runShot(shellQuote(copy + "/gamedata/meshes/props/sign.ogf") + " " + shellQuote(out) +
                          " --seed 7 --size 320x240 --mode solid --zoom 3 --no-guides --textured",
                      errors),
              0);
    EXPECT_NE(errors.find("sign_f.dds"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    RgbImage image, reference;
    std::string reason;
    ASSERT_TRUE(readPngFile(out, image, reason)) << reason;
    ASSERT_TRUE(readPngFile(std::string(TRELVIK_GOLDEN_DIR) + "/textured.xray-unlit.png", reference, reason)) << reason;
    // The fence (right half) as in the reference, the sign (left half) not.
    ASSERT_TRUE(compareImages(image, reference, channelTolerance).sameSize);
    const ImageDifference left = compareImages(image, reference, channelTolerance, {160, 0, 160, 240});
    const ImageDifference right = compareImages(image, reference, channelTolerance, {0, 0, 160, 240});
    EXPECT_GT(left.pixelsOver, 500);
    EXPECT_EQ(right.pixelsOver, 0);
}

std::string caseName(const ::testing::TestParamInfo<TexturedCase>& info) { return flatName(info.param.name, '_'); }

INSTANTIATE_TEST_SUITE_P(Samples, TexturedGolden, ::testing::ValuesIn(texturedCases), caseName);

} // namespace
