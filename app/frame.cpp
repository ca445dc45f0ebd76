// One frame on demand: camera, light, model transform, grid and axes, the model, the swap,
// then the status overlay written onto the window over the frame just presented, so the figure
// it shows covers the frame up to the end of the swap. The window system draws that text (GL
// drawing into the front buffer after the swap loses the frame on Mesa). Offscreen pictures,
// which have no window, get the overlay in the frame before their "swap".
#include <cstdio>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

#include "app/pose_view.h"
#include "app/view_state.h"
#include "model/draw.h"
#include "model/framing.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

void drawGuides()
{
    glBegin(GL_LINES);
    glColor3ub(239, 239, 239);
    // Whole numbers are exact in a float, so i takes the 41 values -20 to 20 and gives 82 lines.
    // The height of 0.01 keeps the grid off the plane y = 0, where the red and blue axes would
    // otherwise coincide with grid lines.
    for (float i = -20.0f; i < 21.0f; i += 1.0f) {
        glVertex3f(i, 0.01f, -20.0f);
        glVertex3f(i, 0.01f, 20.0f);
        glVertex3f(-20.0f, 0.01f, i);
        glVertex3f(20.0f, 0.01f, i);
    }
    glColor3ub(255, 0, 0);
    glVertex3i(-1, 0, 0);
    glVertex3i(5, 0, 0);
    // The long arm of the green axis runs to -5 because the camera in drawFrame has negative y as
    // up.
    glColor3ub(0, 255, 0);
    glVertex3i(0, 1, 0);
    glVertex3i(0, -5, 0);
    glColor3ub(0, 0, 255);
    glVertex3i(0, 0, -1);
    glVertex3i(0, 0, 5);
    glEnd();
}

void drawOverlay(ViewState& state)
{
    OverlayFont* font = state.overlayFont;
    auto write = state.overlayDc && state.overlayDc->drawText ? state.overlayDc->drawText : textOut;
    static const int tops[6] = {0, 8, 24, 44, 54, 64};
    int length = formatOverlayLine(state, 1, state.textBuffer, sizeof state.textBuffer);
    setTextColor(font, 0, 255, 255);
    write(font, 8, tops[1], state.textBuffer, length);
    if (state.hideGuides || !state.model)
        return;
    setTextColor(font, 255, 255, 255);
    for (int line = 2; line <= 5; ++line) {
        length = formatOverlayLine(state, line, state.textBuffer, sizeof state.textBuffer);
        write(font, 8, tops[line], state.textBuffer, length);
    }
    // Only models with motions have the line, so every other picture stays as it was.
    length = formatMotionLine(state.textBuffer, sizeof state.textBuffer);
    if (length > 0)
        write(font, 8, 74, state.textBuffer, length);
}

void measureFrame(ViewState& state, int64_t start)
{
    state.frameStart = start;
    state.frameEnd = readCounter();
    // A zero (or, with a broken counter, negative) interval is counted as one tick rather
    // than divided by.
    int64_t ticks = state.frameEnd - state.frameStart;
    if (ticks < 1)
        ticks = 1;
    state.fps = float(state.counterFrequency / ticks);
}

} // namespace

// Returns the number of characters in `out` without the terminator, which textOut takes as its
// length; an unknown line gives an empty string and 0.
int formatOverlayLine(const ViewState& state, int line, char* out, int size)
{
    int written = 0;
    switch (line) {
    case 1:
        // Width 9 counts the point and decimals: 50 frames a second read "000050.00 FPS, 000020.00
        // ms".
        written = std::snprintf(out, size_t(size), "%09.2f FPS, %09.2f ms", double(state.fps), double(1000.0f / state.fps));
        break;
    case 2: {
        const Model* m = state.model;
        written = std::snprintf(out, size_t(size), "materials %u, meshes %u ( verts %u, indices %u, tris %u )",
                                m ? m->materialCount : 0, m ? m->meshCount : 0, m ? m->vertexTotal : 0,
                                m ? m->indexTotal : 0, m ? m->indexTotal / 3 : 0);
        break;
    }
    case 3:
        // The same eye position drawFrame gives to gluLookAt, 0, -5, -10 at zoom 0; change both
        // together.
        written = std::snprintf(out, size_t(size), "POS: %09.2f %09.2f %09.2f", 0.0, double(state.zoom - 5.0f),
                                double(2.0f * state.zoom - 10.0f));
        break;
    case 4:
        written = std::snprintf(out, size_t(size), "ROT: %09.2f %09.2f %09.2f", double(state.rotX), double(state.rotY),
                                double(state.rotZ));
        break;
    case 5:
        written = std::snprintf(out, size_t(size), "TRAN: %09.2f %09.2f %09.2f", double(state.tranX),
                                double(state.tranY), double(state.tranZ));
        break;
    default:
        if (size > 0) out[0] = '\0';
        return 0;
    }
    // snprintf reports what it would have written; the text drawn is what fits.
    if (written < 0)
        return 0;
    // With a size of 16 and 40 characters wanted, 15 were stored and the last byte holds the
    // terminator.
    return written < size ? written : size - 1;
}

