// Times the viewer's own frame (clear to the end of the swap, as the overlay reports it) in a
// real window, for a model file or a large generated model, in every draw mode; with --check,
// checks that the figure covers the frame and the overlay comes after the swap. Needs a display.
//   trelvik_frame_probe FILE | --generated MESHES GRID   [--frames N] [--check]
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

// --check: what happens in a frame, as the window sees it.
std::vector<std::string> events;
int64_t swapStarted = 0, swapReturned = 0;
void recordingSwap() {
    swapStarted = readCounter();
    tkSwapBuffers();
    swapReturned = readCounter();
    events.push_back("swap");
}
void recordingText(OverlayFont* font, int x, int top, const char* text, int length) {
    tkDrawText(font, x, top, text, length);
    events.push_back("text");
}
const WindowSurface recordingSurface = {recordingSwap, tkScreenSize, showMessageBox, recordingText, nullptr};

// The figure covers the frame from before the clear to after the swap, and the overlay is
// written onto the window after the swap. Returns the process's exit code.
int checkFrames(int frames) {
    int faults = 0;
    for (int i = 0; i < frames; ++i) {
        events.clear();
        const int64_t before = readCounter();
        displayFrame();
        const ViewState& s = viewState;
        if (s.frameStart < before || s.frameEnd < swapReturned) {
            std::fprintf(stderr, "frame %d: the figure covers %lld..%lld ticks, the frame %lld..%lld\n", i,
                         (long long)s.frameStart, (long long)s.frameEnd, (long long)before, (long long)swapReturned);
            ++faults;
        }
        if (events.size() != 6 || events[0] != "swap") {
            std::string order;
            for (const std::string& e : events) order += e + " ";
            std::fprintf(stderr, "frame %d: %s(expected the swap, then five lines)\n", i, order.c_str());
            ++faults;
        }
    }
    std::printf("%d frames checked, %d faults\n", frames, faults);
    return faults ? 1 : 0;
}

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
    int frames = 30;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(1, std::atoi(argv[i + 1]));

    tkInitPosition(0, 0, 640, 480);
    tkInitDisplayMode(tkDoubleBuffer | tkDepth16);
    if (!tkInitWindow("frame probe")) {
        std::fprintf(stderr, "no window\n");
        return 2;
    }
    viewState.overlayDc = &recordingSurface;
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
    if (!viewState.model) {
        std::fprintf(stderr, "model not loaded: %s\n", reason.c_str());
        return 1;
    }
    applyStartView(viewState);
    reshapeView(640, 480);

    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--check") == 0) return checkFrames(frames);

    std::printf("%s: %u meshes, %u vertices, %u triangles\n", name.c_str(), viewState.model->meshCount,
                viewState.model->vertexTotal, viewState.model->indexTotal / 3);
    struct Mode {
        const char* label;
        uint8_t drawMode, lightMode;
    };
    const Mode modes[] = {{"wireframe", 0, 0}, {"solid unlit", 1, 0}, {"solid lit", 1, 1}, {"boxes", 2, 0}};
    for (const Mode& mode : modes) {
        viewState.drawMode = mode.drawMode;
        viewState.lightMode = mode.lightMode;
        if (mode.lightMode) glEnable(GL_LIGHT0);
        std::vector<double> ms, overlayMs, finishMs;
        const double tickMs = 1000.0 / double(viewState.counterFrequency);
        for (int i = 0; i < frames + 2; ++i) {
            events.clear();
            displayFrame();
            if (i < 2) continue;  // first frames of a mode warm up the driver
            ms.push_back(double(viewState.frameEnd - viewState.frameStart) * tickMs);
            finishMs.push_back(double(swapStarted - viewState.frameStart) * tickMs);
            overlayMs.push_back(1000.0 / double(viewState.fps));
        }
        std::printf("  %-12s frame %8.3f ms (median of %d; overlay shows %.2f ms; to glFinish %.3f ms)\n", mode.label,
                    medianOf(ms), frames, medianOf(overlayMs), medianOf(finishMs));
    }
    return 0;
}
