#include "tools/shot/shot_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tools/common/batch.h"
#include "tools/common/cli.h"
#include "trelvik_version.h"

const char* const shotUsage =
    "usage: trelvik-shot FILE OUT.png [options]\n"
    "       trelvik-shot --out-dir DIR [options] PATH...\n"
    "       trelvik-shot --contact-sheet OUT.png [--columns N] [--cell SIZE] [options] PATH...\n"
    "options: [--size WxH] [--mode wire|solid|box] [--light 0|1|2] [--background N] [--no-guides]\n"
    "         [--rot X,Y,Z] [--zoom Z] [--seed N] [--overlay] [--screen WxH] [--thumbnail SIZE]\n"
    "         [--textured | --no-textures] [--texture-dir DIR]... [-j N] [--ext LIST] [--no-progress]\n";

namespace {

bool parseInteger(const std::string& text, long low, long high, long& out)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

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

// Every value as CLI11 hands it over, checked afterwards with the tool's own wording.
struct RawArguments {
    std::vector<std::string> paths;
    std::string size, screen, mode, light, background, rot, zoom, seed, thumbnail, columns, cell, jobs, ext;
    int noGuides = 0, overlay = 0, textured = 0, noTextures = 0, noProgress = 0;
};

void describe(CLI::App& app, RawArguments& raw, ShotOptions& options)
{
    setToolUsage(app, shotUsage);
    app.set_version_flag("--version", std::string("trelvik-shot ") + TRELVIK_VERSION);
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("PATH", raw.paths, "FILE OUT.png, or the inputs of --out-dir and --contact-sheet")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--size", raw.size, "Image size (default 640x480)")->type_name("WxH");
    app.add_option("--mode", raw.mode, "Draw mode (default wire)")->type_name("wire|solid|box");
    app.add_option("--light", raw.light, "Light direction in solid mode, wire colour in wire mode")->type_name("0|1|2");
    app.add_option("--background", raw.background, "Background colour 0..21 (default 2)")->type_name("N");
    app.add_flag("--no-guides", raw.noGuides, "No grid and axes");
    app.add_option("--rot", raw.rot, "Model rotation in degrees")->type_name("X,Y,Z");
    app.add_option("--zoom", raw.zoom, "The viewer's zoom")->type_name("Z");
    app.add_option("--seed", raw.seed, "Seed of the material colours (default: the clock)")->type_name("N");
    app.add_flag("--overlay", raw.overlay, "The status lines");
    app.add_option("--screen", raw.screen, "The screen the viewer's aspect correction assumes")->type_name("WxH");
    app.add_option("--thumbnail", raw.thumbnail, "A framed square thumbnail: solid, lit, no guides")->type_name("SIZE");
    app.add_flag("--textured", raw.textured, "Draw the textures found (default with --thumbnail)");
    app.add_flag("--no-textures", raw.noTextures, "Draw no textures");
    app.add_option("--texture-dir", options.textureDirs, "Another folder to look for textures in (repeatable)")
        ->type_name("DIR")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--out-dir", options.outDir, "One PNG per input, at DIR/relative-path.png")->type_name("DIR");
    app.add_option("--contact-sheet", options.contactSheet, "One grid of labelled thumbnails of every input")
        ->type_name("OUT.png");
    app.add_option("--columns", raw.columns, "Cells a row of the contact sheet (default 8)")->type_name("N");
    app.add_option("--cell", raw.cell, "A contact sheet cell's picture size (default 128)")->type_name("SIZE");
    app.add_option("-j,--jobs", raw.jobs, "Inputs loaded side by side (default: every core)")->type_name("N");
    app.add_option("--ext", raw.ext, "A folder walk keeps only these extensions")->type_name("LIST");
    app.add_flag("--no-progress", raw.noProgress, "No progress bar on a terminal");
    for (CLI::Option* option : app.get_options())
        if (option->get_expected_min() == 0 && option->get_name() != "--help")
            option->disable_flag_override();
}

bool fail(std::string& reason, const std::string& text)
{
    reason = text;
    return false;
}

bool checkValues(const RawArguments& raw, ShotOptions& options, std::string& reason)
{
    long number = 0;
    if (!raw.size.empty() && !parseSize(raw.size, options.width, options.height))
        return fail(reason, "--size wants WxH with each side 1.." + std::to_string(maxShotSide) + ", not '" + raw.size + "'");
    if (!raw.screen.empty() && !parseSize(raw.screen, options.screenWidth, options.screenHeight))
        return fail(reason, "--screen wants WxH in pixels, not '" + raw.screen + "'");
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
        if (!parseInteger(raw.background, 0, 21, number))
            return fail(reason, "--background wants 0..21, not '" + raw.background + "'");
        options.background = int8_t(number);
    }
    if (!raw.rot.empty() && !parseTriple(raw.rot, options.rotX, options.rotY, options.rotZ))
        return fail(reason, "--rot wants three degrees X,Y,Z, not '" + raw.rot + "'");
    if (!raw.zoom.empty() && !parseFloat(raw.zoom, options.zoom))
        return fail(reason, "--zoom wants a number, not '" + raw.zoom + "'");
    if (!raw.seed.empty()) {
        if (!parseInteger(raw.seed, 0, 4294967295L, number))
            return fail(reason, "--seed wants 0..4294967295, not '" + raw.seed + "'");
        options.seed = uint32_t(number);
        options.seedGiven = true;
    }
    if (!raw.thumbnail.empty()) {
        if (!parseInteger(raw.thumbnail, 1, maxShotSide, number))
            return fail(reason, "--thumbnail wants a size of 1.." + std::to_string(maxShotSide) + ", not '" + raw.thumbnail + "'");
        options.thumbnailSize = int(number);
    }
    if (!raw.columns.empty()) {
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
        if (!parseInteger(raw.jobs, 1, 256, number))
            return fail(reason, "--jobs wants 1..256, not '" + raw.jobs + "'");
        options.jobs = unsigned(number);
    }
    for (const std::string& folder : options.textureDirs)
        if (folder.empty())
            return fail(reason, "--texture-dir wants a folder");
    return true;
}

} // namespace

