// Key and mouse routines. Each changes viewState and, mostly, redraws at once; the toolkit
// calls them in registration order, so the tables below are in the order users rely on.
#include <GL/gl.h>

#include "app/pose_view.h"
#include "app/textures.h"
#include "app/view_state.h"
#include "platform/clock.h"
#include "platform/toolkit.h"

namespace {

// Turns keys, wheel notches and pointer moves into changes of the shared viewState, then calls
// redraw so the next frame shows them. registerBindings hands the routines to the toolkit, first
// the two tables and then the single inputs. A drag depends on the press before it, which stores
// the point the first move is measured from. Motion playback also needs a toolkit tick, which
// togglePlay installs and which is taken away again when play stops or runs out.
ViewState& vs = viewState;

void redraw() { redrawRoutine(); }

void rotXDown() { vs.rotX -= 1; redraw(); }
void rotXUp() { vs.rotX += 1; redraw(); }
void rotYUp() { vs.rotY += 1; redraw(); }
void rotYDown() { vs.rotY -= 1; redraw(); }
void rotZDown() { vs.rotZ -= 1; redraw(); }
void rotZUp() { vs.rotZ += 1; redraw(); }

void nextDrawMode()
{
    vs.drawMode = uint8_t(vs.drawMode + 1);
    if (vs.drawMode >= 3)
        vs.drawMode = 0;
    // Light counts only in draw mode 1, and the choice is dropped at each change of mode, so
    // coming back to mode 1 starts unlit until nextLight is used.
    vs.lightMode = 0;
    redraw();
}

void resetView()
{
    applyResetView(vs);
    // If Home has framed the view, this puts back the perspective of the last reshape; otherwise
    // the reset view would be drawn through the frustum fitted to the model. With no framing it
    // does nothing.
    clearFraming();
    redraw();
}

void tranXDown() { vs.tranX -= vs.moveStep; redraw(); }
void tranXUp() { vs.tranX += vs.moveStep; redraw(); }
void tranZUp() { vs.tranZ += vs.moveStep; redraw(); }
void tranZDown() { vs.tranZ -= vs.moveStep; redraw(); }
void tranYUp() { vs.tranY += vs.moveStep; redraw(); }
void tranYDown() { vs.tranY -= vs.moveStep; redraw(); }
void zoomIn() { vs.zoom += vs.moveStep; redraw(); }
void zoomOut() { vs.zoom -= vs.moveStep; redraw(); }

void nicestSmooth() { applyNicestSmooth(); redraw(); }
void fastestFlat() { applyFastestFlat(); redraw(); }

void nextBackground()
{
    // Goes 0 to 21 and back to 0. The test below must come before the table is read, since
    // backgroundColors has 22 entries; it also catches a negative index.
    vs.bgIndex = int8_t(vs.bgIndex + 1);
    if (vs.bgIndex > 21 || vs.bgIndex < 0)
        vs.bgIndex = 0;
    const float* c = backgroundColors[vs.bgIndex];
    glClearColor(c[0], c[1], c[2], 0.0f);
    redraw();
}

void toggleGuides() { vs.hideGuides = vs.hideGuides ? 0 : 1; redraw(); }

void nextFov()
{
    // The values run 47.5, 52.5 and so on up to 97.5; the next step gives 102.5, which wraps to
    // 47.5. Only the number changes here: reshapeView is what turns it into a projection.
    vs.fovY += 5.0f;
    if (vs.fovY >= 100.0f)
        vs.fovY = 47.5f;
    redraw();
}

void previousAspect()
{
    // The signed type matters: 0 - 1 must be seen as -1 for the wrap to 5 to happen.
    vs.aspectIndex = int8_t(vs.aspectIndex - 1);
    if (vs.aspectIndex < 0)
        vs.aspectIndex = 5;
    redraw();
}

void nextAspect()
{
    vs.aspectIndex = int8_t(vs.aspectIndex + 1);
    if (vs.aspectIndex > 5)
        vs.aspectIndex = 0;
    redraw();
}

// Both factors are powers of two, so 7 followed by 8 gives back the same step, as in 0.5, 2, 0.5.
// The step also scales zoom keys and wheel, but not drags.
void quickerMoves() { vs.moveStep *= 4.0f; redraw(); }
void finerMoves() { vs.moveStep *= 0.25f; redraw(); }

void nextLight()
{
    vs.lightMode = uint8_t(vs.lightMode + 1);
    if (vs.lightMode >= 3)
        vs.lightMode = 0;
    // The mode advances in any draw mode, but light 0 is enabled only for draw mode 1. Its colours
    // are set here; drawFrame places it on each lit frame.
    if (vs.lightMode != 0 && vs.drawMode == 1) {
        switchOnLight0();
    } else {
        glDisable(GL_LIGHT0);
    }
    redraw();
}

void onlyRedraw() { redraw(); }

// The wheel zooms as c and v do, one step a notch; notches that piled up come as one call.
void wheelZoom(int notches)
{
    vs.zoom += float(notches) * vs.moveStep;
    redraw();
}

void toggleTextures()
{
    toggleViewTextures(vs);
    followModelFiles();   // the textures shown are followed too
    redraw();
}

// About 60 pictures a second while a motion plays; none at all otherwise.
constexpr int motionTickMilliseconds = 16;

void motionTick()
{
    // When there is nothing left to advance, the tick removes itself and returns without a redraw,
    // leaving the last picture in place.
    if (!advancePlay(readCounter(), vs.counterFrequency)) {
        tkTickFunc(nullptr, 0);
        return;
    }
    redraw();
}

void toggleSkeleton()
{
    poseView.skeletonShown = !poseView.skeletonShown;
    redraw();
}

void togglePlay()
{
    // Stopping also clears the tick, so no timer runs while paused. Without motions the key only
    // redraws.
    if (poseView.playing) {
        stopPlay();
        tkTickFunc(nullptr, 0);
    } else if (poseHasMotions()) {
        startPlay(readCounter());
        tkTickFunc(motionTick, motionTickMilliseconds);
    }
    redraw();
}

void stepMotion(int direction)
{
    if (poseHasMotions()) {
        // The index is passed on without a range check, so it can be -1 or one past the last
        // motion; settling that is left to selectMotion. A motion that is playing is started again
        // from the present counter, a paused one stays paused.
        selectMotion(poseView.motion + direction);
        if (poseView.playing)
            startPlay(readCounter());
    }
    redraw();
}

void nextMotion() { stepMotion(1); }
void previousMotion() { stepMotion(-1); }

// Differences are taken as integers and added as floats; 64-bit, so pointer positions far
// outside the window cannot overflow. Only the first held button in the order left, right,
// middle acts.
void drag(const MouseEvent& e)
{
    if (vs.leftDrag) {
        // One pixel is one degree. Moving from x 100 to 110 adds -10 to rotY; moving down by 10
        // adds 10 to rotX. The last point is then replaced, so each move counts only its own
        // distance.
        vs.rotY += float(int64_t(vs.leftLastX) - e.x);
        vs.rotX -= float(int64_t(vs.leftLastY) - e.y);
        redraw();
        vs.leftLastX = e.x;
        vs.leftLastY = e.y;
    } else if (vs.rightDrag) {
        // Drags use a fixed 0.02 a pixel: 50 pixels down gives -(-50 * 0.02), so zoom grows by 1.
        vs.zoom -= float(int64_t(vs.rightLastY) - e.y) * 0.02f;
        redraw();
        vs.rightLastX = e.x;
        vs.rightLastY = e.y;
    } else if (vs.middleDrag) {
        vs.tranZ += float(int64_t(vs.middleLastY) - e.y) * 0.02f;
        vs.tranX -= float(int64_t(vs.middleLastX) - e.x) * 0.02f;
        redraw();
        vs.middleLastX = e.x;
        vs.middleLastY = e.y;
    }
}

// A press redraws nothing, as it only records the start point and sets the flag drag tests.
void leftPress(const MouseEvent& e) { vs.leftDrag = 1; vs.leftLastX = e.x; vs.leftLastY = e.y; }
void leftRelease(const MouseEvent&) { vs.leftDrag = 0; redraw(); }
void rightPress(const MouseEvent& e) { vs.rightDrag = 1; vs.rightLastX = e.x; vs.rightLastY = e.y; }
void rightRelease(const MouseEvent&) { vs.rightDrag = 0; redraw(); }
void middlePress(const MouseEvent& e) { vs.middleDrag = 1; vs.middleLastX = e.x; vs.middleLastY = e.y; }
void middleRelease(const MouseEvent&) { vs.middleDrag = 0; redraw(); }

struct KeyBinding {
    int code;
    KeyRoutine routine;
};

// The size is written out: an added row needs a larger number, and a number too large would leave
// zeroed rows that registerBindings would still register.
const KeyBinding keyBindings[29] = {
    {keyUp, rotXDown},    {keyDown, rotXUp},        {keyLeft, rotYUp},      {keyRight, rotYDown},
    {'z', rotZDown},      {'x', rotZUp},            {keySpace, nextDrawMode}, {keyReturn, resetView},
    {'a', tranXDown},     {'d', tranXUp},           {'w', tranZUp},         {'s', tranZDown},
    {'o', tranYUp},       {'p', tranYDown},         {'c', zoomIn},          {'v', zoomOut},
    {'1', nicestSmooth},  {'2', fastestFlat},       {'b', nextBackground},  {'g', toggleGuides},
    {'f', nextFov},       {'5', previousAspect},    {'6', nextAspect},      {'7', quickerMoves},
    {'8', finerMoves},    {'l', nextLight},         {'i', showGlInfo},      {'n', onlyRedraw},
    {'t', toggleTextures},
};

struct MouseBinding {
    int button, event;
    MouseRoutine routine;
};

// All three buttons share drag for moves; it chooses its action by the flags set on press, not by
// the button bound here.
const MouseBinding mouseBindings[9] = {
    {mouseLeft, mouseMove, drag},   {mouseLeft, mousePress, leftPress},     {mouseLeft, mouseRelease, leftRelease},
    {mouseRight, mouseMove, drag},  {mouseRight, mousePress, rightPress},   {mouseRight, mouseRelease, rightRelease},
    {mouseMiddle, mouseMove, drag}, {mouseMiddle, mousePress, middlePress}, {mouseMiddle, mouseRelease, middleRelease},
};

} // namespace

void registerBindings()
{
    for (const KeyBinding& k : keyBindings)
        tkKeyDownFunc(k.code, k.routine);
    for (const MouseBinding& m : mouseBindings)
        tkMouseFunc(m.button, m.event, m.routine);
    // Inputs the tables above leave free.
    tkKeyDownFunc(keyHome, frameModel);
    tkKeyDownFunc('r', reloadModelFile);
    tkKeyDownFunc(keyPageDown, browseNext);
    tkKeyDownFunc(keyPageUp, browsePrevious);
    tkKeyDownFunc(keyF12, captureWindow);
    tkKeyDownFunc('k', toggleSkeleton);
    tkKeyDownFunc('m', togglePlay);
    tkKeyDownFunc('e', nextMotion);
    tkKeyDownFunc('q', previousMotion);
    tkKeyDownFunc('u', toggleFollowing);
    tkWheelFunc(wheelZoom);
    tkDropFunc(openDroppedFile);
}
