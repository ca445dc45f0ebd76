// Routine tables, event routing and folding of the window toolkit. Nothing here knows about a
// window: the SDL glue translates its events into these calls, and tests call them directly.
#include "platform/toolkit.h"

#include <SDL2/SDL_keycode.h>

#include <cstddef>
#include <cstdint>
#include <limits>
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
WheelRoutine wheelRoutine = nullptr;
DropRoutine dropRoutine = nullptr;
TickRoutine tickRoutine = nullptr;
int tickMilliseconds = 0;

// Buttons held right now (mouseLeft | mouseRight | mouseMiddle), kept from the press and
// release events so a move calls exactly the buttons this window saw pressed.
int heldButtons = 0;

// SDL numbers buttons 1 left, 2 middle, 3 right; the routines use 1, 2, 4.
int toolkitButton(int sdlButton) {
    switch (sdlButton) {
    case 1: return mouseLeft;
    case 2: return mouseMiddle;
    case 3: return mouseRight;
    default: return 0;  // side buttons: nothing binds them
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

void tkWheelFunc(WheelRoutine routine) { wheelRoutine = routine; }
void tkDropFunc(DropRoutine routine) { dropRoutine = routine; }

void tkTickFunc(TickRoutine routine, int milliseconds) {
    tickRoutine = routine;
    tickMilliseconds = milliseconds < 1 ? 1 : milliseconds;
}

TickRoutine tkTickRoutine() { return tickRoutine; }
int tkTickInterval() { return tickMilliseconds; }

void tkResetRoutines() {
    keyBindings.clear();
    mouseBindings.clear();
    reshapeRoutine = nullptr;
    wheelRoutine = nullptr;
    dropRoutine = nullptr;
    tickRoutine = nullptr;
    heldButtons = 0;
}

ReshapeRoutine tkReshapeRoutine() { return reshapeRoutine; }

int tkTranslateKey(int key, unsigned modifiers) {
    const bool numLock = (modifiers & KMOD_NUM) != 0;
    // What a key-down message delivers, whatever the modifiers.
    switch (key) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return keyReturn;
    case SDLK_ESCAPE: return keyEscape;
    case SDLK_SPACE: return keySpace;
    case SDLK_HOME: return keyHome;
    case SDLK_PAGEUP: return keyPageUp;
    case SDLK_PAGEDOWN: return keyPageDown;
    case SDLK_LEFT: return keyLeft;
    case SDLK_UP: return keyUp;
    case SDLK_RIGHT: return keyRight;
    case SDLK_DOWN: return keyDown;
    case SDLK_F12: return keyF12;
    // Without Num Lock the keypad moves; with it, it types digits (text).
    case SDLK_KP_7: if (!numLock) return keyHome; break;
    case SDLK_KP_9: if (!numLock) return keyPageUp; break;
    case SDLK_KP_3: if (!numLock) return keyPageDown; break;
    case SDLK_KP_4: if (!numLock) return keyLeft; break;
    case SDLK_KP_8: if (!numLock) return keyUp; break;
    case SDLK_KP_6: if (!numLock) return keyRight; break;
    case SDLK_KP_2: if (!numLock) return keyDown; break;
    default: break;
    }
    return -1;
}

std::vector<int> tkTranslateText(const char* utf8, unsigned modifiers) {
    std::vector<int> codes;
    if (!utf8 || (modifiers & (KMOD_CTRL | KMOD_ALT))) return codes;
    // Bytes of characters beyond ASCII are all 0x80 or above, so they never look like a
    // digit or letter.
    for (const char* c = utf8; *c; ++c) {
        const int code = static_cast<unsigned char>(*c);
        if ((code >= '0' && code <= '9') || (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'))
            codes.push_back(code);
    }
    return codes;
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

bool tkDispatchButton(int sdlButton, bool pressed, int x, int y) {
    int button = toolkitButton(sdlButton);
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

bool tkDispatchWheel(int notches) {
    if (!wheelRoutine || notches == 0) return false;
    wheelRoutine(notches);
    return true;
}

bool tkDispatchDrop(const char* path) {
    if (!dropRoutine || !path) return false;
    dropRoutine(path);
    return true;
}

void tkDispatchBatch(const std::vector<InputEvent>& events) {
    // At most one folded event of each kind waits; anything else first hands on what waits,
    // so the routines see events in the order they happened.
    const InputEvent* motion = nullptr;
    const InputEvent* repeat = nullptr;
    const InputEvent* drop = nullptr;
    long notches = 0;
    auto flush = [&] {
        if (motion) tkDispatchMotion(motion->x, motion->y);
        if (repeat) tkDispatchKey(repeat->code);
        if (notches != 0) tkDispatchWheel(int(notches));
        if (drop) tkDispatchDrop(drop->path.c_str());
        motion = repeat = drop = nullptr;
        notches = 0;
    };
    for (const InputEvent& event : events) {
        switch (event.kind) {
        case InputEvent::kindMotion:
            if (repeat || notches != 0 || drop) flush();
            motion = &event;
            break;
        case InputEvent::kindKey:
            if (event.code < 0) break;
            if (event.repeat && (!repeat || repeat->code == event.code) && !motion && notches == 0 && !drop) {
                repeat = &event;
                break;
            }
            flush();
            if (event.repeat)
                repeat = &event;
            else
                tkDispatchKey(event.code);
            break;
        case InputEvent::kindWheel:
            if (motion || repeat || drop) flush();
            // Bounded: a flood of notches cannot overflow the sum.
            if (notches + event.notches > std::numeric_limits<int>::max() / 2 ||
                notches + event.notches < std::numeric_limits<int>::min() / 2)
                flush();
            notches += event.notches;
            break;
        case InputEvent::kindDrop:
            if (motion || repeat || notches != 0) flush();
            drop = &event;
            break;
        case InputEvent::kindButton:
            flush();
            tkDispatchButton(event.button, event.pressed, event.x, event.y);
            break;
        }
    }
    flush();
}

int tkDisplayHolding(const DisplayBounds* displays, int count, int x, int y) {
    int best = -1;
    double bestDistance = 0;
    for (int i = 0; displays && i < count; ++i) {
        const DisplayBounds& d = displays[i];
        if (d.width <= 0 || d.height <= 0) continue;
        // Squared distance from the point to the rectangle; 0 inside it.
        const int64_t right = int64_t(d.x) + d.width, bottom = int64_t(d.y) + d.height;
        const int64_t dx = x < d.x ? int64_t(d.x) - x : (x >= right ? int64_t(x) - right + 1 : 0);
        const int64_t dy = y < d.y ? int64_t(d.y) - y : (y >= bottom ? int64_t(y) - bottom + 1 : 0);
        const double distance = double(dx) * double(dx) + double(dy) * double(dy);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}
