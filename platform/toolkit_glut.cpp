// The window half of the toolkit over freeglut. The callbacks only translate freeglut's
// events into the routing of toolkit.cpp; the loop is freeglut's event pump with a blocking
// wait in between, so an idle viewer uses no processor time.
#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <sys/select.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/toolkit.h"
#include "platform/toolkit_modal.h"

namespace {

int initialX = 0, initialY = 0, initialWidth = 640, initialHeight = 480;
unsigned displayMode = tkDoubleBuffer | tkDepth16;

bool glutStarted = false;
int mainWindow = 0;
bool mainClosed = false;
Display* xDisplay = nullptr;
DisplayRoutine displayRoutine = nullptr;

// The size last handed to the reshape routine: freeglut reports the first configure too,
// and the loop has already delivered that size itself.
int reshapedWidth = -1, reshapedHeight = -1;

// X delivers every pointer move, not only the latest one as the platform this viewer was
// designed for did; a drag over a slow frame would queue up frames. Moves are held here and
// handed on once per batch of events, or before any other event so the order is kept.
bool motionPending = false;
int motionX = 0, motionY = 0;

int modalDepth = 0;
std::vector<unsigned char> keptPicture;
int keptWidth = 0, keptHeight = 0;

void flushMotion() {
    if (!motionPending) return;
    motionPending = false;
    tkDispatchMotion(motionX, motionY);
}

bool inputBlocked() { return modalDepth > 0; }

void onKeyboard(unsigned char key, int, int) {
    if (inputBlocked()) return;
    flushMotion();
    tkDispatchKey(tkTranslateChar(key));
}

void onSpecial(int key, int, int) {
    if (inputBlocked()) return;
    flushMotion();
    tkDispatchKey(tkTranslateSpecial(key));
}

void onMouse(int button, int state, int x, int y) {
    if (inputBlocked()) return;
    flushMotion();
    tkDispatchButton(button, state == GLUT_DOWN, x, y);
}

void onMotion(int x, int y) {
    if (inputBlocked()) return;
    motionPending = true;
    motionX = x;
    motionY = y;
}

void deliverReshape(int width, int height) {
    ReshapeRoutine routine = tkReshapeRoutine();
    reshapedWidth = width;
    reshapedHeight = height;
    if (routine) routine(width, height);
}

void onReshape(int width, int height) {
    if (width == reshapedWidth && height == reshapedHeight) return;
    // A new size makes a kept picture useless; the routine draws a fresh frame.
    keptPicture.clear();
    deliverReshape(width, height);
}

void presentKeptPicture();

void onDisplay() {
    // Expose: X keeps no contents for a window. While a modal box covers the viewer, and
    // after it until the next frame, the kept picture repairs it; otherwise the viewer's own
    // display routine decides.
    if (!keptPicture.empty()) {
        presentKeptPicture();
        return;
    }
    if (displayRoutine) displayRoutine();
}

void onMainClose() { mainClosed = true; }

void escapeRoutine() {
    // Escape ends the process at once, as a successful exit.
    std::exit(0);
}

void keepPicture() {
    keptPicture.clear();
    keptWidth = glutGet(GLUT_WINDOW_WIDTH);
    keptHeight = glutGet(GLUT_WINDOW_HEIGHT);
    if (keptWidth <= 0 || keptHeight <= 0 || keptWidth > 16384 || keptHeight > 16384) return;
    keptPicture.resize(size_t(keptWidth) * size_t(keptHeight) * 4);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPushAttrib(GL_PIXEL_MODE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Mesa keeps the presented frame in the back buffer after a swap; its front buffer is a
    // fake one that reads back black.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, keptWidth, keptHeight, GL_RGBA, GL_UNSIGNED_BYTE, keptPicture.data());
    glPopAttrib();
    glPopClientAttrib();
}

void presentKeptPicture() {
    if (keptPicture.empty()) return;
    glPushAttrib(GL_ENABLE_BIT | GL_TRANSFORM_BIT | GL_CURRENT_BIT | GL_VIEWPORT_BIT | GL_COLOR_BUFFER_BIT |
                 GL_PIXEL_MODE_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_FOG);
    glViewport(0, 0, keptWidth, keptHeight);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelZoom(1.0f, 1.0f);
    glDrawBuffer(GL_BACK);
    glRasterPos2f(-1.0f, -1.0f);
    glDrawPixels(keptWidth, keptHeight, GL_RGBA, GL_UNSIGNED_BYTE, keptPicture.data());
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
    glutSwapBuffers();
}

}  // namespace

void tkInitPosition(int x, int y, int width, int height) {
    initialX = x;
    initialY = y;
    initialWidth = width;
    initialHeight = height;
}

void tkInitDisplayMode(unsigned mode) { displayMode = mode; }

bool tkInitWindow(const char* title) {
    if (glutStarted) return false;
    // glutInit ends the process with code 1 when there is no display; ask Xlib first. The
    // probe stays connected until freeglut is: an X server whose last client leaves resets,
    // and a connection made during the reset is refused.
    Display* probe = XOpenDisplay(nullptr);
    if (!probe) return false;

    static char programName[] = "trelvik";
    static char* arguments[] = {programName, nullptr};
    int argumentCount = 1;
    glutInit(&argumentCount, arguments);
    glutStarted = true;
    XCloseDisplay(probe);
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);