namespace {

// `measure` false repaints: the overlay shows the figures of the last measured frame.
void drawFrame(bool measure)
{
    ViewState& state = viewState;
    const int64_t start = readCounter();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (state.model) {
        glLoadIdentity();
        gluLookAt(0.0, double(state.zoom - 5.0f), double(2.0f * state.zoom - 10.0f), 0, 0, 0, 0, -1, 0);
        if (state.lightMode != 0 && state.drawMode == 1) {
            static const GLfloat front[4] = {0, 0, -1, 0};
            static const GLfloat above[4] = {0, 1, -1, 0};
            glLightfv(GL_LIGHT0, GL_POSITION, state.lightMode == 1 ? front : above);
        }
        glRotatef(state.rotX, 1, 0, 0);
        glRotatef(state.rotY, 0, 1, 0);
        glRotatef(state.rotZ, 0, 0, 1);
        glTranslatef(state.tranX, state.tranY, state.tranZ);
        if (!state.hideGuides)
            drawGuides();
        drawModel(poseModelToDraw(state.model), state.drawMode, state.lightMode,
                  state.texturesShown ? state.textures : nullptr);
        drawSkeleton();
    }
    glFinish();
    const WindowSurface* surface = state.overlayDc;
    const bool onWindow = surface && surface->drawText;
    if (!onWindow) {
        if (measure)
            measureFrame(state, start);
        drawOverlay(state);
    }
    if (surface && surface->swapBuffers)
        surface->swapBuffers();
    if (onWindow) {
        if (measure)
            measureFrame(state, start);
        drawOverlay(state);
    }
}

// The framed frustum for a view of `aspect`: the same height, the width following the aspect.
void applyFramedProjection(const ViewState& state, float aspect)
{
    // Only the width about the middle changes. Sides -1 and 3 framed at aspect 1 have middle 1 and
    // half 2; at aspect 2 the half becomes 4 and the sides -3 and 5.
    const double middle = (state.frameLeft + state.frameRight) * 0.5;
    double half = (state.frameRight - state.frameLeft) * 0.5;
    if (state.frameAspect > 0 && aspect > 0)
        half *= double(aspect) / double(state.frameAspect);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(middle - half, middle + half, state.frameBottom, state.frameTop, state.frameNear, state.frameFar);
    // drawFrame loads its identity into whichever matrix is current, so every projection change
    // must end in modelview mode.
    glMatrixMode(GL_MODELVIEW);
}

void applyPerspective(float fovY, float aspect)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(double(fovY), double(aspect), nearPlane, farPlane);
    glMatrixMode(GL_MODELVIEW);
}

// The aspect of the window now, on the display that holds it; 0 when it is not known.
float currentAspect(const ViewState& state)
{
    int screenWidth = 0, screenHeight = 0;
    if (state.overlayDc && state.overlayDc->screenSize)
        state.overlayDc->screenSize(screenWidth, screenHeight);
    // Also guards the divisions in viewAspect, which checks none of its sizes.
    if (screenWidth <= 0 || screenHeight <= 0 || state.viewWidth <= 0 || state.viewHeight <= 0)
        return 0;
    return viewAspect(screenWidth, screenHeight, state.viewWidth, state.viewHeight, state.aspectIndex);
}

