// The toolkit's routing without a window: key translation, call order, button numbering, the
// held-button bookkeeping behind drags, folding of queued input and the choice of display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/toolkit.h"

#include <SDL2/SDL_keycode.h>

namespace {

// Log shared by the tests in this file: the registered routines append a line to it, and a test
// then compares the whole vector, so a missing call, an extra call and a wrong order all fail
// alike. It sits at namespace scope because the routines are lambdas without captures and have no
// other way to reach it.
std::vector<std::string> calls;

// Writes a mouse event as "name kind bbutton x,y". A left press at 10,20 gives "press 16 b1
// 10,20". The expected strings below therefore pin the numeric values too: 16, 32 and 64 for
// press, release and move, and 1, 2 and 4 for left, right and middle.
void record(const std::string& name, const MouseEvent& event) {
    calls.push_back(name + " " + std::to_string(event.kind) + " b" + std::to_string(event.button) + " " +
                    std::to_string(event.x) + "," + std::to_string(event.y));
}

// Routines and held buttons live in the toolkit, not in the fixture object, so they outlast a
// single test. The reset on both sides keeps one test's registrations from answering another
// test's events.
class Routing : public ::testing::Test {
protected:
    void SetUp() override {
        tkResetRoutines();
        calls.clear();
    }
    void TearDown() override { tkResetRoutines(); }
};

// A code of -1 means the key acts on nothing as a key. Letters and digits must give -1 here
// because they arrive a second time as text; a code from both routes would run their routines
// twice for one press.
TEST(KeyTranslation, KeysAsPressedCharactersOnlyAsText) {
    struct Case {
        int key;
        unsigned modifiers;
        int code;
    };
    const Case cases[] = {
        {SDLK_RETURN, 0, keyReturn}, {SDLK_KP_ENTER, 0, keyReturn}, {SDLK_ESCAPE, 0, keyEscape},
        {SDLK_SPACE, 0, keySpace}, {SDLK_LEFT, 0, keyLeft}, {SDLK_UP, 0, keyUp}, {SDLK_RIGHT, 0, keyRight},
        {SDLK_DOWN, 0, keyDown}, {SDLK_HOME, 0, keyHome}, {SDLK_PAGEUP, 0, keyPageUp},
        {SDLK_PAGEDOWN, 0, keyPageDown}, {SDLK_F12, 0, keyF12},
        // Keys that come as key-down messages whatever the modifiers.
        {SDLK_UP, KMOD_LSHIFT | KMOD_CAPS, keyUp}, {SDLK_RETURN, KMOD_LCTRL, keyReturn},
        {SDLK_SPACE, KMOD_RSHIFT, keySpace},
        // The keypad moves without Num Lock; with it, it types digits, which come as text.
        {SDLK_KP_8, 0, keyUp}, {SDLK_KP_7, 0, keyHome}, {SDLK_KP_9, 0, keyPageUp}, {SDLK_KP_3, 0, keyPageDown},
        {SDLK_KP_5, 0, -1}, {SDLK_KP_5, KMOD_NUM, -1}, {SDLK_KP_8, KMOD_NUM, -1},
        // Digits and letters are characters: their key symbols say nothing of the layout.
        {'0', 0, -1}, {'7', 0, -1}, {'a', 0, -1}, {'a', KMOD_LSHIFT, -1},
        {'%', 0, -1}, {SDLK_TAB, 0, -1}, {SDLK_BACKSPACE, 0, -1}, {SDLK_DELETE, 0, -1}, {SDLK_F1, 0, -1},
        {SDLK_END, 0, -1}, {SDLK_LSHIFT, 0, -1}, {SDLK_CAPSLOCK, 0, -1}, {SDLK_NUMLOCKCLEAR, 0, -1}, {0, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tkTranslateKey(c.key, c.modifiers), c.code) << "key " << c.key << " modifiers " << c.modifiers;
}

// One text may yield several codes, in typing order, and characters that bind nothing are dropped
// without ending the scan: the two bytes of 'é' go and the 'z' after them stays. In such a literal
// the hex escape ends only because 'z' is no hex digit; a letter from a to f there would become
// part of the escape.
TEST(KeyTranslation, TextGivesDigitsAndLettersAsTyped) {
    using Codes = std::vector<int>;
    struct Case {
        const char* text;
        unsigned modifiers;
        Codes codes;
    };
    const Case cases[] = {
        {"a", 0, {'a'}}, {"A", KMOD_LSHIFT, {'A'}}, {"7", KMOD_LSHIFT, {'7'}}, {"0", KMOD_NUM, {'0'}},
        // Punctuation, a space (Space is a key) and characters beyond ASCII ('è', 'é') bind nothing.
        {"%", KMOD_LSHIFT, {}}, {" ", 0, {}}, {"\xc3\xa8", 0, {}}, {"\xc3\xa9z", 0, {'z'}},
        // An input method may hand over several characters at once.
        {"ab9", 0, {'a', 'b', '9'}},
        // Ctrl and Alt make control characters and menu keys.
        {"b", KMOD_LCTRL, {}}, {"b", KMOD_RALT, {}}, {"", 0, {}}, {nullptr, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tkTranslateText(c.text, c.modifiers), c.codes) << (c.text ? c.text : "null");
}

// Registering a second routine for a code adds to the first instead of replacing it. The 'n'
// routine sits between the two for 'b' to show that only the matching ones run.
TEST_F(Routing, AllRoutinesOfACodeInRegistrationOrder) {
    tkKeyDownFunc('b', [] { calls.push_back("b1"); });
    tkKeyDownFunc('n', [] { calls.push_back("n"); });
    tkKeyDownFunc('b', [] { calls.push_back("b2"); });
    tkKeyDownFunc(keyUp, [] { calls.push_back("up"); });

    EXPECT_TRUE(tkDispatchKey('b'));
    EXPECT_EQ(calls, (std::vector<std::string>{"b1", "b2"}));
    calls.clear();
    EXPECT_TRUE(tkDispatchKey(tkTranslateKey(SDLK_UP, 0)));
    EXPECT_EQ(calls, (std::vector<std::string>{"up"}));
    calls.clear();
    // Upper case (Caps Lock, Shift) and untranslated keys reach nothing.
    EXPECT_FALSE(tkDispatchKey(tkTranslateText("B", KMOD_CAPS)[0]));
    // 'b' has two routines by now, yet its key symbol translates to -1, so the press reaches
    // neither; only the typed text does.
    EXPECT_FALSE(tkDispatchKey(tkTranslateKey('b', 0)));
    EXPECT_FALSE(tkDispatchKey(-1));
    EXPECT_TRUE(calls.empty());
}

// SDL counts left, middle, right as 1, 2, 3, while events carry 1, 4, 2 for them. SDL button 3 is
// therefore logged as b2 and SDL button 2 as b4. Positions pass through unclamped, as the release
// at -5,900 shows.
TEST_F(Routing, ButtonNumberingAndPressReleaseEvents) {
    for (int button : {mouseLeft, mouseRight, mouseMiddle}) {
        tkMouseFunc(button, mousePress, [](const MouseEvent& e) { record("press", e); });
        tkMouseFunc(button, mouseRelease, [](const MouseEvent& e) { record("release", e); });
    }
    EXPECT_TRUE(tkDispatchButton(1, true, 10, 20));   // SDL left
    EXPECT_TRUE(tkDispatchButton(3, true, 11, 21));   // SDL right
    EXPECT_TRUE(tkDispatchButton(2, true, 12, 22));   // SDL middle
    EXPECT_TRUE(tkDispatchButton(2, false, -5, 900)); // a release outside the window still counts
    EXPECT_FALSE(tkDispatchButton(4, true, 0, 0));    // side buttons
    EXPECT_FALSE(tkDispatchButton(0, false, 0, 0));
    EXPECT_EQ(calls, (std::vector<std::string>{"press 16 b1 10,20", "press 16 b2 11,21", "press 16 b4 12,22",
                                               "release 32 b4 -5,900"}));
}

TEST_F(Routing, MoveCallsEachHeldButtonLeftRightMiddle) {
    // Registered middle first: the order of a move is the buttons', not the registration's.
    tkMouseFunc(mouseMiddle, mouseMove, [](const MouseEvent& e) { record("move", e); });
    tkMouseFunc(mouseRight, mouseMove, [](const MouseEvent& e) { record("move", e); });
    tkMouseFunc(mouseLeft, mouseMove, [](const MouseEvent& e) { record("move", e); });
    tkMouseFunc(mouseLeft, mouseMove, [](const MouseEvent& e) { record("move2", e); });

    // Move routines are registered for all three buttons, but a motion is reported as handled only
    // while one of those is down.
    EXPECT_FALSE(tkDispatchMotion(1, 1));  // nothing held
    // No press routine is registered in this test, so the held state has to be kept apart from the
    // routines. The press order (middle, left, right) also differs from the expected call order,
    // which rules it out as the source of that order.
    tkDispatchButton(2, true, 0, 0);        // middle
    tkDispatchButton(1, true, 0, 0);        // left
    tkDispatchButton(3, true, 0, 0);        // right
    EXPECT_TRUE(tkDispatchMotion(5, 6));
    // Each call names the one button it is made for, not a mask of all that are held. Both left
    // routines run before the right one's turn.
    EXPECT_EQ(calls, (std::vector<std::string>{"move 64 b1 5,6", "move2 64 b1 5,6", "move 64 b2 5,6",
                                               "move 64 b4 5,6"}));
    calls.clear();
    tkDispatchButton(1, false, 5, 6);
    tkDispatchButton(2, false, 5, 6);
    EXPECT_TRUE(tkDispatchMotion(7, 8));
    EXPECT_EQ(calls, (std::vector<std::string>{"move 64 b2 7,8"}));
    calls.clear();
    tkDispatchButton(3, false, 7, 8);
    EXPECT_FALSE(tkDispatchMotion(9, 9));
    EXPECT_TRUE(calls.empty());
}

TEST_F(Routing, ResetForgetsRoutinesAndHeldButtons) {
    // An empty routine is enough: it makes the null check after the reset mean something.
    tkReshapeFunc([](int, int) {});
    tkKeyDownFunc('a', [] { calls.push_back("a"); });
    tkMouseFunc(mouseLeft, mouseMove, [](const MouseEvent& e) { record("move", e); });
    tkWheelFunc([](int) { calls.push_back("wheel"); });
    tkDropFunc([](const char*) { calls.push_back("drop"); });
    tkDispatchButton(1, true, 0, 0);
    tkResetRoutines();
    EXPECT_EQ(tkReshapeRoutine(), nullptr);
    // Registered again on purpose. Without a move routine the motion below would return false
    // anyway, and a button still held from before the reset would go unnoticed.
    tkMouseFunc(mouseLeft, mouseMove, [](const MouseEvent& e) { record("move", e); });
    EXPECT_FALSE(tkDispatchKey('a'));
    EXPECT_FALSE(tkDispatchMotion(1, 1));  // the press before the reset is forgotten
    EXPECT_FALSE(tkDispatchWheel(1));
    EXPECT_FALSE(tkDispatchDrop("x"));
    EXPECT_TRUE(calls.empty());
}

// The code is one already translated, so -1 stands for a key that has none. With repeat left false
// the event is a fresh press, which is never folded.
InputEvent keyEvent(int code, bool repeat = false) {
    InputEvent e;
    e.kind = InputEvent::kindKey;
    e.code = code;
    e.repeat = repeat;
    return e;
}
InputEvent moveEvent(int x, int y) {
    InputEvent e;
    e.kind = InputEvent::kindMotion;
    e.x = x;
    e.y = y;
    return e;
}
// Starts from a move to take over the position, so the kind has to be set afterwards.
InputEvent buttonEvent(int button, bool pressed, int x, int y) {
    InputEvent e = moveEvent(x, y);
    e.kind = InputEvent::kindButton;
    e.button = button;
    e.pressed = pressed;
    return e;
}
InputEvent wheelEvent(int notches) {
    InputEvent e;
    e.kind = InputEvent::kindWheel;
    e.notches = notches;
    return e;
}
InputEvent dropEvent(const std::string& path) {
    InputEvent e;
    e.kind = InputEvent::kindDrop;
    e.path = path;
    return e;
}

// What queued up behind a slow frame comes as one step of each kind; presses, releases and
// the order of everything stay.
TEST_F(Routing, BatchFoldsWhatPiledUpAndKeepsTheOrder) {
    tkKeyDownFunc(keyUp, [] { calls.push_back("up"); });
    tkKeyDownFunc('b', [] { calls.push_back("b"); });
    tkMouseFunc(mouseLeft, mouseMove, [](const MouseEvent& e) { record("move", e); });
    tkMouseFunc(mouseLeft, mousePress, [](const MouseEvent& e) { record("press", e); });
    tkMouseFunc(mouseLeft, mouseRelease, [](const MouseEvent& e) { record("release", e); });
    tkWheelFunc([](int n) { calls.push_back("wheel " + std::to_string(n)); });
    tkDropFunc([](const char* p) { calls.push_back(std::string("drop ") + p); });

    struct Case {
        const char* name;
        std::vector<InputEvent> batch;
        // The expected log. Inside the loop c.calls is this field, while plain calls is the shared
        // log.
        std::vector<std::string> calls;
    };
    // Folding joins neighbours of one kind only. Notches 1, 1, 2 and -1 make a single "wheel 3",
    // and a sum of 0 makes no call. Repeats of up, up, b, up give "up", "b", "up", since the b
    // between them ends the first run. In the drag the folded move must stay ahead of the release,
    // or no button would be held when it is dispatched.
    const Case cases[] = {
        {"a held key's repeats are one step",
         {keyEvent(keyUp, true), keyEvent(keyUp, true), keyEvent(keyUp, true)}, {"up"}},
        {"separate presses each act", {keyEvent(keyUp), keyEvent(keyUp), keyEvent('b'), keyEvent('b')},
         {"up", "up", "b", "b"}},
        {"a press then its repeats: the press and one step",
         {keyEvent('b'), keyEvent('b', true), keyEvent('b', true)}, {"b", "b"}},
        {"repeats of another key end the fold",
         {keyEvent(keyUp, true), keyEvent(keyUp, true), keyEvent('b', true), keyEvent(keyUp, true)},
         {"up", "b", "up"}},
        {"untranslated keys are nothing", {keyEvent(-1), keyEvent(-1, true)}, {}},
        {"notches add up", {wheelEvent(1), wheelEvent(1), wheelEvent(2), wheelEvent(-1)}, {"wheel 3"}},
        {"notches that cancel are nothing", {wheelEvent(1), wheelEvent(-1)}, {}},
        {"the last of several dropped files", {dropEvent("one"), dropEvent("two")}, {"drop two"}},
        {"a drag: press, the last move, release",
         {buttonEvent(1, true, 1, 1), moveEvent(2, 2), moveEvent(3, 3), moveEvent(4, 5), buttonEvent(1, false, 4, 5)},
         {"press 16 b1 1,1", "move 64 b1 4,5", "release 32 b1 4,5"}},
        {"folds keep their place among the rest",
         {keyEvent(keyUp, true), keyEvent(keyUp, true), wheelEvent(1), wheelEvent(1), keyEvent('b'),
          keyEvent(keyUp, true), dropEvent("x")},
         {"up", "wheel 2", "b", "up", "drop x"}},
    };
    for (const Case& c : cases) {
        // Only the log is cleared between rows; routines and held buttons carry over. A row that
        // presses a button should release it too, as the drag does.
        calls.clear();
        tkDispatchBatch(c.batch);
        EXPECT_EQ(calls, c.calls) << c.name;
    }
}

TEST(DisplayChoice, TheDisplayHoldingTheWindowsCentre) {
    // Each entry is x, y, width, height, and the far edge is exclusive: column 1279 belongs to the
    // first display and 1280 to the second.
    const DisplayBounds sideBySide[] = {{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}};
    // The second display covers y from -200 to 1719, so a point at 2000,-100 is inside it although
    // it lies above the other two.
    const DisplayBounds mixed[] = {{0, 0, 1920, 1080}, {1920, -200, 1080, 1920}, {-1280, 0, 1280, 1024}};
    // The point 0,0 is the very origin of the empty first entry, yet the answer is 1. Skipped
    // entries still count in the index returned.
    const DisplayBounds withEmpty[] = {{0, 0, 0, 0}, {100, 100, 800, 600}};
    struct Case {
        const char* name;
        const DisplayBounds* displays;
        int count;
        int x, y;
        int expected;
    };
    // A point on no display goes to the nearest: 1500,5000 lies straight below the second display,
    // whose columns run from 1280 to 2559. In the far row a squared distance would be about 8e18,
    // which needs 64 bits.
    const Case cases[] = {
        {"left of two", sideBySide, 2, 640, 512, 0},
        {"right of two", sideBySide, 2, 1920, 512, 1},
        {"on the shared edge: the one that starts there", sideBySide, 2, 1280, 100, 1},
        {"last column of the first", sideBySide, 2, 1279, 100, 0},
        {"portrait display above the others' top", mixed, 3, 2000, -100, 1},
        {"display left of the origin", mixed, 3, -10, 10, 2},
        {"off every display: the nearest", mixed, 3, 4000, 500, 1},
        {"below everything: the nearest", sideBySide, 2, 1500, 5000, 1},
        {"far outside, no overflow", sideBySide, 2, -2000000000, 2000000000, 0},
        {"displays without an area are skipped", withEmpty, 2, 0, 0, 1},
        {"no displays", sideBySide, 0, 0, 0, -1},
        {"only empty displays", withEmpty, 1, 0, 0, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(tkDisplayHolding(c.displays, c.count, c.x, c.y), c.expected) << c.name;
    // A null list gives -1 even though the count claims three entries.
    EXPECT_EQ(tkDisplayHolding(nullptr, 3, 0, 0), -1);
}

}  // namespace
