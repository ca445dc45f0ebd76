// F12: the picture the window shows, overlay and all, as a PNG in the user's pictures folder,
// and the trelvik-shot command line that draws the same view again at any size. The viewer's
// only write: a new file under a free name, written whole or not at all.
#include <sys/stat.h>
#include <unistd.h>
#include <pwd.h>

#include <GL/gl.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/view_state.h"
#include "loaders/loaders.h"
#include "tools/shot/png_file.h"

namespace {

bool isFolder(const std::string& path)
{
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// One value of user-dirs.dirs: "$HOME/rest" or "/absolute", in double quotes, with backslash
// escapes. "" for anything else.
std::string userDirValue(const std::string& quoted, const std::string& home)
{
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
        return "";
    std::string value;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 2 < quoted.size())
            ++i;
        value += quoted[i];
    }
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
        return home + value.substr(5);
    return value.empty() || value[0] != '/' ? "" : value;
}

// A name made from the model's file name: control bytes and slashes become '_', and it is cut
// (on a character boundary) so that "-NNN.png" still fits a file name.
std::string pictureStem(const std::string& modelPath)
{
    std::string stem = std::filesystem::path(modelPath).stem().string();
    if (stem.empty() || stem == "." || stem == "..")
        stem = "trelvik";
    for (char& c : stem)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '/')
            c = '_';
    constexpr size_t longest = 200;
    if (stem.size() > longest) {
        size_t cut = longest;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xc0) == 0x80)
            --cut;
        stem.resize(cut);
    }
    return stem;
}

// A word the shell takes as it is: quoted unless it is plain, with control bytes as $'\xHH'.
std::string shellWord(const std::string& word)
{
    bool plain = !word.empty(), control = false;
    for (unsigned char c : word) {
        if (!(std::isalnum(c) || std::strchr("/._-+,:=@%", c)))
            plain = false;
        if (c < 0x20 || c == 0x7f)
            control = true;
    }
    if (plain)
        return word;
    std::string out = control ? "$'" : "'";
    for (unsigned char c : word) {
        char hex[8];
        if (control && (c < 0x20 || c == 0x7f || c == '\\' || c == '\'')) {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else if (!control && c == '\'') {
            out += "'\\''";
        } else {
            out += char(c);
        }
    }
    return out + "'";
}

// The shortest text that reads back as the same float, without an exponent where it can.
std::string number(float value)
{
    char text[32];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, double(value));
        if (std::strtof(text, nullptr) == value && !std::strchr(text, 'e'))
            return text;
    }
    std::snprintf(text, sizeof text, "%.9g", double(value));
    return text;
}

std::string triple(float a, float b, float c) { return number(a) + "," + number(b) + "," + number(c); }

// The entry of backgroundColors the window is cleared with (the background key's last
// choice: Return resets the index, not the colour).
int shownBackground()
{
    GLfloat clear[4] = {0, 0, 0, 0};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    int best = viewState.bgIndex >= 0 && viewState.bgIndex <= 21 ? viewState.bgIndex : 2;
    float bestDistance = 1e9f;
    for (int i = 0; i < 22; ++i) {
        float distance = 0;
        for (int c = 0; c < 3; ++c)
            distance += std::fabs(backgroundColors[i][c] - clear[c]);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

std::string picturesFolder(const std::string& home, const std::string& configHome)
{
    const std::string config = !configHome.empty() ? configHome : home.empty() ? "" : home + "/.config";
    std::string chosen;
    if (!config.empty()) {
        std::ifstream file(config + "/user-dirs.dirs");
        std::string line;
        // Only the first lines of a sane file are read: it is a handful of short lines.
        for (int count = 0; count < 1000 && std::getline(file, line); ++count) {
            const size_t start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line.compare(start, 17, "XDG_PICTURES_DIR=") != 0)
                continue;
            std::string value = line.substr(start + 17);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
                value.pop_back();
            chosen = userDirValue(value, home);   // the last line wins, as the shell has it
        }
    }
    return isFolder(chosen) ? chosen : home;
}

std::string freePictureName(const std::string& folder, const std::string& modelPath, std::string& reason)
{
    const std::string stem = pictureStem(modelPath);
    for (int n = 1; n <= 999999; ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%03d.png", n);
        const std::string path = (folder.empty() ? std::string(".") : folder) + "/" + stem + suffix;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT)
                return path;
            reason = printable(path) + ": " + std::strerror(errno);
            return "";
        }
    }
    reason = "no free name for " + printable(stem) + " in " + printable(folder);
    return "";
}

std::string shotCommandLine(const ViewState& state, const std::string& modelPath, int width, int height,
                            int screenWidth, int screenHeight, int background)
{
    static const char* const modes[3] = {"wire", "solid", "box"};
    const int aspect = state.projectionAspectIndex >= 0 && state.projectionAspectIndex <= 5 ? state.projectionAspectIndex : 1;
    const float fov = state.projectionFovY > 0 ? state.projectionFovY : state.fovY;
    std::string out = "trelvik-shot " + shellWord(modelPath) + " " +
                      shellWord(pictureStem(modelPath) + ".png") + " --size " + std::to_string(width) + "x" +
                      std::to_string(height) + " --mode " + modes[state.drawMode <= 2 ? state.drawMode : 0] +
                      " --light " + std::to_string(state.lightMode <= 2 ? state.lightMode : 0) + " --background " +
                      std::to_string(background);
    if (state.hideGuides)
        out += " --no-guides";
    out += " --rot " + triple(state.rotX, state.rotY, state.rotZ) + " --zoom " + number(state.zoom) + " --tran " +
           triple(state.tranX, state.tranY, state.tranZ) + " --fov " + number(fov) + " --aspect " + aspectNames[aspect];
    if (screenWidth > 0 && screenHeight > 0)
        out += " --screen " + std::to_string(screenWidth) + "x" + std::to_string(screenHeight);
    out += " --seed " + std::to_string(state.colourSeed);
    if (state.texturesShown && state.drawMode == 1)
        out += " --textured";
    return out;
}

void captureWindow()
{
    ViewState& state = viewState;
    const WindowSurface* surface = state.overlayDc;
    std::string reason;
    RgbImage image;
    bool ok = surface && surface->readPixels && surface->readPixels(image.width, image.height, image.pixels, reason);
    if (!ok && reason.empty())
        reason = "this window cannot be read";
    const std::string folder = picturesFolder(homeFolder(), std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "");
    std::string path;
    if (ok) {
        path = freePictureName(folder, currentModelPath(), reason);
        ok = !path.empty();
    }
    if (ok)
        ok = writePngFile(path, image, reason);
    if (!ok) {
        std::fprintf(stderr, "trelvik: no picture saved: %s\n", printable(reason).c_str());
        showTitleNote("picture not saved: " + reason);
        return;
    }
    int screenWidth = 0, screenHeight = 0;
    if (surface->screenSize)
        surface->screenSize(screenWidth, screenHeight);
    std::printf("trelvik: saved %s\n%s\n", printable(path).c_str(),
                shotCommandLine(state, currentModelPath(), image.width, image.height, screenWidth, screenHeight,
                                shownBackground())
                    .c_str());
    if (state.framed)
        std::printf("trelvik: (the view is framed by Home; trelvik-shot draws it with the field of view)\n");
    std::fflush(stdout);
    showTitleNote("saved " + path);
}
