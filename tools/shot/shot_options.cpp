/*
 * Turns the command line into a filled ShotOptions, or into a one-line reason why it is refused.
 * Values pass through two stages: describe ties each option to a text or flag that the parse
 * fills, then checkValues converts the texts and checks their ranges. parseShotArguments drives
 * both and afterwards settles what needs several options at once: contradictions, the number of
 * paths, and the defaults that a thumbnail or contact sheet changes. The raw texts are kept until
 * the end, because only they tell an option that was given from one left at its default.
 */
#include "tools/shot/shot_options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/view_state.h"
#include "tools/common/batch.h"
#include "tools/common/cli.h"
#include "trelvik_version.h"

namespace {

// The whole text has to be one decimal number within low..high, both ends included. `out` is
// written only on success, so a refused value leaves the caller's number as it was.
bool parseInteger(const std::string& text, long low, long high, long& out)
{
    // strtol skips leading blanks, so " 5" would pass without this test.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    // strtol sets errno on overflow but never clears it; an old error left here would refuse a
    // good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // `end` stops at the first character not used: "12px" leaves it on 'p', and a lone "-" leaves
    // it at the start, so both are refused.
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

// The same contract as parseInteger, for a float. strtof also reads "inf" and "nan" without an
// error, so the isfinite test is what keeps them out of the camera and pose values.
bool parseFloat(const std::string& text, float& out)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

// Splits at the first 'x': "640x480" gives "640" and "480". In "640x480x2" the second part is
// "480x2", which parseInteger refuses. Both sides are parsed before either is stored, so a bad
// height does not leave a new width behind.
bool parseSize(const std::string& text, int& width, int& height)
{
    const size_t x = text.find('x');
    long w = 0, h = 0;
    if (x == std::string::npos || !parseInteger(text.substr(0, x), 1, maxShotSide, w) ||
        !parseInteger(text.substr(x + 1), 1, maxShotSide, h))
        return false;
    width = int(w);
    height = int(h);
    return true;
}

// For "1,2,3" the commas are at 1 and 3, so the middle part is the substring from 2 of length 3 -
// 1 - 1 = 1. A fourth number ends up in the last part, "3,4", and fails there. The parts are
// stored one by one: when a later one is bad the earlier ones are already written, so the caller
// has to give up on false.
bool parseTriple(const std::string& text, float& a, float& b, float& c)
{
    const size_t first = text.find(',');
    if (first == std::string::npos)
        return false;
    const size_t second = text.find(',', first + 1);
    if (second == std::string::npos)
        return false;
    return parseFloat(text.substr(0, first), a) && parseFloat(text.substr(first + 1, second - first - 1), b) &&
           parseFloat(text.substr(second + 1), c);
}

// Every value as the command line hands it over, checked afterwards with the tool's own wording.
struct RawArguments {
    std::vector<std::string> paths;
    // Empty means the option was not given; checkValues then leaves the default of ShotOptions
    // alone.
    std::string size, screen, mode, light, background, rot, zoom, tran, fov, aspect, seed, thumbnail, columns, cell, jobs,
        ext, view, motion, frame;
    bool skeleton = false;
    bool noGuides = false, overlay = false, textured = false, noTextures = false, quiet = false, noProgress = false,
         transparent = false;
};

// Runs before the parse, which fills `raw` and `options` later through what is handed over here,
// so both have to outlive the parse. Most values go to `raw` for checking; the texture folders,
// the output folder and the contact sheet's name go straight into `options`.
void describe(CommandLine& line, RawArguments& raw, ShotOptions& options)
{
    line.operands(raw.paths, "FILE is the model (- for model bytes on standard input), OUT the PNG written (- for "
                             "standard output). With --out-dir or --contact-sheet, each PATH is "
                             "a model file, a folder (walked recursively, keeping the files whose first bytes are a "
                             "model's) or - for standard input: model bytes, or else a list of paths, one a line.");
    line.option("--size", argument::size(), raw.size, "Image size (default 640x480)");
    line.option("--mode", argument::oneOf("MODE", {"wire", "solid", "box"}), raw.mode, "Draw mode: wire (the default), solid or box");
    line.option("--light", argument::oneOf("N", {"0", "1", "2"}), raw.light,
                "Light direction in solid mode, wire colour in wire mode: 0 (the default), 1 or 2");
    // The same 0..21 that checkValues accepts; the two ranges have to change together.
    std::vector<std::string> backgrounds;
    for (int i = 0; i <= 21; ++i)
        backgrounds.push_back(std::to_string(i));
    line.option("--background", argument::oneOf("N", backgrounds), raw.background, "Background colour 0..21 (default 2)");
    line.flag("--no-guides", raw.noGuides, "No grid and axes");
    line.option("--rot", argument::angles(), raw.rot, "Model rotation in degrees");
    line.option("--view", argument::oneOf("MODE", {"start", "largest"}), raw.view,
                "The model's turn: start, the viewer's start view turned by --rot (the default), or largest, the "
                "one of a few views that shows most of the model (the default with --thumbnail)");
    line.flag("--transparent", raw.transparent,
              "Leave the background transparent: an RGBA PNG (the default with --thumbnail unless --background is "
              "given)");
    line.option("--zoom", argument::number(), raw.zoom, "The viewer's zoom");
    line.option("--tran", argument::point(), raw.tran, "The viewer's model translation");
    line.option("--fov", argument::number(), raw.fov, "Vertical field of view in degrees, above 0 and below 180 (default 67.5)");
    line.option("--aspect", argument::oneOf("RATIO", std::vector<std::string>(aspectNames, aspectNames + 6)), raw.aspect,
                "The display aspect the viewer's correction assumes: 5:4, 4:3 (the default), 3:2, 16:10, 5:3 or 16:9");
    line.option("--seed", argument::count(), raw.seed, "Seed of the material colours (default 1)");
    line.flag("--overlay", raw.overlay, "The status lines");
    line.option("--screen", argument::size(), raw.screen, "The screen the viewer's aspect correction assumes");
    line.option("--thumbnail", argument::side(), raw.thumbnail, "A framed square thumbnail: solid, lit, no guides");
    line.flag("--textured", raw.textured, "Draw the textures found (default with --thumbnail)");
    line.flag("--no-textures", raw.noTextures, "Draw no textures");
    line.repeatable("--texture-dir", argument::folder(), options.textureDirs, "Another folder to look for textures in");
    line.option("--motion", Argument{"NAME|INDEX", ArgumentKind::text, {}}, raw.motion,
                "Draw the model posed by this motion (its name, or its number from 1) instead of the bind pose");
    line.option("--frame", argument::number(), raw.frame,
                "The motion's frame to draw (default its first; the first motion without --motion)");
    line.flag("--skeleton", raw.skeleton, "Draw the bones over the model");
    line.option("--out-dir", argument::folder(), options.outDir, "One PNG per input, at DIR/relative-path.png");
    line.option("--contact-sheet", argument::picture(), options.contactSheet,
                "One grid of labelled thumbnails of every input, written to FILE");
    line.option("--columns", argument::count(), raw.columns, "Cells a row of the contact sheet (default 8)");
    line.option("--cell", argument::side(), raw.cell, "A contact sheet cell's picture size (default 128)");
    line.option("-j,--jobs", argument::count(), raw.jobs, "Inputs loaded side by side (default: every core)");
    line.option("--ext", argument::extensions(), raw.ext, "A folder walk keeps only these extensions (ogf,object,...)");
    line.quietAndProgress(raw.quiet, raw.noProgress);
}

// Lets a check store its message and refuse in one return statement.
bool fail(std::string& reason, const std::string& text)
{
    reason = text;
    return false;
}

// Converts each text that is not empty and stops at the first bad one, so `options` may be partly
// filled when this returns false. Rules that tie several options together are mostly left to
// parseShotArguments.
bool checkValues(const RawArguments& raw, ShotOptions& options, std::string& reason)
{
    long number = 0;
    if (!raw.size.empty() && !parseSize(raw.size, options.width, options.height))
        return fail(reason, "--size wants WxH with each side 1.." + std::to_string(maxShotSide) + ", not '" + raw.size + "'");
    if (!raw.screen.empty() && !parseSize(raw.screen, options.screenWidth, options.screenHeight))
        return fail(reason, "--screen wants WxH in pixels, not '" + raw.screen + "'");
    // The numbers matter elsewhere: renderInput skips building edges for every mode but 0, and
    // loads texture details only for 1. A new word has to be added both here and in describe.
    if (!raw.mode.empty()) {
        if (raw.mode == "wire")
            options.drawMode = 0;
        else if (raw.mode == "solid")
            options.drawMode = 1;
        else if (raw.mode == "box")
            options.drawMode = 2;
        else
            return fail(reason, "--mode wants wire, solid or box, not '" + raw.mode + "'");
    }
    if (!raw.light.empty()) {
        if (!parseInteger(raw.light, 0, 2, number))
            return fail(reason, "--light wants 0, 1 or 2, not '" + raw.light + "'");
        options.lightMode = uint8_t(number);
    }
    if (!raw.background.empty()) {
        // The result is used as a plain index into backgroundColors by runContactSheet, so the
        // range has to be enforced here.
        if (!parseInteger(raw.background, 0, 21, number))
            return fail(reason, "--background wants 0..21, not '" + raw.background + "'");
        options.background = int8_t(number);
    }
    if (!raw.rot.empty() && !parseTriple(raw.rot, options.rotX, options.rotY, options.rotZ))
        return fail(reason, "--rot wants three degrees X,Y,Z, not '" + raw.rot + "'");
    if (!raw.view.empty()) {
        if (raw.view == "start")
            options.view = ShotView::start;
        else if (raw.view == "largest")
            options.view = ShotView::largest;
        else
            return fail(reason, "--view wants start or largest, not '" + raw.view + "'");
        // Only --view largest clashes with --rot; --view start is the view that --rot turns.
        if (options.view == ShotView::largest && !raw.rot.empty())
            return fail(reason, "--rot cannot be combined with --view largest, which chooses the turn itself");
    }
    if (!raw.zoom.empty() && !parseFloat(raw.zoom, options.zoom))
        return fail(reason, "--zoom wants a number, not '" + raw.zoom + "'");
    if (!raw.tran.empty() && !parseTriple(raw.tran, options.tranX, options.tranY, options.tranZ))
        return fail(reason, "--tran wants three numbers X,Y,Z, not '" + raw.tran + "'");
    // Zero is refused because fovY 0 already stands for the viewer's start field of view.
    if (!raw.fov.empty() && (!parseFloat(raw.fov, options.fovY) || !(options.fovY > 0) || !(options.fovY < 180)))
        return fail(reason, "--fov wants degrees above 0 and below 180, not '" + raw.fov + "'");
    if (!raw.aspect.empty()) {
        const auto named = std::find(aspectNames, aspectNames + 6, raw.aspect);
        if (named == aspectNames + 6)
            return fail(reason, "--aspect wants 5:4, 4:3, 3:2, 16:10, 5:3 or 16:9, not '" + raw.aspect + "'");
        // The position of the name becomes the index, so aspectNames has to keep the same order as
        // aspectFactors.
        options.aspectIndex = int8_t(named - aspectNames);
    }
    if (!raw.seed.empty()) {
        if (!parseInteger(raw.seed, 0, 4294967295L, number))
            return fail(reason, "--seed wants 0..4294967295, not '" + raw.seed + "'");
        options.seed = uint32_t(number);
    }
    if (!raw.thumbnail.empty()) {
        if (!parseInteger(raw.thumbnail, 1, maxShotSide, number))
            return fail(reason, "--thumbnail wants a size of 1.." + std::to_string(maxShotSide) + ", not '" + raw.thumbnail + "'");
        options.thumbnailSize = int(number);
    }
    if (!raw.columns.empty()) {
        // At least 1, since runContactSheet divides by the column count to get its rows.
        if (!parseInteger(raw.columns, 1, 256, number))
            return fail(reason, "--columns wants 1..256, not '" + raw.columns + "'");
        options.columns = int(number);
    }
    if (!raw.cell.empty()) {
        if (!parseInteger(raw.cell, 16, 1024, number))
            return fail(reason, "--cell wants a size of 16..1024, not '" + raw.cell + "'");
        options.cellSize = int(number);
    }
    if (!raw.jobs.empty()) {
        // Zero is refused because `jobs` 0 already means every core; leaving the option out asks
        // for that.
        if (!parseInteger(raw.jobs, 1, 1024, number))
            return fail(reason, "--jobs wants 1..1024, not '" + raw.jobs + "'");
        options.jobs = unsigned(number);
    }
    if (!raw.frame.empty()) {
        if (!parseFloat(raw.frame, options.frame))
            return fail(reason, "--frame wants a frame number, not '" + raw.frame + "'");
        // Frame 0 is both the default and a frame one can ask for, so the number alone cannot tell
        // whether a pose is wanted; posing() reads this flag.
        options.frameGiven = true;
    }
    options.motion = raw.motion;
    options.skeleton = raw.skeleton;
    // These folders bypassed `raw`, so this is where they are checked.
    for (const std::string& folder : options.textureDirs)
        if (folder.empty())
            return fail(reason, "--texture-dir wants a folder");
    return true;
}

} // namespace

const char* const shotSummary = "One frame of the viewer drawn without a display server and written as PNG.";
const std::vector<std::string> shotSynopsis = {
    "[OPTION]... FILE OUT",
    "--out-dir DIR [OPTION]... PATH...",
    "--contact-sheet FILE [OPTION]... PATH...",
};

// Returns true in two cases: a job to run, or a text to print in `exitText`, which the caller has
// to look at first because no paths are set then.
bool parseShotArguments(int argc, const char* const* argv, ShotOptions& options, std::string& reason)
{
    // Has to come before the parse, which writes some options directly into this struct; a later
    // reset would wipe them.
    options = ShotOptions{};
    RawArguments raw;
    CommandLine line("trelvik-shot", shotSummary, shotSynopsis);
    describe(line, raw, options);
    switch (line.parse(argc, argv, reason)) {
    case ParseOutcome::exit:
        // For this outcome `reason` carries the text to print, not an error, so it is moved over
        // and cleared.
        options.exitText = reason;
        reason.clear();
        return true;
    case ParseOutcome::failed:
        return false;
    case ParseOutcome::run:
        break;
    }
    // Comes before the checks below, which read converted values such as thumbnailSize and
    // cellSize.
    if (!checkValues(raw, options, reason))
        return false;
    if (raw.textured && raw.noTextures)
        return fail(reason, "--textured cannot be combined with --no-textures");
    options.noGuides = raw.noGuides;
    options.overlay = raw.overlay;
    options.textured = raw.textured;
    options.transparent = raw.transparent;
    options.quiet = raw.quiet;
    // --quiet turns the progress off as well.
    options.progress = !raw.noProgress && !raw.quiet;
    options.extensions = parseExtensionList(raw.ext);
    // Asks the raw texts, because a width of 640 could be the default or the user's own.
    const bool sizeGiven = !raw.size.empty(), zoomGiven = !raw.zoom.empty() || !raw.tran.empty();
    // Names the option for the messages below; it means something only when zoomGiven is true.
    const char* const placing = !raw.zoom.empty() ? "--zoom" : "--tran";

    if (!options.outDir.empty() && !options.contactSheet.empty())
        return fail(reason, "--out-dir cannot be combined with --contact-sheet");
    if ((!raw.columns.empty() || !raw.cell.empty()) && options.contactSheet.empty())
        return fail(reason, std::string(raw.cell.empty() ? "--columns" : "--cell") + " needs --contact-sheet");
    if (options.batch()) {
        if (raw.paths.empty())
            return fail(reason, "no model file given");
        options.inputs = raw.paths;
    } else {
        // A single shot takes exactly two paths, the model and then the PNG. With three or more,
        // the first surplus one is named.
        if (raw.paths.size() < 2)
            return fail(reason, raw.paths.empty() ? "no model file given" : "no output file given");
        if (raw.paths.size() > 2)
            return fail(reason, "unexpected argument '" + raw.paths[2] + "'");
        options.inputPath = raw.paths[0];
        options.outputPath = raw.paths[1];
        if (options.inputPath.empty() || options.outputPath.empty())
            return fail(reason, "empty file name");
    }
    // `inputs` is filled only for a batch, so a single shot passes straight through; its two names
    // were checked above.
    for (const std::string& path : options.inputs)
        if (path.empty())
            return fail(reason, "empty file name");

    if (!options.contactSheet.empty()) {
        // runContactSheet copies three bytes a pixel out of each cell, so a cell has to stay RGB.
        if (raw.transparent)
            return fail(reason, "--transparent cannot be combined with --contact-sheet, whose cells lie on its background");
        if (sizeGiven || zoomGiven || options.thumbnailSize > 0)
            return fail(reason, std::string(sizeGiven ? "--size" : zoomGiven ? placing : "--thumbnail") +
                                    " cannot be combined with --contact-sheet (--cell sets the size)");
        // Makes every cell a thumbnail: with --cell 64 the block below sets a 64x64 picture and
        // the thumbnail defaults. This has to stay ahead of that block, and a --thumbnail of the
        // user's own was refused above because it would be overwritten here.
        options.thumbnailSize = options.cellSize;
    }
    if (options.thumbnailSize > 0) {
        // The thumbnail places the camera and sizes the image itself.
        if (sizeGiven || zoomGiven)
            return fail(reason, std::string(sizeGiven ? "--size" : placing) + " cannot be combined with --thumbnail");
        options.width = options.height = options.thumbnailSize;
        // The defaults below give way to what was typed. The raw text decides, since drawMode 0 is
        // also the untouched default: --thumbnail 128 --mode wire stays wire, while --thumbnail
        // 128 alone becomes solid.
        if (raw.mode.empty())
            options.drawMode = 1;
        if (raw.light.empty())
            options.lightMode = 1;
        if (!raw.noGuides)
            options.noGuides = true;
        // The one place where --no-textures changes the result: it holds back this default.
        if (!raw.textured && !raw.noTextures)
            options.textured = true;
        // Turned the way that shows most of the model, unless a turn is asked for; on no
        // background (a file manager lays it on its own), unless a colour is asked for. A
        // contact sheet's cells lie on the sheet's background.
        if (raw.rot.empty() && raw.view.empty())
            options.view = ShotView::largest;
        if (raw.background.empty() && options.contactSheet.empty())
            options.transparent = true;
    }
    return true;
}
