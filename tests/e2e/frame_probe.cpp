// Times the viewer's own frame (clear to glFinish, as the overlay reports it) in a real
// window, for a model file or a large generated model, in every draw mode. Needs a display.
//   trelvik_frame_probe FILE | --generated MESHES GRID   [--frames N]
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/view_state.h"
#include "harness/wavy_sheets.h"
#include "loaders/loaders.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/swap.h"
#include "platform/text.h"
#include "platform/toolkit.h"

namespace {

// Lives at namespace scope because viewState keeps a pointer to it while frames are drawn.
const WindowSurface surface = {tkSwapBuffers, tkScreenSize, showMessageBox};

// Takes the values by copy, so sorting leaves the caller's order alone. With an even number it
// returns the upper of the two middle values: for 30 samples, index 15. No samples give 0.
double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: trelvik_frame_probe FILE | --generated MESHES GRID [--frames N]\n");
        return 2;
    }
    // The search stops one argument early so that a value always follows the option. atoi gives 0
    // for text that is no number, and max turns that into 1 frame.
    int frames = 30;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(1, std::atoi(argv[i + 1]));

    tkInitPosition(0, 0, 640, 480);
    tkInitDisplayMode(tkDoubleBuffer | tkDepth16);
    if (!tkInitWindow("frame probe")) {
        std::fprintf(stderr, "no window\n");
        return 2;
    }
    viewState.overlayDc = &surface;
    // With interval 0 a swap does not wait for the screen's refresh, which would otherwise hold up
    // the loop.
    setSwapInterval(0);
    applyInitialGlState();
    viewState.overlayFont = createOverlayFont("Verdana", 9);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glEnableClientState(GL_VERTEX_ARRAY);
    viewState.counterFrequency = counterFrequency();

    std::string reason, name;
    if (std::strcmp(argv[1], "--generated") == 0 && argc >= 4) {
        viewState.model = makeWavySheets(uint32_t(std::atoi(argv[2])), uint32_t(std::atoi(argv[3])), reason);
        name = std::string("generated ") + argv[2] + " x " + argv[3] + "^2";
    } else {
        viewState.model = loadModel(argv[1], reason);
        name = argv[1];
    }
    // Exit code 1 is for a model that did not load; 2 is for wrong usage or no window.
    if (!viewState.model) {
        std::fprintf(stderr, "model not loaded: %s\n", reason.c_str());
        return 1;
    }
    applyStartView(viewState);
    reshapeView(640, 480);

    std::printf("%s: %u meshes, %u vertices, %u triangles\n", name.c_str(), viewState.model->meshCount,
                viewState.model->vertexTotal, viewState.model->indexTotal / 3);
    struct Mode {
        const char* label;
        uint8_t drawMode, lightMode;
    };
    // Label, drawMode, lightMode. The two solid rows differ in lighting alone, so their times can
    // be compared directly.
    const Mode modes[] = {{"wireframe", 0, 0}, {"solid unlit", 1, 0}, {"solid lit", 1, 1}, {"boxes", 2, 0}};
    for (const Mode& mode : modes) {
        viewState.drawMode = mode.drawMode;
        viewState.lightMode = mode.lightMode;
        if (mode.lightMode) glEnable(GL_LIGHT0);
        std::vector<double> ms, overlayMs;
        // Two extra frames are drawn for each mode, so the medians still rest on the requested
        // number.
        for (int i = 0; i < frames + 2; ++i) {
            displayFrame();
            if (i < 2) continue;  // first frames of a mode warm up the driver
            // Counter ticks become milliseconds: 20,000 ticks at 1,000,000 a second are 20 ms.
            ms.push_back(double(viewState.frameEnd - viewState.frameStart) * 1000.0 / double(viewState.counterFrequency));
            // The overlay's rate turned back into a frame time, so 50 frames a second become 20 ms
            // and can be set against the measured value.
            overlayMs.push_back(1000.0 / double(viewState.fps));
        }
        std::printf("  %-12s frame %8.3f ms (median of %d; overlay shows %.2f ms)\n", mode.label, medianOf(ms),
                    frames, medianOf(overlayMs));
    }
    return 0;
}
