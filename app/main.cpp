// trelvik meshfile.ext: one window, one file read once, then the event loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <GL/gl.h>

#include "app/textures.h"
#include "app/view_state.h"
#include "loaders/loaders.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/swap.h"
#include "platform/text.h"
#include "platform/toolkit.h"

namespace {

constexpr int initialWidth = 640;
constexpr int initialHeight = 480;
constexpr size_t pathBufferSize = 260;

void emptyDisplay() {}

const WindowSurface windowSurface = {tkSwapBuffers, tkScreenSize, showMessageBox};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::printf("Quorvex [1.0.5.201312xx] by Vorek ...\n\n");
        std::printf("usage: trelvik meshfile.ext\n");
        std::printf("meshfile.ext: xray ogf, object; 4aengine model, mesh; orion msh; ds2md; dds or 3ds\n");
        return 1;
    }

    // A path that does not fit the buffer is refused at load time rather than cut: a cut
    // path would name some other file.
    char path[pathBufferSize];
    const bool pathFits = std::strlen(argv[1]) < pathBufferSize;
    std::snprintf(path, sizeof path, "%s", argv[1]);

    viewState.model = nullptr;
    std::srand(unsigned(std::time(nullptr)));

    tkInitPosition(0, 0, initialWidth, initialHeight);
    tkInitDisplayMode(tkDoubleBuffer | tkDepth16);
    // A long path is cut in the title; the buffer is shared and fixed.
    const int titleRoom = int(sizeof viewState.textBuffer) - 28;
    std::snprintf(viewState.textBuffer, sizeof viewState.textBuffer, "Quorvex 1.0.5.201312xx - [%.*s]", titleRoom, path);
    if (!tkInitWindow(viewState.textBuffer)) {
        std::fprintf(stderr, "trelvik: cannot open a window (is DISPLAY set?)\n");
        return 1;
    }
    tkReshapeFunc(reshapeView);
    registerBindings();
    // The surface is known as soon as the window is, so this first call can present its
    // empty frame; it has no field of view yet and leaves the projection alone.
    viewState.overlayDc = &windowSurface;
    reshapeView(initialWidth, initialHeight);
    setSwapInterval(0);
    applyInitialGlState();

    viewState.overlayFont = createOverlayFont("Verdana", 9);
    setTextColor(viewState.overlayFont, 255, 255, 255);

    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glEnableClientState(GL_VERTEX_ARRAY);
    viewState.counterFrequency = counterFrequency();

    std::string reason;
    viewState.model = pathFits ? loadModel(path, reason) : nullptr;
    if (!pathFits)
        reason = "path is longer than " + std::to_string(pathBufferSize - 1) + " characters";
    if (!viewState.model) {
        std::printf("TRELVIK:model %s is bad.\n", argv[1]);
        std::fflush(stdout);
        std::fprintf(stderr, "trelvik: %s\n", reason.c_str());
        return 0;
    }
    setViewTextureSource(path);
    applyStartView(viewState);
    tkExec(emptyDisplay);
    return 1;
}
