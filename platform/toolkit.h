// A small window toolkit: one double-buffered GL window, reshape/key/mouse routine lists and
// a blocking event loop with no idle processing. The freeglut glue (toolkit_glut.cpp) only
// translates events; the routing below is plain code that tests drive without a window.
#pragma once

// Display mode bits.
enum : unsigned { tkDoubleBuffer = 0x2, tkDepth16 = 0x100 };

// Key codes the routines are registered for: characters as typed ('0'-'9', 'a'-'z', 'A'-'Z')
// and these.
enum : int { keyReturn = 13, keyEscape = 27, keySpace = 32, keyLeft = 37, keyUp = 38, keyRight = 39, keyDown = 40 };

enum : int { mouseLeft = 1, mouseRight = 2, mouseMiddle = 4 };
enum : int { mousePress = 16, mouseRelease = 32, mouseMove = 64 };

struct MouseEvent {
    int kind;    // mousePress, mouseRelease or mouseMove
    int x, y;    // client pixels, origin top-left, y down
    int button;  // mouseLeft, mouseRight or mouseMiddle
};

using KeyRoutine = void (*)();
using MouseRoutine = void (*)(const MouseEvent&);
using ReshapeRoutine = void (*)(int width, int height);
using DisplayRoutine = void (*)();

// --- Window (toolkit_glut.cpp) ---
void tkInitPosition(int x, int y, int width, int height);
void tkInitDisplayMode(unsigned mode);
// Creates and shows the window with a current GL context and binds Escape (exit code 0).
// Returns false when there is no display or no context.
bool tkInitWindow(const char* title);
void tkSwapBuffers();
// Screen size in pixels.
void tkScreenSize(int& width, int& height);
// Calls the reshape routine with the client size, then dispatches events until the window
// is closed, and returns.
void tkExec(DisplayRoutine display);

// --- Routing (toolkit.cpp), independent of any window ---
void tkReshapeFunc(ReshapeRoutine routine);
void tkKeyDownFunc(int code, KeyRoutine routine);
void tkMouseFunc(int button, int event, MouseRoutine routine);
// Forgets every registered routine and the held buttons (tests).
void tkResetRoutines();

ReshapeRoutine tkReshapeRoutine();
// Maps freeglut's keyboard callback character to a key code, or -1 for keys nothing binds
// (control characters other than Return, Escape and Space, punctuation).
int tkTranslateChar(unsigned char key);
// Maps freeglut's special key (GLUT_KEY_LEFT...) to a key code, or -1.
int tkTranslateSpecial(int glutKey);
// Calls every routine registered for `code`, in registration order. Returns whether any ran.
bool tkDispatchKey(int code);
// A press or release of a freeglut button (0 left, 1 middle, 2 right; others ignored).
bool tkDispatchButton(int glutButton, bool pressed, int x, int y);
// A pointer move: the move routines of each held button, in the order left, right, middle.
bool tkDispatchMotion(int x, int y);
