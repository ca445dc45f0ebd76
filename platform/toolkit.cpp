// Routine tables and event routing of the window toolkit. Nothing here knows about a window:
// the freeglut glue translates its callbacks into these calls, and tests call them directly.
#include "platform/toolkit.h"

#include <cstddef>
#include <vector>

namespace {

struct KeyBinding {
    int code;
    KeyRoutine routine;
};

struct MouseBinding {
    int button;
    int event;
    MouseRoutine routine;
};

// Registration order is call order, so plain vectors appended to at the end.
std::vector<KeyBinding> keyBindings;
std::vector<MouseBinding> mouseBindings;
ReshapeRoutine reshapeRoutine = nullptr;

// Buttons held right now (mouseLeft | mouseRight | mouseMiddle). freeglut's motion callback
// carries no button state, so the press and release callbacks keep it here.
int heldButtons = 0;

// freeglut numbers buttons 0 left, 1 middle, 2 right; the routines use 1, 2, 4.
int toolkitButton(int glutButton) {
    switch (glutButton) {
    case 0: return mouseLeft;
    case 1: return mouseMiddle;
    case 2: return mouseRight;
    default: return 0;  // wheel and extra buttons: nothing binds them
    }
}

bool dispatchMouse(int button, int event, int x, int y) {
    MouseEvent record{event, x, y, button};
    bool ran = false;
    // Index loop: a routine may register further routines without invalidating the walk.
    for (std::size_t i = 0; i < mouseBindings.size(); ++i) {
        if (mouseBindings[i].button == button && mouseBindings[i].event == event) {
            mouseBindings[i].routine(record);
            ran = true;
        }
    }
    return ran;
}

}  // namespace

void tkReshapeFunc(ReshapeRoutine routine) { reshapeRoutine = routine; }

void tkKeyDownFunc(int code, KeyRoutine routine) {
    if (routine) keyBindings.push_back({code, routine});
}

void tkMouseFunc(int button, int event, MouseRoutine routine) {
    if (routine) mouseBindings.push_back({button, event, routine});
}

void tkResetRoutines() {
    keyBindings.clear();
    mouseBindings.clear();
    reshapeRoutine = nullptr;
    heldButtons = 0;
}

ReshapeRoutine tkReshapeRoutine() { return reshapeRoutine; }

int tkTranslateChar(unsigned char key) {
    // Only these reach the routines; punctuation whose character code happens to equal an
    // arrow's key code ('%' is 37) must not turn the model.
    if (key == keyReturn || key == keyEscape || key == keySpace) return key;
    if ((key >= '0' && key <= '9') || (key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z')) return key;
    return -1;
}

int tkTranslateSpecial(int glutKey) {
    // GLUT_KEY_LEFT..GLUT_KEY_DOWN are 100..103. Function keys, Home/End/Page keys and
    // freeglut 3.4's modifier and Num Lock notifications (109, 112-117) bind nothing.
    switch (glutKey) {
    case 100: return keyLeft;
    case 101: return keyUp;
    case 102: return keyRight;
    case 103: return keyDown;
    default: return -1;
    }
}

bool tkDispatchKey(int code) {
    if (code < 0) return false;
    bool ran = false;
    for (std::size_t i = 0; i < keyBindings.size(); ++i) {
        if (keyBindings[i].code == code) {
            keyBindings[i].routine();
            ran = true;
        }
    }
    return ran;
}

bool tkDispatchButton(int glutButton, bool pressed, int x, int y) {
    int button = toolkitButton(glutButton);
    if (button == 0) return false;
    if (pressed)
        heldButtons |= button;
    else
        heldButtons &= ~button;
    return dispatchMouse(button, pressed ? mousePress : mouseRelease, x, y);
}

bool tkDispatchMotion(int x, int y) {
    bool ran = false;
    // One call per held button, left first; read the held set per button so a routine that
    // ends a drag is honoured for the buttons after it.
    for (int button : {mouseLeft, mouseRight, mouseMiddle}) {
        if (heldButtons & button) ran = dispatchMouse(button, mouseMove, x, y) || ran;
    }
    return ran;
}