void keepSphere(ViewState& state, Vec3 low, Vec3 high)
{
    const double dx = double(high.x) - low.x, dy = double(high.y) - low.y, dz = double(high.z) - low.z;
    state.frameRadius = std::max(0.5 * std::sqrt(dx * dx + dy * dy + dz * dz), 1e-30);
    state.frameCentre[0] = (double(low.x) + high.x) * 0.5;
    state.frameCentre[1] = (double(low.y) + high.y) * 0.5;
    state.frameCentre[2] = (double(low.z) + high.z) * 0.5;
}

// Depth of the kept sphere's centre in front of the eye, as the frame's transform puts it:
// the rotations about X, Y and Z (in that order of multiplication) after the translation.
double sphereDepth(const ViewState& state)
{
    const double pi = 3.14159265358979323846;
    double p[3] = {state.frameCentre[0] + state.tranX, state.frameCentre[1] + state.tranY,
                   state.frameCentre[2] + state.tranZ};
    auto turn = [&](int a, int b, float degrees) {
        const double r = double(degrees) * pi / 180.0, c = std::cos(r), s = std::sin(r);
        const double u = p[a], v = p[b];
        p[a] = c * u - s * v;
        p[b] = s * u + c * v;
    };
    turn(0, 1, state.rotZ);  // about Z: x, y
    turn(2, 0, state.rotY);  // about Y: z, x
    turn(1, 2, state.rotX);  // about X: y, z
    const double eye[3] = {0.0, double(state.zoom) - 5.0, 2.0 * double(state.zoom) - 10.0};
    const double length = std::sqrt(eye[1] * eye[1] + eye[2] * eye[2]);
    if (!(length > 0))
        return 0;
    // Along the view direction, from the eye towards the look-at point (the origin).
    return (length * length - (p[1] * eye[1] + p[2] * eye[2])) / length;
}

// Near and far planes around the kept sphere at `depth`; the sides keep their slope.
void placePlanes(ViewState& state, double depth)
{
    const double radius = state.frameRadius;
    const double nearZ = std::max(depth - radius * 1.01, radius * 1e-3);
    const double scale = state.frameNear > 0 ? nearZ / state.frameNear : 1.0;
    state.frameNear = nearZ;
    state.frameFar = std::max(depth + radius * 1.01, nearZ * 2);
    state.frameLeft *= scale;
    state.frameRight *= scale;
    state.frameBottom *= scale;
    state.frameTop *= scale;
}

} // namespace

void displayFrame() { drawFrame(true); }

void repaintFrame() { drawFrame(false); }

void frameModel()
{
    ViewState& state = viewState;
    Vec3 low{}, high{};
    if (!state.model || !modelBounds(*state.model, low, high)) {
        redrawRoutine();
        return;
    }
    float aspect = currentAspect(state);
    if (!(aspect > 0))
        aspect = 1;
    const float fovY = state.fovY > 0 ? state.fovY : 67.5f;
    const Framing framing = frameBox(low, high, state.rotX, state.rotY, state.rotZ, fovY, 0.9f, aspect);
    state.zoom = framing.zoom;
    state.tranX = framing.tranX;
    state.tranY = framing.tranY;
    state.tranZ = framing.tranZ;
    // The planes enclose the model's sphere rather than its box as framed, so turning it
    // afterwards does not cut it; the frustum's sides scale with the near plane.
    keepSphere(state, low, high);
    const double distance = (5.0 - double(framing.zoom)) * std::sqrt(5.0);
    state.frameNear = framing.nearPlane;
    state.frameLeft = framing.left;
    state.frameRight = framing.right;
    state.frameBottom = framing.bottom;
    state.frameTop = framing.top;
    placePlanes(state, distance);
    state.frameAspect = aspect;
    state.framed = 1;
    if (state.viewWidth > 0 && state.viewHeight > 0)
        applyFramedProjection(state, aspect);
    redrawRoutine();
}

void refitFraming()
{
    ViewState& state = viewState;
    Vec3 low{}, high{};
    if (!state.framed || !state.model || !modelBounds(*state.model, low, high))
        return;
    keepSphere(state, low, high);
    placePlanes(state, sphereDepth(state));
    if (state.viewWidth > 0 && state.viewHeight > 0)
        applyFramedProjection(state, state.projectionAspect > 0 ? state.projectionAspect : state.frameAspect);
}

