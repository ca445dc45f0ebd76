// The viewer's one state record and the operations of the frame, the bindings and the
// information panel. None of this links the window toolkit: what it needs of the window
// comes through WindowSurface, so an offscreen renderer can draw the same frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/model.h"

struct OverlayFont;
struct TextureBinding;

// What the frame needs of the window it draws on (the "device context").
struct WindowSurface {
    void (*swapBuffers)();
    void (*screenSize)(int& width, int& height);
    void (*messageBox)(const char* caption, const char* text);
    // Writes overlay text onto the window after the swap; without it (offscreen pictures) the
    // overlay is drawn into the frame before the swap.
    void (*drawText)(OverlayFont* font, int x, int top, const char* text, int length);
    // What the window shows, as 8-bit RGB rows top to bottom; null where it cannot be read.
    bool (*readPixels)(int& width, int& height, std::vector<unsigned char>& rgb, std::string& reason);
};

struct ViewState {
    Model* model;
    float rotX, rotY, rotZ;
    float tranX, tranY, tranZ;
    float zoom;
    float fovY;
    float moveStep;
    uint8_t drawMode;
    uint8_t lightMode;
    uint8_t hideGuides;
    int8_t bgIndex;
    int8_t aspectIndex;
    int32_t leftDrag, rightDrag, middleDrag;
    int32_t leftLastX, leftLastY, rightLastX, rightLastY, middleLastX, middleLastY;
    const WindowSurface* overlayDc;
    OverlayFont* overlayFont;
    float fps;
    int64_t counterFrequency, frameStart, frameEnd;
    char textBuffer[260];
    uint8_t smoothApplied, flatApplied;
    // The client size of the last reshape, for the overlay's pixel projection.
    int32_t viewWidth, viewHeight;
    // The perspective the last reshape set, so it can be put back after a framing, and the
    // aspect entry it used.
    float projectionFovY, projectionAspect;
    int8_t projectionAspectIndex;
    // The colour generator is seeded with this before every load, so a file read again keeps
    // its colours and trelvik-shot --seed gives them too.
    uint32_t colourSeed;
    // Set by Home: a frustum cropped to the model and planes around it, computed for
    // frameAspect; it stays until Return or another file.
    uint8_t framed;
    float frameAspect;
    double frameNear, frameFar, frameLeft, frameRight, frameBottom, frameTop;
    // The model's sphere in model space, which the planes enclose.
    double frameCentre[3], frameRadius;
    // The model's textures once asked for, and whether solid mode shows them.
    const TextureBinding* textures;
    uint8_t texturesShown;
};

extern ViewState viewState;
// What the bindings call to redraw: displayFrame, or a counter in tests.
extern void (*redrawRoutine)();
// Where a new window title goes: the toolkit's, or nothing (tests, offscreen).
extern void (*titleRoutine)(const char* title);
// Where the files to follow go: the toolkit's watch, or nothing (tests, offscreen).
extern bool (*watchRoutine)(const std::vector<std::string>& paths);

// Static state: zero except aspectIndex 1.
void resetViewStateStatics(ViewState& state);
// The start view (after a successful load) and the Return key's reset.
void applyStartView(ViewState& state);
void applyResetView(ViewState& state);

extern const float backgroundColors[22][3];
extern const float aspectFactors[6];
// The ratios of aspectFactors as written: "5:4" ... "16:9".
extern const char* const aspectNames[6];
constexpr double nearPlane = double(0.1f);
constexpr double farPlane = 138.60000206530094;

