#include "tools/shot/shot_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

const char* const shotUsage =
    "usage: trelvik-shot FILE OUT.png [--size WxH] [--mode wire|solid|box] [--light 0|1|2]\n"
    "                    [--background N] [--no-guides] [--rot X,Y,Z] [--zoom Z] [--seed N]\n"
    "                    [--overlay] [--screen WxH] [--thumbnail SIZE]\n"
    "                    [--textured | --no-textures] [--texture-dir DIR]...\n";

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

bool takesValue(const std::string& name)
{
    static const char* const names[] = {"--size", "--mode", "--light", "--background", "--rot",
                                        "--zoom", "--seed", "--thumbnail", "--screen", "--texture-dir"};
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

} // namespace

bool parseShotArguments(int argc, const char* const* argv, ShotOptions& options, std::string& reason)
{
    options = ShotOptions{};
    bool sizeGiven = false, zoomGiven = false, modeGiven = false, lightGiven = false, guidesGiven = false;
    bool texturesGiven = false;
    int positional = 0;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-' ) {
            if (positional == 0)
                options.inputPath = arg;
            else if (positional == 1)
                options.outputPath = arg;
            else {
                reason = "unexpected argument '" + arg + "'";
                return false;
            }
            ++positional;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            options.showHelp = true;
            return true;
        }
        std::string name = arg, value;
        const size_t equals = arg.find('=');
        const bool inlineValue = equals != std::string::npos;
        if (inlineValue) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        if (takesValue(name)) {
            if (!inlineValue) {
                if (i + 1 >= argc) {
                    reason = name + " needs a value";
                    return false;
                }
                value = argv[++i];
            }
        } else if (inlineValue) {
            reason = name + " takes no value";
            return false;
        }

        long number = 0;
        if (name == "--size") {
            if (!parseSize(value, options.width, options.height)) {
                reason = "--size wants WxH with each side 1.." + std::to_string(maxShotSide) + ", not '" + value + "'";
                return false;
            }
            sizeGiven = true;
        } else if (name == "--screen") {
            if (!parseSize(value, options.screenWidth, options.screenHeight)) {
                reason = "--screen wants WxH in pixels, not '" + value + "'";
                return false;
            }
        } else if (name == "--mode") {
            if (value == "wire")
                options.drawMode = 0;
            else if (value == "solid")
                options.drawMode = 1;
            else if (value == "box")
                options.drawMode = 2;
            else {
                reason = "--mode wants wire, solid or box, not '" + value + "'";
                return false;
            }
            modeGiven = true;
        } else if (name == "--light") {
            if (!parseInteger(value, 0, 2, number)) {
                reason = "--light wants 0, 1 or 2, not '" + value + "'";
                return false;
            }
            options.lightMode = uint8_t(number);
            lightGiven = true;
        } else if (name == "--background") {
            if (!parseInteger(value, 0, 21, number)) {
                reason = "--background wants 0..21, not '" + value + "'";
                return false;
            }
            options.background = int8_t(number);
        } else if (name == "--rot") {
            if (!parseTriple(value, options.rotX, options.rotY, options.rotZ)) {
                reason = "--rot wants three degrees X,Y,Z, not '" + value + "'";
                return false;
            }
        } else if (name == "--zoom") {
            if (!parseFloat(value, options.zoom)) {
                reason = "--zoom wants a number, not '" + value + "'";
                return false;
            }
            zoomGiven = true;
        } else if (name == "--seed") {
            if (!parseInteger(value, 0, 4294967295L, number)) {
                reason = "--seed wants 0..4294967295, not '" + value + "'";
                return false;
            }
            options.seed = uint32_t(number);
            options.seedGiven = true;
        } else if (name == "--thumbnail") {
            if (!parseInteger(value, 1, maxShotSide, number)) {
                reason = "--thumbnail wants a size of 1.." + std::to_string(maxShotSide) + ", not '" + value + "'";
                return false;
            }
            options.thumbnailSize = int(number);
        } else if (name == "--no-guides") {
            options.noGuides = true;
            guidesGiven = true;
        } else if (name == "--overlay") {
            options.overlay = true;
        } else if (name == "--textured" || name == "--no-textures") {
            if (texturesGiven && options.textured != (name == "--textured")) {
                reason = "--textured cannot be combined with --no-textures";
                return false;
            }
            options.textured = name == "--textured";
            texturesGiven = true;
        } else if (name == "--texture-dir") {
            if (value.empty()) {
                reason = "--texture-dir wants a folder";
                return false;
            }
            options.textureDirs.push_back(value);
        } else {
            reason = "unknown option '" + name + "'";
            return false;
        }
    }
    if (positional < 2) {
        reason = positional == 0 ? "no model file given" : "no output file given";
        return false;
    }
    if (options.inputPath.empty() || options.outputPath.empty()) {
        reason = "empty file name";
        return false;
    }
    if (options.thumbnailSize > 0) {
        // The thumbnail places the camera and sizes the image itself.
        if (sizeGiven || zoomGiven) {
            reason = std::string(sizeGiven ? "--size" : "--zoom") + " cannot be combined with --thumbnail";
            return false;
        }
        options.width = options.height = options.thumbnailSize;
        if (!modeGiven)
            options.drawMode = 1;
        if (!lightGiven)
            options.lightMode = 1;
        if (!guidesGiven)
            options.noGuides = true;
        if (!texturesGiven)
            options.textured = true;
    }
    return true;
}
