// The toolkit's routing without a window: key translation, call order, button numbering and
// the held-button bookkeeping behind drags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/toolkit.h"

namespace {

// One log at namespace scope, because the captureless lambdas below can reach nothing narrower.
// All buttons and keys append to it, so comparing the whole vector checks the order of calls as
// well as their number.
std::vector<std::string> calls;

// Packs the whole event into one string: a left press at 10,20 logs "press 16 b1 10,20". The name
// comes from the registering lambda and the number after it from the event, so a routine called
// for the wrong kind shows up.
void record(const std::string& name, const MouseEvent& event) {
    calls.push_back(name + " " + std::to_string(event.kind) + " b" + std::to_string(event.button) + " " +
                    std::to_string(event.x) + "," + std::to_string(event.y));
}

// Routines and held buttons live in the toolkit, not in the fixture, so they outlast a test unless
// they are reset. Resetting on both sides keeps each test independent of what ran before it and
// leaves none of its lambdas registered.
class Routing : public ::testing::Test {
protected:
    void SetUp() override {
        tkResetRoutines();
        calls.clear();
    }
    void TearDown() override { tkResetRoutines(); }
};

TEST(KeyTranslation, CharactersAsTypedOthersDropped) {
    struct Case {
        unsigned char key;
        int code;
    };
    // '@' and '[' are the neighbours of 'A' and 'Z', '`' and '{' those of 'a' and 'z', so a range
    // check that is off by one fails here.
    const Case cases[] = {
        {13, keyReturn}, {27, keyEscape}, {32, keySpace}, {'0', '0'}, {'9', '9'}, {'a', 'a'}, {'z', 'z'},
        {'A', 'A'}, {'Z', 'Z'},
        // Punctuation sharing the arrows' codes, control characters (Ctrl+letter, Tab,
        // Backspace, Delete), Shift+digit and bytes above ASCII reach nothing.
        {'%', -1}, {'&', -1}, {'\'', -1}, {'(', -1}, {1, -1}, {8, -1}, {9, -1}, {10, -1}, {127, -1}, {'!', -1},
        {'@', -1}, {'[', -1}, {'`', -1}, {'{', -1}, {0, -1}, {200, -1}, {255, -1},
    };
    // The cast prints the key as a number; an unsigned char would be streamed as a raw, perhaps
    // unprintable, character.
    for (const Case& c : cases) EXPECT_EQ(tkTranslateChar(c.key), c.code) << "key " << int(c.key);
}

TEST(KeyTranslation, ArrowsOnlyAmongSpecialKeys) {
    // 100 to 103 are GLUT's special key codes for left, up, right and down.
    EXPECT_EQ(tkTranslateSpecial(100), keyLeft);
    EXPECT_EQ(tkTranslateSpecial(101), keyUp);
    EXPECT_EQ(tkTranslateSpecial(102), keyRight);
    EXPECT_EQ(tkTranslateSpecial(103), keyDown);
    // F1-F12, Home/End/Page/Insert, Num Lock and freeglut 3.4's Shift/Ctrl/Alt notifications.
    for (int key : {1, 12, 104, 105, 106, 107, 108, 109, 112, 113, 114, 115, 116, 117, 0, -1, 37, 38})
        EXPECT_EQ(tkTranslateSpecial(key), -1) << "special " << key;
}

TEST_F(Routing, AllRoutinesOfACodeInRegistrationOrder) {
    tkKeyDownFunc('b', [] { calls.push_back("b1"); });
    // A routine for another code between the two for 'b' shows that the dispatch passes over it
    // and still reaches the second.
    tkKeyDownFunc('n', [] { calls.push_back("n"); });
    tkKeyDownFunc('b', [] { calls.push_back("b2"); });
    tkKeyDownFunc(keyUp, [] { calls.push_back("up"); });

    EXPECT_TRUE(tkDispatchKey('b'));
    EXPECT_EQ(calls, (std::vector<std::string>{"b1", "b2"}));
    calls.clear();
    EXPECT_TRUE(tkDispatchKey(tkTranslateSpecial(101)));
    EXPECT_EQ(calls, (std::vector<std::string>{"up"}));
    calls.clear();
    // Upper case (Caps Lock, Shift) and untranslated keys reach nothing.
    EXPECT_FALSE(tkDispatchKey(tkTranslateChar('B')));
    // 'B' translates to itself and misses only because no routine has that code; '%' has already
    // become -1 here, the same value the next line passes directly.
    EXPECT_FALSE(tkDispatchKey(tkTranslateChar('%')));
    EXPECT_FALSE(tkDispatchKey(-1));
    EXPECT_TRUE(calls.empty());
}

TEST_F(Routing, ButtonNumberingAndPressReleaseEvents) {
    for (int button : {mouseLeft, mouseRight, mouseMiddle}) {
        // The same pair is registered for each button, so only the event's own button field can
        // tell the calls apart in the log.
        tkMouseFunc(button, mousePress, [](const MouseEvent& e) { record("press", e); });
        tkMouseFunc(button, mouseRelease, [](const MouseEvent& e) { record("release", e); });
    }
    // freeglut counts left, middle, right as 0, 1, 2, while the toolkit's codes are 1, 4 and 2.
    // Freeglut's 1 must therefore arrive as b4 and its 2 as b2.
    EXPECT_TRUE(tkDispatchButton(0, true, 10, 20));   // freeglut left
    EXPECT_TRUE(tkDispatchButton(2, true, 11, 21));   // freeglut right
    EXPECT_TRUE(tkDispatchButton(1, true, 12, 22));   // freeglut middle
    EXPECT_TRUE(tkDispatchButton(1, false, -5, 900)); // a release outside the window still counts
    EXPECT_FALSE(tkDispatchButton(3, true, 0, 0));    // wheel
    EXPECT_FALSE(tkDispatchButton(4, false, 0, 0));
    // The exact comparison also proves that the two wheel calls logged nothing and that the
    // outside position came through unclamped.
    EXPECT_EQ(calls, (std::vector<std::string>{"press 16 b1 10,20", "press 16 b2 11,21", "press 16 b4 12,22",
                                               "release 32 b4 -5,900"}));
}

TEST_F(Routing, MoveCallsEachHeldButtonLeftRightMiddle) {
    // Registered middle first: the order of a move is the buttons', not the registration's.
    tkMouseFunc(mouseMiddle, mouseMove, [](const MouseEvent& e) { record("move", e); });
    tkMouseFunc(mouseRight, mouseMove, [](const MouseEvent& e) { record("move", e); });
    tkMouseFunc(mouseLeft, mouseMove, [](const MouseEvent& e) { record("move", e); });
    tkMouseFunc(mouseLeft, mouseMove, [](const MouseEvent& e) { record("move2", e); });

    // The move routines are already registered, so this false can only come from no button being
    // held.
    EXPECT_FALSE(tkDispatchMotion(1, 1));  // nothing held
    // The presses come in yet another order, middle, left, right, so neither press order nor
    // registration order can produce the expected list. No press routine is registered, yet the
    // buttons must still count as held.
    tkDispatchButton(1, true, 0, 0);        // middle
    tkDispatchButton(0, true, 0, 0);        // left
    tkDispatchButton(2, true, 0, 0);        // right
    EXPECT_TRUE(tkDispatchMotion(5, 6));
    // One motion gives four calls: buttons go left, right, middle, and within the left button
    // "move" precedes "move2" as registered.
    EXPECT_EQ(calls, (std::vector<std::string>{"move 64 b1 5,6", "move2 64 b1 5,6", "move 64 b2 5,6",
                                               "move 64 b4 5,6"}));
    calls.clear();
    tkDispatchButton(0, false, 5, 6);
    tkDispatchButton(1, false, 5, 6);
    EXPECT_TRUE(tkDispatchMotion(7, 8));
    EXPECT_EQ(calls, (std::vector<std::string>{"move 64 b2 7,8"}));
    calls.clear();
    tkDispatchButton(2, false, 7, 8);
    EXPECT_FALSE(tkDispatchMotion(9, 9));
    EXPECT_TRUE(calls.empty());
}

TEST_F(Routing, ResetForgetsRoutinesAndHeldButtons) {
    tkReshapeFunc([](int, int) {});
    tkKeyDownFunc('a', [] { calls.push_back("a"); });
    tkMouseFunc(mouseLeft, mouseMove, [](const MouseEvent& e) { record("move", e); });
    tkDispatchButton(0, true, 0, 0);
    tkResetRoutines();
    EXPECT_EQ(tkReshapeRoutine(), nullptr);
    // Registered again so that a routine is there to be called: without it the motion below would
    // return false even if the left button were still held.
    tkMouseFunc(mouseLeft, mouseMove, [](const MouseEvent& e) { record("move", e); });
    EXPECT_FALSE(tkDispatchKey('a'));
    EXPECT_FALSE(tkDispatchMotion(1, 1));  // the press before the reset is forgotten
    EXPECT_TRUE(calls.empty());
}

}  // namespace