void clearFraming()
{
    ViewState& state = viewState;
    if (!state.framed)
        return;
    state.framed = 0;
    // Uses the values the last reshape recorded, not fovY and aspectIndex as they are now. Before
    // any such reshape there is nothing to restore and the matrix stays.
    if (state.projectionFovY > 0 && state.projectionAspect > 0)
        applyPerspective(state.projectionFovY, state.projectionAspect);
}

float viewAspect(int screenWidth, int screenHeight, int width, int height, int aspectIndex)
{
    if (aspectIndex < 0 || aspectIndex > 5)
        aspectIndex = 1;
    // A 640 by 480 window on a 1920 by 1080 screen gives 0.5625 * 1.3333 = 0.75. A window filling
    // the screen gives 1, so the factor alone decides there.
    float aspect = (float(screenHeight) / float(screenWidth)) * (float(width) / float(height));
    return aspect * aspectFactors[aspectIndex];
}

void reshapeView(int width, int height)
{
    ViewState& state = viewState;
    state.viewWidth = width;
    state.viewHeight = height;
    glViewport(0, 0, width, height);
    if (width == 0 || height == 0)
        return;
    // The call start-up makes before the start view has no field of view yet; the loop's
    // first reshape sets the real projection.
    int screenWidth = 0, screenHeight = 0;
    if (state.overlayDc && state.overlayDc->screenSize)
        state.overlayDc->screenSize(screenWidth, screenHeight);
    if (state.fovY > 0 && screenWidth > 0 && screenHeight > 0) {
        const float aspect = viewAspect(screenWidth, screenHeight, width, height, state.aspectIndex);
        state.projectionFovY = state.fovY;
        state.projectionAspect = aspect;
        state.projectionAspectIndex = state.aspectIndex;
        if (state.framed)
            applyFramedProjection(state, aspect);
        else
            applyPerspective(state.fovY, aspect);
    }
    displayFrame();
}

namespace {

void applyHints(GLenum quality)
{
    glHint(GL_LINE_SMOOTH_HINT, quality);
    glHint(GL_POINT_SMOOTH_HINT, quality);
    glHint(GL_POLYGON_SMOOTH_HINT, quality);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, quality);
}

} // namespace

void applyFastestFlat()
{
    // The two flags exclude each other: a repeated press skips the GL calls, and a change of
    // quality clears the other flag.
    if (viewState.flatApplied)
        return;
    applyHints(GL_FASTEST);
    glShadeModel(GL_FLAT);
    viewState.flatApplied = 1;
    viewState.smoothApplied = 0;
}

void applyNicestSmooth()
{
    if (viewState.smoothApplied)
        return;
    applyHints(GL_NICEST);
    glShadeModel(GL_SMOOTH);
    viewState.smoothApplied = 1;
    viewState.flatApplied = 0;
}

// Sets colours only. The position comes from drawFrame in each lit frame, and GL_LIGHTING is not
// touched here.
void switchOnLight0()
{
    static const GLfloat ambient[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    static const GLfloat diffuse[4] = {0.7f, 0.7f, 0.7f, 1.0f};
    static const GLfloat specular[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    glEnable(GL_LIGHT0);
}

// Needs a current GL context, so main calls it once the window exists.
void applyInitialGlState()
{
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glAlphaFunc(GL_GREATER, 0.0f);
    // Clockwise faces count as front; with back faces culled, a triangle wound the other way is
    // not drawn.
    glFrontFace(GL_CW);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    glShadeModel(GL_SMOOTH);
    // By default glColor now feeds the ambient and diffuse material, while specular keeps the
    // white set next.
    glEnable(GL_COLOR_MATERIAL);
    static const GLfloat white[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
    glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, 1.0f);
    static const GLfloat noAmbient[4] = {0, 0, 0, 1};
    // Replaces GL's default global ambient of 0.2, leaving light 0 as the source of ambient light.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, noAmbient);
    // 128 is the highest exponent GL accepts.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 128.0f);
    glClearColor(0.5f, 0.5f, 0.5f, 0.0f);
}