    unsigned mode = GLUT_RGB;
    if (displayMode & tkDoubleBuffer) mode |= GLUT_DOUBLE;
    // freeglut ignores a depth size; a depth buffer is at least 16 bits wherever GLX has one.
    if (displayMode & tkDepth16) mode |= GLUT_DEPTH;
    glutInitDisplayMode(mode);
    glutInitWindowPosition(initialX, initialY);
    glutInitWindowSize(initialWidth, initialHeight);
    mainWindow = glutCreateWindow(title ? title : "");
    if (mainWindow <= 0) return false;
    glutSetWindow(mainWindow);
    xDisplay = glXGetCurrentDisplay();
    if (!xDisplay || !glXGetCurrentContext()) return false;

    glutKeyboardFunc(onKeyboard);
    glutSpecialFunc(onSpecial);
    glutMouseFunc(onMouse);
    glutMotionFunc(onMotion);
    glutReshapeFunc(onReshape);
    glutDisplayFunc(onDisplay);
    glutCloseFunc(onMainClose);
    // Key repeat stays on: a held arrow keeps turning the model.

    tkKeyDownFunc(keyEscape, escapeRoutine);
    // The window is on screen before anything slow (the model load) happens.
    XSync(xDisplay, False);
    return true;
}

void tkSwapBuffers() {
    if (!glutStarted || mainClosed) return;
    // A new frame replaces the picture kept across a modal box.
    keptPicture.clear();
    glutSwapBuffers();
}

void tkScreenSize(int& width, int& height) {
    width = glutStarted ? glutGet(GLUT_SCREEN_WIDTH) : 0;
    height = glutStarted ? glutGet(GLUT_SCREEN_HEIGHT) : 0;
}

void tkWaitForEvents() {
    if (!xDisplay) return;
    if (XPending(xDisplay) > 0) return;  // also flushes our requests
    int fd = ConnectionNumber(xDisplay);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    while (select(fd + 1, &readable, nullptr, nullptr, nullptr) < 0 && errno == EINTR) {
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
    }
}

void tkExec(DisplayRoutine display) {
    if (!glutStarted || mainClosed) return;
    displayRoutine = display;
    glutSetWindow(mainWindow);
    deliverReshape(glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
    while (!mainClosed) {
        glutMainLoopEvent();
        if (mainClosed) break;
        flushMotion();
        if (mainClosed) break;
        tkWaitForEvents();
    }
}

bool tkMainWindowOpen() { return glutStarted && !mainClosed && mainWindow > 0; }

void tkBeginModal() {
    if (modalDepth++ > 0) return;
    motionPending = false;
    if (tkMainWindowOpen()) {
        int current = glutGetWindow();
        glutSetWindow(mainWindow);
        keepPicture();
        if (current > 0) glutSetWindow(current);
    }
    // Closing the box must not end the viewer's loop.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
}

void tkEndModal() {
    if (modalDepth == 0 || --modalDepth > 0) return;
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    // The box's window goes away after this, and X then asks the viewer to repaint what it
    // covered: the kept picture stays until the viewer draws a new frame.
    if (tkMainWindowOpen()) {
        glutSetWindow(mainWindow);
        presentKeptPicture();
    }
}
