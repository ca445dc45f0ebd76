// The command line of trelvik-shot: what to render and where the PNGs go.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Which way the model is turned: the viewer's start view (with --rot), or the one of a few
// candidate views that shows the largest silhouette (what thumbnails use).
enum class ShotView { start, largest };

struct ShotOptions {
    std::string inputPath;
    std::string outputPath;
    int width = 640;            // the viewer's initial client size
    int height = 480;
    uint8_t drawMode = 0;       // 0 wire, 1 solid, 2 box
    uint8_t lightMode = 0;      // light direction in solid mode, wire colour in wire mode
    int8_t background = 2;      // index into backgroundColors
    bool noGuides = false;
    float rotX = 0, rotY = 0, rotZ = 0;
    float zoom = 0;
    float tranX = 0, tranY = 0, tranZ = 0;   // the viewer's model translation
    float fovY = 0;             // degrees; 0: the viewer's start field of view
    int8_t aspectIndex = 1;     // the viewer's display aspect, an index into aspectFactors (4:3)
    uint32_t seed = 1;
    int thumbnailSize = 0;      // 0: a normal shot
    ShotView view = ShotView::start;
    // RGBA with the background left transparent: what thumbnails are, unless a background
    // colour is asked for.
    bool transparent = false;
    bool overlay = false;
    // The screen the viewer's aspect correction assumes; 0 x 0 gives square pixels.
    int screenWidth = 0, screenHeight = 0;
    // Textures: on with --textured, off with --no-textures; thumbnails use them by default.
    bool textured = false;
    std::vector<std::string> textureDirs;   // --texture-dir, in the order given
    // A pose instead of the bind pose: --motion (a name, or a number counted from 1 as the
    // viewer's overlay counts), --frame (in the motion's frames, the first motion without
    // --motion), and --skeleton over the model.
    std::string motion;
    bool frameGiven = false;
    float frame = 0;
    bool skeleton = false;
    bool posing() const { return !motion.empty() || frameGiven || skeleton; }
    // --help or --version: this text goes to standard output and nothing else happens.
    std::string exitText;

    // Many inputs: one PNG each under outDir, or one contact sheet. The inputs are then all
    // the paths given (files, folders, "-").
    std::vector<std::string> inputs;
    std::string outDir;
    std::string contactSheet;
    int columns = 8;            // of the contact sheet
    int cellSize = 128;         // a contact sheet cell's picture, square
    unsigned jobs = 0;          // 0: every core
    std::vector<std::string> extensions;   // --ext: what a folder walk keeps
    bool progress = true;
    bool quiet = false;         // only errors on stderr

    // Set by the tool for a contact sheet cell, not on the command line: a strip under the
    // picture with this text (a file that failed gets `labelFailed` and no model).
    std::string label;
    bool labelFailed = false;

    bool batch() const { return !outDir.empty() || !contactSheet.empty(); }
};

constexpr int maxShotSide = 8192;

// Parses argv[1..]. Options may come before, between or after the paths, as "--opt value"
// or "--opt=value". False with a one-line reason for anything malformed, out of range or
// contradictory.
bool parseShotArguments(int argc, const char* const* argv, ShotOptions& options, std::string& reason);
