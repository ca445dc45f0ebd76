// A small window toolkit: one double-buffered GL window, reshape/key/mouse routine lists and
// a blocking event loop with no idle processing. The SDL glue (toolkit_sdl.cpp) only
// translates events; the routing and folding below are plain code that tests drive without
// a window.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Display mode bits.
enum : unsigned { tkDoubleBuffer = 0x2, tkDepth16 = 0x100 };

// Key codes the routines are registered for: characters as typed ('0'-'9', 'a'-'z', 'A'-'Z')
// and these keys, whose codes no such character uses.
enum : int {
    keyReturn = 13, keyEscape = 27, keySpace = 32, keyPageUp = 33, keyPageDown = 34, keyHome = 36,
    keyLeft = 37, keyUp = 38, keyRight = 39, keyDown = 40, keyF12 = 123
};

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
// Wheel notches, positive away from the user.
using WheelRoutine = void (*)(int notches);
// A file dropped on the window.
using DropRoutine = void (*)(const char* path);
// Called by the loop at a steady pace while registered (a motion playing).
using TickRoutine = void (*)();

// --- Window (toolkit_sdl.cpp) ---
void tkInitPosition(int x, int y, int width, int height);
void tkInitDisplayMode(unsigned mode);
// Creates and shows the window with a current GL context and binds Escape (exit code 0).
// Returns false when there is no display or no context; tkWindowError says why.
bool tkInitWindow(const char* title);
const char* tkWindowError();
void tkSetTitle(const char* title);
void tkSwapBuffers();
struct OverlayFont;
// Writes text onto the window as it shows now, over the frame presented last, in the font's
// colour with a transparent background; the next swap covers it. Does nothing where the window
// system offers no way to draw so (see tkCanDrawText).
void tkDrawText(OverlayFont* font, int x, int top, const char* text, int length);
// Whether tkDrawText can draw on this window (X11 with the RENDER extension).
bool tkCanDrawText();
// What the window shows now, overlay included, read back from the window system: 8-bit RGB,
// rows top to bottom. False with a reason where it cannot be read.
bool tkReadWindow(int& width, int& height, std::vector<unsigned char>& rgb, std::string& reason);
// Size in pixels of the display that holds the window's centre.
void tkScreenSize(int& width, int& height);
// Calls the reshape routine with the drawable size, then dispatches events until the window
// is closed, and returns. `display` repaints the current picture whenever the window system
// has lost it (exposed, mapped again, restored).
void tkExec(DisplayRoutine display);

// --- Following files (follow.cpp) ---
// Watches exactly these files (replacing the last set) for changes on disk: written and closed,
// renamed into place, or written in place and then left alone. False when some cannot be
// watched (the rest still are).
bool tkWatchFiles(const std::vector<std::string>& paths);
// Called on the event loop's thread once a change to a watched file has settled; changes that
// come while it waits are one call.
void tkChangeFunc(KeyRoutine routine);
// The event loop hands every event type it does not know here; true when it was ours.
bool tkHandleChangeEvent(uint32_t sdlEventType);

// When a change is due: a file closed or renamed into place shortly after (other files of
// one export may follow), one written in place once nothing has written to it for a while.
constexpr int followFinishedMs = 50;
constexpr int followQuietMs = 400;
struct SettleState {
    bool pending = false;
    int64_t due = 0;   // milliseconds, on the clock `now` is read from
};
void settleEvent(SettleState& state, bool finished, int64_t now);
// Milliseconds until the change is due (0: now), or -1 when none is pending.
int settleTimeout(const SettleState& state, int64_t now);
// True once when the pending change is due, which it then clears.
bool settleDue(SettleState& state, int64_t now);

// --- Routing (toolkit.cpp), independent of any window ---
void tkReshapeFunc(ReshapeRoutine routine);
void tkKeyDownFunc(int code, KeyRoutine routine);
void tkMouseFunc(int button, int event, MouseRoutine routine);
void tkWheelFunc(WheelRoutine routine);
void tkDropFunc(DropRoutine routine);
// Calls `routine` from the loop every `milliseconds` (at least 1) between events; nullptr
// stops it, and the loop goes back to waiting for events alone. A tick that comes late is not
// made up for: the next one is due a whole interval after it.
void tkTickFunc(TickRoutine routine, int milliseconds);
TickRoutine tkTickRoutine();
int tkTickInterval();
// Forgets every registered routine and the held buttons (tests).
void tkResetRoutines();

ReshapeRoutine tkReshapeRoutine();
// Maps an SDL key symbol and modifier state to the code of a key that is not a character
// (Return, Space, the arrows...), or -1: characters come from the text typed.
int tkTranslateKey(int sdlKey, unsigned sdlModifiers);
// The codes of the characters in `utf8` (the text a key press typed on the layout in use, so
// Shift and Caps Lock are already applied): digits and letters; nothing with Ctrl or Alt
// held, where a key types a control character or a menu key.
std::vector<int> tkTranslateText(const char* utf8, unsigned sdlModifiers);
// Calls every routine registered for `code`, in registration order. Returns whether any ran.
bool tkDispatchKey(int code);
// A press or release of an SDL button (1 left, 2 middle, 3 right; others ignored).
bool tkDispatchButton(int sdlButton, bool pressed, int x, int y);
// A pointer move: the move routines of each held button, in the order left, right, middle.
bool tkDispatchMotion(int x, int y);
bool tkDispatchWheel(int notches);
bool tkDispatchDrop(const char* path);

// One input event in the toolkit's terms, as the glue hands them over.
struct InputEvent {
    enum Kind { kindKey, kindButton, kindMotion, kindWheel, kindDrop } kind = kindKey;
    int code = -1;         // key: the translated code
    bool repeat = false;   // key: an auto-repeat of a held key
    int button = 0;        // button: SDL numbering
    bool pressed = false;  // button
    int x = 0, y = 0;      // button, motion
    int notches = 0;       // wheel
    std::string path;      // drop
};

// Dispatches the events that queued up together while the last frame was drawn, folding
// what piled up: pointer moves into the last one, auto-repeats of one key into one step,
// wheel notches into their sum and several dropped files into the last. Separate presses
// and the order of everything else are kept.
void tkDispatchBatch(const std::vector<InputEvent>& events);

struct DisplayBounds {
    int x, y, width, height;
};
// Index of the display that holds the point: the one whose bounds contain it, else the
// nearest one; -1 when there is no display with an area.
int tkDisplayHolding(const DisplayBounds* displays, int count, int x, int y);
