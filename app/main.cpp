// trelvik meshfile.ext: one window and its file, then the event loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <GL/gl.h>

#include "app/view_state.h"
#include "loaders/loaders.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/swap.h"
#include "platform/text.h"
#include "platform/toolkit.h"
#include "trelvik_version.h"

namespace {

// Answers the help and version options, or opens a window, loads the one model named and runs the
// event loop. The order of the steps in main matters: the window comes first, then the surface
// that frames are presented through, then GL state, font and counter frequency, and only then the
// model and its start view. The rest of the program reaches all this through viewState and the
// routine pointers set here.
constexpr int initialWidth = 640;
constexpr int initialHeight = 480;

// Frame, reshape and capture code call the window system through this table, by way of
// viewState.overlayDc. It is not const because main may clear drawText, and it lives as long as
// the program, so the stored pointer stays valid.
WindowSurface windowSurface = {tkSwapBuffers, tkScreenSize, showMessageBox, tkDrawText, tkReadWindow};

void printUsage()
{
    std::printf("Quorvex [1.0.5.201312xx] by Vorek ...\n\n");
    std::printf("usage: trelvik meshfile.ext\n");
    std::printf("meshfile.ext: xray ogf, object; 4aengine model, mesh; orion msh; ds2md; dds or 3ds\n");
}

void printHelp()
{
    printUsage();
    std::printf("\n"
                "Opens the file in a window. Arrows, z, x and the left drag turn the model; a, d, w, s, o, p\n"
                "and the middle drag move it; c, v, the wheel and the right drag zoom; Home frames it.\n"
                "Space: draw mode; t: textures; l: light; b: background; g: guides; f, 5, 6: field of view and aspect;\n"
                "7, 8: step; 1, 2: quality; Return: reset; i: OpenGL information; r: reload the file;\n"
                "k: skeleton; m: play or pause the motion; e, q: next and previous motion;\n"
                "drop a file on the window to open it (a motion file adds its motions); Page Down, Page Up:\n"
                "next, previous file of the folder; u: stop, resume following changes on disk; F12: save the\n"
                "window as a PNG in the pictures folder; Escape: quit.\n"
                "\n"
                "  -h, --help   this text\n"
                "  --version    the version\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        printUsage();
        return 1;
    }
    // Options count only as the sole argument; with a second one, "--help" is taken as a file
    // path. Arguments after the path are ignored.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        printHelp();
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("trelvik %s\n", TRELVIK_VERSION);
        return 0;
    }
    const char* path = argv[1];

    viewState.model = nullptr;
    // The seed is kept as well as used, because shotCommandLine prints it as --seed so that a
    // picture can be drawn again with it.
    viewState.colourSeed = uint32_t(std::time(nullptr));
    std::srand(viewState.colourSeed);

    tkInitPosition(0, 0, initialWidth, initialHeight);
    tkInitDisplayMode(tkDoubleBuffer | tkDepth16);
    // The title borrows textBuffer, which the overlay overwrites from the first frame on, so it
    // must be used before any drawing.
    formatTitle(viewState.textBuffer, sizeof viewState.textBuffer, path);
    if (!tkInitWindow(viewState.textBuffer)) {
        std::fprintf(stderr, "trelvik: cannot open a window: %s\n", printable(tkWindowError()).c_str());
        return 1;
    }
    titleRoutine = tkSetTitle;
    watchRoutine = tkWatchFiles;
    tkChangeFunc(followedFileChanged);
    // Where the window system cannot write on the window, the overlay goes into the frame.
    if (!tkCanDrawText())
        windowSurface.drawText = nullptr;
    tkReshapeFunc(reshapeView);
    registerBindings();
    // The surface is known as soon as the window is, so this first call can present its
    // empty frame; it has no field of view yet and leaves the projection alone.
    viewState.overlayDc = &windowSurface;
    reshapeView(initialWidth, initialHeight);
    // Swaps do not wait for the display's refresh, so the frame rate shown, timed to the end of
    // the swap, is not held to that rate.
    setSwapInterval(0);
    applyInitialGlState();

    viewState.overlayFont = createOverlayFont("Verdana", 9);
    setTextColor(viewState.overlayFont, 255, 255, 255);

    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glEnableClientState(GL_VERTEX_ARRAY);
    // Turns counter ticks into time: at 10000000 ticks a second, a frame of 50000 ticks shows as
    // 200 FPS. Motion playback uses it too.
    viewState.counterFrequency = counterFrequency();

    std::string reason;
    // A file that cannot be opened is reported with its reason and ends the program before the
    // event loop starts.
    if (!openModelFile(path, reason)) {
        reportBadModel(path, reason);
        return 0;
    }
    applyStartView(viewState);
    // Exposes and restores repaint the current picture.
    tkExec(repaintFrame);
    return 1;
}
