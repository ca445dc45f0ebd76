/*
 * Checks the text and numbers shown with a frame: the overlay lines, the corrected aspect, the
 * graphics info text, and the timing figures that a repaint must leave alone. The formatters fill
 * a buffer owned by the test and return the count of characters stored, so they are checked
 * without drawing. The repaint test works on the global viewState instead and restores it from a
 * copy.
 */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "app/view_state.h"

TEST(Overlay, LinesUseTheirFormats)
{
    ViewState state;
    resetViewStateStatics(state);
    applyStartView(state);
    // Lives on the stack and is only read for its totals, so it must not be handed to
    // destroyModel.
    Model model{};
    model.materialCount = 2;
    model.meshCount = 3;
    model.vertexTotal = 40;
    // 14 indices make 4 triangles: the division by 3 drops the two left over.
    model.indexTotal = 14;
    state.model = &model;
    // Milliseconds are 1000 / fps, here 4.
    state.fps = 250;
    state.rotX = -5;
    state.tranZ = 1234.5f;
    char line[260];
    struct Case {
        int line;
        const char* text;
    } cases[] = {
        {1, "000250.00 FPS, 000004.00 ms"},
        {2, "materials 2, meshes 3 ( verts 40, indices 14, tris 4 )"},
        {3, "POS: 000000.00 -00005.00 -00010.00"},
        {4, "ROT: -00005.00 000000.00 000000.00"},
        {5, "TRAN: 000000.00 000000.00 001234.50"},
    };
    for (const Case& c : cases) {
        const int n = formatOverlayLine(state, c.line, line, sizeof line);
        EXPECT_STREQ(line, c.text);
        EXPECT_EQ(n, int(std::strlen(c.text)));
    }
    // 1000 / 0 prints as inf, which zero padding does not apply to, so spaces fill the nine
    // columns.
    state.fps = 0; // a frame of over a second
    formatOverlayLine(state, 1, line, sizeof line);
    EXPECT_STREQ(line, "000000.00 FPS,       inf ms");
    // At zoom 5 the eye reaches the look-at point, and the zeros must print without a minus sign.
    state.zoom = 5;
    formatOverlayLine(state, 3, line, sizeof line);
    EXPECT_STREQ(line, "POS: 000000.00 000000.00 000000.00");
    // A tiny buffer is cut, never overrun.
    char small[8];
    // The result is what was stored, seven characters and a terminator, not the length the full
    // line would have.
    EXPECT_EQ(formatOverlayLine(state, 2, small, sizeof small), 7);
    EXPECT_STREQ(small, "materia");
}

TEST(Projection, AspectCorrectsForTheScreensShape)
{
    // Screen height over width, times window width over height, times the table entry: 0.8 x
    // 1.3333 x 1.3333 is about 1.422.
    EXPECT_FLOAT_EQ(viewAspect(1280, 1024, 640, 480, 1), (1024.0f / 1280.0f) * (640.0f / 480.0f) * 1.3333334f);
    EXPECT_NEAR(viewAspect(1920, 1080, 800, 600, 5), 800.0f / 600.0f, 1e-6);
    // This is the float 0.1 widened to double, so a plain 0.1 would not compare equal.
    EXPECT_EQ(nearPlane, 0.10000000149011612);
    EXPECT_EQ(farPlane, 138.60000206530094);
}

TEST(InfoPanel, TextHasEveryLineAndStaysInItsBuffer)
{
    char text[260];
    formatGlInfo(text, sizeof text, "Mesa", "llvmpipe", "4.5", nullptr, 16384, 16.0f);
    EXPECT_STREQ(text, "Vendor: Mesa\rRenderer: llvmpipe\rVersion: 4.5\rGLSL version: n/a\r"
                       "Maximum texture size: 16384x16384\rMaximum anisotropy: 16.0");
    const std::string huge(1000, 'x');
    const int n = formatGlInfo(text, sizeof text, huge.c_str(), huge.c_str(), nullptr, nullptr, 0, 0);
    EXPECT_EQ(n, 259);
    EXPECT_EQ(std::strlen(text), 259u);
}

// A repaint shows the last frame's figures; only a new frame measures again.
TEST(Repaint, KeepsTheLastFramesFigures)
{
    ViewState saved = viewState;
    viewState.overlayDc = nullptr;
    viewState.counterFrequency = 1000000000;
    viewState.fps = 123;
    viewState.frameStart = 5;
    viewState.frameEnd = 7;
    repaintFrame();
    // The figures set by hand must come through the repaint unchanged; displayFrame then replaces
    // them.
    EXPECT_EQ(viewState.fps, 123);
    EXPECT_EQ(viewState.frameStart, 5);
    EXPECT_EQ(viewState.frameEnd, 7);
    displayFrame();
    EXPECT_NE(viewState.frameStart, 5);
    EXPECT_NE(viewState.fps, 123);
    viewState = saved;
}