// Frame (frame.cpp).
void displayFrame();
// The current picture again, for a window that lost it: the overlay keeps the last frame's
// figures.
void repaintFrame();
void reshapeView(int width, int height);
void applyFastestFlat();
void applyNicestSmooth();
// Light 0's values as the light key sets them, then enables it.
void switchOnLight0();
// The GL state start-up sets once, in its order.
void applyInitialGlState();
// The aspect reshapeView uses: (screenH / screenW) * (width / height) * aspectFactors[index].
float viewAspect(int screenWidth, int screenHeight, int width, int height, int aspectIndex);
// Home: keeps the view direction and rotations and moves the camera so that the model fills
// about 90% of the window, whatever its size; the projection follows at once.
void frameModel();
// Drops the framing and puts back the perspective of the last reshape.
void clearFraming();
// A framed view of a Model read again: the same frustum sides per unit of depth, with the
// near and far planes moved to enclose the new Model as the camera now sees it.
void refitFraming();
// Formats overlay line `line` (1..5) into `out`; returns the length written.
int formatOverlayLine(const ViewState& state, int line, char* out, int size);

// Information panel (info_panel.cpp).
void showGlInfo();
// The panel text from the driver's answers; null strings show as "n/a". Bounded by `size`.
int formatGlInfo(char* out, int size, const char* vendor, const char* renderer, const char* version,
                 const char* glsl, int maxTextureSize, float maxAnisotropy);

// Bindings (bindings.cpp): registers the key and mouse routines in their table order, then
// the inputs beyond them (Home, 'r', the wheel, a dropped file).
void registerBindings();

// The viewer's file (model_file.cpp). Paths up to maxPathLength characters open.
constexpr size_t maxPathLength = 4095;
// Loads `path`; on success the new Model replaces the current one, which is freed, and the
// path and the window title follow it. On failure nothing changes and `reason` says why.
bool openModelFile(const char* path, std::string& reason);
// The path of the Model shown, "" before the first load.
const std::string& currentModelPath();
// The failure line on standard output and the reason on standard error.
void reportBadModel(const char* path, const std::string& reason);
// 'r' and a dropped file: a failure keeps the current Model and shows the reason in the
// console and the title.
void reloadModelFile();
void openDroppedFile(const char* path);
// The window title for `path`, cut to `size`, with `note` (the position in the folder, the
// viewer's state) after it. With `failedPath`, the title also says that that file could not be
// opened and why.
void formatTitle(char* out, size_t size, const char* path, const char* failedPath = nullptr,
                 const char* reason = nullptr, const char* note = nullptr);
// Shows `note` after the path in the title until the next file is opened (a saved picture).
void showTitleNote(const std::string& note);
// Following: the files the Model shown was read from (itself, its companions, its textures
// when they are shown) go to watchRoutine after every load; a change to one reloads the file,
// keeping the camera, unless 'u' has turned following off (the title then says so).
void followModelFiles();
void followedFileChanged();
void toggleFollowing();

// Capture (capture.cpp). F12: the window's picture as a PNG under a free name in the pictures
// folder; the title and the console say where, and the console prints the trelvik-shot
// command line of the same view.
void captureWindow();
// The folder XDG_PICTURES_DIR of `configHome`/user-dirs.dirs names ($HOME/.config without
// it), when it is a folder; else `home`.
std::string picturesFolder(const std::string& home, const std::string& configHome);
// `folder`/STEM-NNN.png, the first NNN from 001 with no file of that name; STEM is the model's
// file name without its extension. "" with a reason when none is free.
std::string freePictureName(const std::string& folder, const std::string& modelPath, std::string& reason);
// The trelvik-shot command line that draws the view of `state` at width x height.
std::string shotCommandLine(const ViewState& state, const std::string& modelPath, int width, int height,
                            int screenWidth, int screenHeight, int background);

// PageDown and PageUp: the next or previous model file of the folder (not the folders inside
// it), in byte order of the names, with the first-bytes filter of the tools' folder walk,
// wrapping at the ends; opened as a dropped file is. A file that fails keeps the Model and
// says why, and the next press goes on past it. The title then shows the position ("3/41").
void browseNext();
void browsePrevious();
// The index in `names` (sorted) `direction` (+1 or -1) from the name `from`, wrapping; a name
// not in the list counts from where it would be.
size_t browseTarget(const std::vector<std::string>& names, const std::string& from, int direction);
