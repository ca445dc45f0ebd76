/*
 * Checks the command line parser inside the test process: argument lists go in through parse, and
 * what comes back is either a filled ShotOptions or a reason for refusing. Accepted lists are
 * compared field by field, while refused ones go through expectRefused, which also wants the
 * reason to be a single line. The paths in the lists are mere words, and nothing here creates
 * files for them. Several tests parse repeatedly into one ShotOptions, so the parser has to start
 * from the defaults on each call and not build on what the last call left.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tools/shot/shot_options.h"

namespace {

// Calls the parser as main would, with the program's name in front. The list is taken by value, so
// the caller's cases are not changed by the insertion, and an empty list becomes an argument count
// of 1.
bool parse(std::vector<const char*> args, ShotOptions& options, std::string& reason)
{
    // Must come before size() and data() are taken: inserting changes the count and may move the
    // array.
    args.insert(args.begin(), "trelvik-shot");
    return parseShotArguments(int(args.size()), args.data(), options, reason);
}

// Each argument list is refused with a one-line reason.
void expectRefused(const std::vector<std::vector<const char*>>& cases)
{
    for (const auto& args : cases) {
        // Options and reason are new for each case, so a reason left by an earlier list cannot
        // satisfy the checks for this one.
        ShotOptions o;
        std::string reason;
        // The arguments joined by spaces, to show in a failure which of the many lists it was.
        std::string line;
        for (const char* a : args)
            line += std::string(a) + " ";
        // These checks do not stop the loop, so one run shows every list that is wrongly accepted.
        EXPECT_FALSE(parse(args, o, reason)) << line;
        EXPECT_FALSE(reason.empty()) << line;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << line;
    }
}

TEST(ShotOptions, DefaultsAreTheViewersStartView)
{
    ShotOptions o;
    std::string reason;
    ASSERT_TRUE(parse({"model.ogf", "out.png"}, o, reason)) << reason;
    EXPECT_EQ(o.inputPath, "model.ogf");
    EXPECT_EQ(o.outputPath, "out.png");
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 480);
    // Draw mode 0 is the one that --mode wire selects further down; a thumbnail starts from 1
    // instead.
    EXPECT_EQ(o.drawMode, 0);
    EXPECT_EQ(o.lightMode, 0);
    EXPECT_EQ(o.background, 2);
    EXPECT_FALSE(o.noGuides);
    EXPECT_FALSE(o.overlay);
    EXPECT_EQ(o.seed, 1u);   // as trelvik-info's, so two runs draw the same
    EXPECT_EQ(o.zoom, 0.0f);
    // Zero means that no thumbnail was asked for.
    EXPECT_EQ(o.thumbnailSize, 0);
}

// Options stand before, between and after the two paths, with their values joined by '=' or as the
// next argument. The first bare word is the input and the second the output, wherever they appear.
TEST(ShotOptions, EveryOptionInEitherSpelling)
{
    ShotOptions o;
    std::string reason;
    ASSERT_TRUE(parse({"--size", "320x200", "in.3ds", "--mode=box", "--light", "2", "--background", "21",
                       "--no-guides", "--rot", "-10.5,20,30", "--zoom=-2.5", "--seed", "4294967295", "out.png",
                       "--overlay", "--screen", "1920x1080", "--tran", "1,-2.5,3e2", "--fov=90", "--aspect", "16:10"},
                      o, reason))
        << reason;
    EXPECT_EQ(o.inputPath, "in.3ds");
    EXPECT_EQ(o.outputPath, "out.png");
    EXPECT_EQ(o.width, 320);
    EXPECT_EQ(o.height, 200);
    EXPECT_EQ(o.drawMode, 2);
    EXPECT_EQ(o.lightMode, 2);
    // The highest number accepted; 22 is among the refused cases.
    EXPECT_EQ(o.background, 21);
    EXPECT_TRUE(o.noGuides);
    // The value starts with a dash and must still be read as the value of --rot, not as another
    // option.
    EXPECT_FLOAT_EQ(o.rotX, -10.5f);
    EXPECT_FLOAT_EQ(o.rotY, 20.0f);
    EXPECT_FLOAT_EQ(o.rotZ, 30.0f);
    EXPECT_FLOAT_EQ(o.zoom, -2.5f);
    // The largest 32-bit value, which would be lost in a signed int. One more is refused below.
    EXPECT_EQ(o.seed, 4294967295u);
    EXPECT_TRUE(o.overlay);
    // The screen size is kept apart from the picture size, which is still 320 x 200 above.
    EXPECT_EQ(o.screenWidth, 1920);
    EXPECT_EQ(o.screenHeight, 1080);
    EXPECT_FLOAT_EQ(o.tranX, 1.0f);
    EXPECT_FLOAT_EQ(o.tranY, -2.5f);
    // Exponents are understood: 3e2 is 300.
    EXPECT_FLOAT_EQ(o.tranZ, 300.0f);
    EXPECT_FLOAT_EQ(o.fovY, 90.0f);
    // The ratio is stored as its place in a list rather than as a number, which is why spellings
    // such as 4/3 and 1 are refused below.
    EXPECT_EQ(o.aspectIndex, 3);
}

TEST(ShotOptions, ThumbnailIsSquareSolidLitWithoutGuidesUnlessAsked)
{
    ShotOptions o;
    std::string reason;
    ASSERT_TRUE(parse({"--thumbnail", "128", "a.dds", "b.png"}, o, reason)) << reason;
    EXPECT_EQ(o.width, 128);
    EXPECT_EQ(o.height, 128);
    EXPECT_EQ(o.drawMode, 1);
    EXPECT_EQ(o.lightMode, 1);
    EXPECT_TRUE(o.noGuides);

    // Parses into the same options again: the explicit mode and light must win over the 1 and 1
    // that --thumbnail sets by itself.
    ASSERT_TRUE(parse({"--thumbnail", "64", "--mode", "wire", "--light", "0", "a.dds", "b.png"}, o, reason));
    EXPECT_EQ(o.drawMode, 0);
    EXPECT_EQ(o.lightMode, 0);
}

// A thumbnail chooses its view and leaves its background clear unless told otherwise; the
// same by hand on any shot.
TEST(ShotOptions, ViewAndTransparencyFollowTheThumbnailUnlessAsked)
{
    // A rotation puts the view back to start, since the caller has then chosen the angle, and a
    // background number switches transparency off unless --transparent is given too. A contact
    // sheet takes the thumbnail's view but is never transparent.
    const struct {
        std::vector<const char*> args;
        ShotView view;
        bool transparent;
    } cases[] = {
        {{"a", "b"}, ShotView::start, false},
        {{"a", "b", "--view", "largest", "--transparent"}, ShotView::largest, true},
        {{"--thumbnail", "64", "a", "b"}, ShotView::largest, true},
        {{"--thumbnail", "64", "--rot", "0,30,0", "a", "b"}, ShotView::start, true},
        {{"--thumbnail", "64", "--view=start", "a", "b"}, ShotView::start, true},
        {{"--thumbnail", "64", "--background", "3", "a", "b"}, ShotView::largest, false},
        {{"--thumbnail", "64", "--background", "3", "--transparent", "a", "b"}, ShotView::largest, true},
        {{"--contact-sheet", "s.png", "a"}, ShotView::largest, false},
    };
    for (const auto& c : cases) {
        ShotOptions o;
        std::string reason;
        ASSERT_TRUE(parse(c.args, o, reason)) << reason;
        EXPECT_EQ(o.view, c.view) << c.args.size();
        EXPECT_EQ(o.transparent, c.transparent) << c.args.size();
    }
    // The second list contradicts itself, as largest picks the angle that --rot would set. The
    // third asks for transparency on a sheet, which has a background.
    expectRefused({{"a", "b", "--view", "side"},
                   {"a", "b", "--view", "largest", "--rot", "1,2,3"},
                   {"--contact-sheet", "s.png", "--transparent", "a"}});
}

// The first -- is dropped, and whatever follows is a path even if it begins with a dash or holds a
// space.
TEST(ShotOptions, DoubleDashEndsOptions)
{
    ShotOptions o;
    std::string reason;
    ASSERT_TRUE(parse({"--", "--odd name.ogf", "-out.png"}, o, reason)) << reason;
    EXPECT_EQ(o.inputPath, "--odd name.ogf");
    EXPECT_EQ(o.outputPath, "-out.png");
}

TEST(ShotOptions, MalformedArgumentsAreRefusedWithAReason)
{
    // Lists that open with a and b already have both paths, so the refusal must come from what
    // follows. Several probe what a lenient number parser lets through: a leading space, trailing
    // letters, nan and inf, 1e999, which overflows to infinity, and 4294967296, one more than 32
    // bits hold.
    const std::vector<std::vector<const char*>> cases = {
        {},
        {"only.ogf"},
        {"a", "b", "c"},
        {"a", "b", "--size", "640"},
        {"a", "b", "--size", "0x480"},
        {"a", "b", "--size", "640x99999"},
        {"a", "b", "--size", "640x480x3"},
        {"a", "b", "--size", " 64x48"},
        {"a", "b", "--mode", "points"},
        {"a", "b", "--light", "3"},
        {"a", "b", "--light", "1.0"},
        {"a", "b", "--background", "22"},
        {"a", "b", "--background", "-1"},
        {"a", "b", "--rot", "1,2"},
        {"a", "b", "--rot", "1,2,x"},
        {"a", "b", "--rot", "nan,0,0"},
        {"a", "b", "--zoom", "inf"},
        {"a", "b", "--zoom", "1e999"},
        {"a", "b", "--seed", "-1"},
        {"a", "b", "--seed", "4294967296"},
        {"a", "b", "--thumbnail", "0"},
        {"a", "b", "--thumbnail", "128", "--size", "64x64"},
        {"a", "b", "--thumbnail", "128", "--zoom", "1"},
        {"a", "b", "--overlay=1"},
        {"a", "b", "--zoom"},
        {"a", "b", "--tran", "1,2"},
        {"a", "b", "--tran", "1,2,inf"},
        {"a", "b", "--fov", "0"},
        {"a", "b", "--fov", "180"},
        {"a", "b", "--fov", "nan"},
        {"a", "b", "--aspect", "4/3"},
        {"a", "b", "--aspect", "1"},
        {"a", "b", "--thumbnail", "128", "--tran", "1,0,0"},
        {"a", "b", "--frobnicate"},
        {"a", "b", "--frame", "nan"},
        {"a", "b", "--frame", "2x"},
        {"a", "b", "--frame"},
        {"a", "b", "---overlay"},
        {"a", "b", "--help=yes"},
        {"--out-dir=", "a"},
        {"", "b"},
    };
    expectRefused(cases);
}

} // namespace

namespace {

TEST(ShotOptions, APoseOnlyWhenAskedFor)
{
    ShotOptions o;
    std::string reason;
    ASSERT_TRUE(parse({"a", "b"}, o, reason)) << reason;
    EXPECT_FALSE(o.posing());
    // The motion's name contains a space and arrives as one argument.
    ASSERT_TRUE(parse({"a", "b", "--motion", "walk fwd", "--frame=12.5", "--skeleton"}, o, reason)) << reason;
    EXPECT_EQ(o.motion, "walk fwd");
    EXPECT_TRUE(o.frameGiven);
    // Compared exactly, because 12.5 and -3 have exact binary forms.
    EXPECT_EQ(o.frame, 12.5f);
    EXPECT_TRUE(o.skeleton);
    // A frame without a motion is enough to ask for a pose, and a negative frame is accepted.
    ASSERT_TRUE(parse({"--contact-sheet", "s.png", "a", "--frame", "-3"}, o, reason)) << reason;
    EXPECT_TRUE(o.posing());
    // The earlier parse set walk fwd in this same object, so an empty name shows that the parser
    // cleared it.
    EXPECT_EQ(o.motion, "");
    EXPECT_EQ(o.frame, -3.0f);
    ASSERT_TRUE(parse({"--thumbnail", "64", "a", "b"}, o, reason)) << reason;
    EXPECT_FALSE(o.posing());   // thumbnails stay in the bind pose
}

TEST(ShotOptions, ManyInputsGoToAnOutputFolderOrAContactSheet)
{
    ShotOptions o;
    std::string reason;
    ASSERT_TRUE(parse({"--out-dir", "pics", "a.ogf", "models", "-", "-j", "3", "--ext", "ogf,.MSH"}, o, reason)) << reason;
    // A lone dash counts as an input here, in its place among the files and folders.
    EXPECT_EQ(o.inputs, (std::vector<std::string>{"a.ogf", "models", "-"}));
    EXPECT_EQ(o.outDir, "pics");
    EXPECT_EQ(o.jobs, 3u);
    // Extensions are brought to one form, without the dot and in lower case: .MSH becomes msh.
    EXPECT_EQ(o.extensions, (std::vector<std::string>{"ogf", "msh"}));
    EXPECT_EQ(o.thumbnailSize, 0);
    // With an output folder the paths go to inputs, and the fields for a single shot stay empty.
    EXPECT_TRUE(o.inputPath.empty());

    // A contact sheet is made of thumbnails of the cell size.
    ASSERT_TRUE(parse({"--contact-sheet=sheet.png", "--cell", "64", "--columns", "5", "a.ogf"}, o, reason)) << reason;
    EXPECT_EQ(o.contactSheet, "sheet.png");
    // The cell size takes the thumbnail size's role and sets the picture's width, so the thumbnail
    // defaults checked below apply too.
    EXPECT_EQ(o.thumbnailSize, 64);
    EXPECT_EQ(o.width, 64);
    EXPECT_EQ(o.columns, 5);
    EXPECT_EQ(o.drawMode, 1);
    EXPECT_TRUE(o.textured);
    EXPECT_TRUE(o.noGuides);

    ASSERT_TRUE(parse({"--texture-dir", "t1", "a", "b", "--texture-dir=t2", "--no-textures"}, o, reason)) << reason;
    // The option may be repeated, and the folders keep the order in which they were given.
    EXPECT_EQ(o.textureDirs, (std::vector<std::string>{"t1", "t2"}));
    EXPECT_FALSE(o.textured);
    ASSERT_TRUE(parse({"--version"}, o, reason));
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The version text is handed back in the options, and the call succeeds without any path.
    EXPECT_EQ(o.exitText.rfind("trelvik-shot ", 0), 0u);
}

TEST(ShotOptions, ContradictoryBatchOptionsAreRefused)
{
    // Either two options exclude each other, or one lacks what it works on, like --cell without a
    // sheet; the rest are values out of range and empty paths.
    const std::vector<std::vector<const char*>> cases = {
        {"--out-dir", "d"},
        {"--out-dir", "d", "--contact-sheet", "s.png", "a"},
        {"--contact-sheet", "s.png", "--thumbnail", "64", "a"},
        {"--contact-sheet", "s.png", "--zoom", "2", "a"},
        {"--contact-sheet", "s.png", "--cell", "15", "a"},
        {"--contact-sheet", "s.png", "--columns", "0", "a"},
        {"--cell", "64", "a", "b"},
        {"--out-dir", "d", "-j", "0", "a"},
        {"--out-dir", "d", "", "a"},
        {"a", "b", "--textured", "--no-textures"},
        {"a", "b", "--texture-dir="},
    };
    expectRefused(cases);
}

} // namespace