bool parseShotArguments(int argc, const char* const* argv, ShotOptions& options, std::string& reason)
{
    options = ShotOptions{};
    RawArguments raw;
    CLI::App app{"One frame of the viewer drawn without a display server and written as PNG.", "trelvik-shot"};
    describe(app, raw, options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        options.showHelp = true;
        return true;
    } catch (const CLI::CallForVersion&) {
        options.showVersion = true;
        return true;
    } catch (const CLI::ParseError& error) {
        return fail(reason, parseErrorReason(error));
    }
    if (!checkValues(raw, options, reason))
        return false;
    if (raw.textured && raw.noTextures)
        return fail(reason, "--textured cannot be combined with --no-textures");
    options.noGuides = raw.noGuides > 0;
    options.overlay = raw.overlay > 0;
    options.textured = raw.textured > 0;
    options.progress = raw.noProgress == 0;
    options.extensions = parseExtensionList(raw.ext);
    const bool sizeGiven = !raw.size.empty(), zoomGiven = !raw.zoom.empty();

    if (!options.outDir.empty() && !options.contactSheet.empty())
        return fail(reason, "--out-dir cannot be combined with --contact-sheet");
    if ((!raw.columns.empty() || !raw.cell.empty()) && options.contactSheet.empty())
        return fail(reason, std::string(raw.cell.empty() ? "--columns" : "--cell") + " needs --contact-sheet");
    if (options.batch()) {
        if (raw.paths.empty())
            return fail(reason, "no model file given");
        options.inputs = raw.paths;
    } else {
        if (raw.paths.size() < 2)
            return fail(reason, raw.paths.empty() ? "no model file given" : "no output file given");
        if (raw.paths.size() > 2)
            return fail(reason, "unexpected argument '" + raw.paths[2] + "'");
        options.inputPath = raw.paths[0];
        options.outputPath = raw.paths[1];
        if (options.inputPath.empty() || options.outputPath.empty())
            return fail(reason, "empty file name");
    }
    for (const std::string& path : options.inputs)
        if (path.empty())
            return fail(reason, "empty file name");

    if (!options.contactSheet.empty()) {
        if (sizeGiven || zoomGiven || options.thumbnailSize > 0)
            return fail(reason, std::string(sizeGiven ? "--size" : zoomGiven ? "--zoom" : "--thumbnail") +
                                    " cannot be combined with --contact-sheet (--cell sets the size)");
        options.thumbnailSize = options.cellSize;
    }
    if (options.thumbnailSize > 0) {
        // The thumbnail places the camera and sizes the image itself.
        if (sizeGiven || zoomGiven)
            return fail(reason, std::string(sizeGiven ? "--size" : "--zoom") + " cannot be combined with --thumbnail");
        options.width = options.height = options.thumbnailSize;
        if (raw.mode.empty())
            options.drawMode = 1;
        if (raw.light.empty())
            options.lightMode = 1;
        if (!raw.noGuides)
            options.noGuides = true;
        if (!raw.textured && !raw.noTextures)
            options.textured = true;
        // Turned the way that shows most of the model, unless a turn is asked for; on no
        // background (a file manager lays it on its own), unless a colour is asked for. A
        // contact sheet's cells lie on the sheet's background.
        if (raw.rot.empty())
            options.view = ShotView::largest;
        if (raw.background.empty() && options.contactSheet.empty())
            options.transparent = true;
    }
    return true;
}

std::string shotHelp()
{
    ShotOptions options;
    RawArguments raw;
    CLI::App app{"One frame of the viewer drawn without a display server and written as PNG.", "trelvik-shot"};
    describe(app, raw, options);
    return app.help();
}
