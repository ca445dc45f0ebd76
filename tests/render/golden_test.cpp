// Golden images: every shipped sample rendered by trelvik-shot against a committed reference.
// Mesa's llvmpipe draws the same pixels for the same input, so the tolerance only absorbs
// rounding differences between CPUs. TRELVIK_UPDATE_GOLDEN=1 rewrites the references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

#include "tests/render/image_compare.h"

namespace {

// `name` becomes part of the reference's file name and of the test name, so renaming a view
// detaches it from its references. `args` goes to the shell unquoted, to be split into separate
// options.
struct GoldenView {
    const char* name;
    const char* args;
    PixelRect ignore; // the frame-time line, which no two runs share
};

const GoldenView goldenViews[] = {
    {"start", "", {0, 0, 0, 0}},
    {"solid", "--size 320x240 --mode solid --light 1 --rot 15,25,0 --zoom 3 --seed 7", {0, 0, 0, 0}},
    {"lit-above", "--size 320x240 --mode solid --light 2 --rot 10,-30,5 --zoom 3.5 --seed 7 --no-guides", {0, 0, 0, 0}},
    {"box", "--size 320x240 --mode box --rot 0,30,0 --zoom 2 --background 8", {0, 0, 0, 0}},
    {"thumbnail", "--thumbnail 128 --seed 7", {0, 0, 0, 0}},
    {"overlay", "--size 320x240 --overlay --rot 0,20,0", {0, 0, 320, 22}},
};

// A difference of exactly 8 still passes; only larger ones count towards pixelsOver.
constexpr int channelTolerance = 8;
// A few pixels of a line may land one pixel over on another CPU.
constexpr double strayPixelShare = 0.002;

// `view` points into goldenViews, which is static and so outlives every test parameter.
struct GoldenCase {
    std::string sample;
    const GoldenView* view;
};

// Pairs each sample with each view; without samples the list is empty.
std::vector<GoldenCase> goldenCases()
{
    std::vector<GoldenCase> cases;
    for (const std::string& sample : sampleFiles())
        for (const GoldenView& view : goldenViews)
            cases.push_back({sample, &view});
    return cases;
}

// Found by gtest through the argument's namespace, so it has to stay in the same one as
// GoldenCase.
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.sample << " " << c.view->name; }

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, MatchesTheReference)
{
    const GoldenCase& c = GetParam();
    const std::string goldenName = flatName(c.sample, '-') + "." + c.view->name + ".png";
    const std::string golden = std::string(TRELVIK_GOLDEN_DIR) + "/" + goldenName;
    const std::string rendered = outputPath("rendered." + goldenName);
    std::string errors;
    const std::string command =
        shellQuote(std::string(TRELVIK_SAMPLES_DIR) + "/" + c.sample) + " " + shellQuote(rendered) + " " + c.view->args;
    // The two DDS samples are headers without pixels: no picture, so no thumbnail (a file
    // manager then shows the type's icon).
    if (std::string(c.view->name) == "thumbnail" && (c.sample == "tall_128x256.dds" || c.sample == "wide_256x128.dds")) {
        std::remove(rendered.c_str());
        EXPECT_EQ(runShot(command, errors), 1) << errors;
        EXPECT_NE(access(rendered.c_str(), F_OK), 0) << "a thumbnail was written";
        return;
    }
    ASSERT_EQ(runShot(command, errors), 0) << errors;

    const char* update = std::getenv("TRELVIK_UPDATE_GOLDEN");
    if (update && *update == '1') {
        ASSERT_EQ(std::system(("cp " + shellQuote(rendered) + " " + shellQuote(golden)).c_str()), 0);
        GTEST_SKIP() << "wrote " << golden;
    }
    RgbImage expected, actual;
    std::string reason;
    // Thumbnails are transparent around the model: the alpha is compared too.
    if (!readPngFile(golden, expected, reason, true))
        GTEST_SKIP() << "no reference image " << goldenName << " yet (TRELVIK_UPDATE_GOLDEN=1 makes it)";
    ASSERT_TRUE(readPngFile(rendered, actual, reason, true)) << reason;
    const ImageDifference d = compareImages(expected, actual, channelTolerance, c.view->ignore);
    ASSERT_TRUE(d.sameSize) << actual.width << "x" << actual.height << " against " << expected.width << "x"
                            << expected.height;
    const long allowed = long(double(d.pixelsCompared) * strayPixelShare);
    if (d.pixelsOver > allowed)
        writeDifferenceImage(expected, actual, channelTolerance, outputPath("difference." + goldenName));
    EXPECT_LE(d.pixelsOver, allowed) << d.pixelsOver << " pixels differ by more than " << channelTolerance
                                     << " (largest " << d.largest << "); see "
                                     << outputPath("difference." + goldenName);
}

// gtest accepts only letters, digits and '_' here and refuses duplicates. Samples that differ only
// in punctuation, such as a-b.ogf and a_b.ogf, would collide.
std::string caseName(const ::testing::TestParamInfo<GoldenCase>& info)
{
    return flatName(info.param.sample, '_') + "_" + flatName(info.param.view->name, '_');
}

INSTANTIATE_TEST_SUITE_P(Samples, Golden, ::testing::ValuesIn(goldenCases()), caseName);
// Without samples no test is generated, which gtest reports as a failure unless it is allowed
// here.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Golden);

} // namespace
