// The key and mouse routines driven through the toolkit's routing, from the start view.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/view_state.h"
#include "platform/toolkit.h"

namespace {

// Counts calls to redrawRoutine. The fixture puts countRedraw there in place of displayFrame, so a
// test can tell one redraw from two without drawing.
int redraws = 0;
void countRedraw() { ++redraws; }

class Bindings : public testing::Test {
protected:
    // Also called by hand inside the table tests, so it has to bring back the whole start state
    // however often it runs: routines dropped and bound again, statics reset before the start view
    // is applied, the counter last.
    void SetUp() override
    {
        tkResetRoutines();
        registerBindings();
        resetViewStateStatics(viewState);
        applyStartView(viewState);
        redrawRoutine = countRedraw;
        redraws = 0;
    }
    void TearDown() override
    {
        redrawRoutine = displayFrame;
        tkResetRoutines();
        resetViewStateStatics(viewState);
    }
    // The cast keeps a character above 127 from becoming a negative key code where char is signed.
    static void keys(const std::string& sequence)
    {
        for (char c : sequence)
            tkDispatchKey(static_cast<unsigned char>(c));
    }
    static void key(int code, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            tkDispatchKey(code);
    }
};

} // namespace

TEST_F(Bindings, CameraKeysMoveByOneDegreeOrOneStep)
{
    // Up and Left work against Down and Right, one degree each: rotX is -2 + 3 = 1, rotY is 2 - 1
    // = 1, and three z against one x leave rotZ at -2. That is 12 keys.
    key(keyUp); key(keyUp); key(keyDown, 3); key(keyLeft, 2); key(keyRight); keys("zzzx");
    EXPECT_FLOAT_EQ(viewState.rotX, 1);
    EXPECT_FLOAT_EQ(viewState.rotY, 1);
    EXPECT_FLOAT_EQ(viewState.rotZ, -2);
    // The start step is 0.1, so three a and one d give -0.3 + 0.1 = -0.2. These 15 keys and the 12
    // above must each have redrawn once.
    keys("aaad" "www" "s" "o" "pp" "ccc" "v");
    EXPECT_FLOAT_EQ(viewState.tranX, -0.2f);
    EXPECT_FLOAT_EQ(viewState.tranZ, 0.2f);
    EXPECT_FLOAT_EQ(viewState.tranY, -0.1f);
    EXPECT_FLOAT_EQ(viewState.zoom, 0.2f);
    EXPECT_EQ(redraws, 12 + 15);
}

TEST_F(Bindings, WrapsAndCyclesFromTheStartView)
{
    // The start view these rows count from is background 2, fovY 67.5, aspect 1, draw mode 0 and
    // step 0.1. Backgrounds run from 0 to 21, so 20 presses of b go 2, 3, ... 21, 0. Each f adds
    // 5: six reach 97.5, and the seventh wraps to 47.5 rather than going to 102.5.
    struct Case {
        const char* name;
        std::vector<int> codes;
        void (*check)(const ViewState&);
    } cases[] = {
        {"b from start shows entry 3", {'b'}, [](const ViewState& s) { EXPECT_EQ(s.bgIndex, 3); }},
        {"22 b come back to 2", std::vector<int>(22, 'b'), [](const ViewState& s) { EXPECT_EQ(s.bgIndex, 2); }},
        {"20 b reach 0 through 21", std::vector<int>(20, 'b'), [](const ViewState& s) { EXPECT_EQ(s.bgIndex, 0); }},
        {"f six times reaches 97.5", std::vector<int>(6, 'f'), [](const ViewState& s) { EXPECT_FLOAT_EQ(s.fovY, 97.5f); }},
        {"f seven times wraps to 47.5", std::vector<int>(7, 'f'), [](const ViewState& s) { EXPECT_FLOAT_EQ(s.fovY, 47.5f); }},
        {"f eight times is 52.5", std::vector<int>(8, 'f'), [](const ViewState& s) { EXPECT_FLOAT_EQ(s.fovY, 52.5f); }},
        {"5 at 0 gives 5", {'5', '5'}, [](const ViewState& s) { EXPECT_EQ(s.aspectIndex, 5); }},
        {"6 at 5 gives 0", {'6', '6', '6', '6', '6'}, [](const ViewState& s) { EXPECT_EQ(s.aspectIndex, 0); }},
        {"7 then 8 restores the step", {'7', '8'}, [](const ViewState& s) { EXPECT_EQ(s.moveStep, 0.1f); }},
        {"7 quadruples the step", {'7', 'a'}, [](const ViewState& s) { EXPECT_FLOAT_EQ(s.tranX, -0.4f); }},
        {"Space cycles the draw mode", {keySpace, keySpace, keySpace, keySpace},
         [](const ViewState& s) { EXPECT_EQ(s.drawMode, 1); }},
        {"Space from solid with light 2 goes to boxes unlit", {keySpace, 'l', 'l', keySpace},
         [](const ViewState& s) { EXPECT_EQ(s.drawMode, 2); EXPECT_EQ(s.lightMode, 0); }},
        {"l in wireframe cycles the wire colour", {'l', 'l', 'l', 'l'},
         [](const ViewState& s) { EXPECT_EQ(s.drawMode, 0); EXPECT_EQ(s.lightMode, 1); }},
        {"g toggles the guides", {'g'}, [](const ViewState& s) { EXPECT_EQ(s.hideGuides, 1); }},
        {"g twice shows them", {'g', 'g'}, [](const ViewState& s) { EXPECT_EQ(s.hideGuides, 0); }},
        {"2 then 1 apply the presets", {'2'}, [](const ViewState& s) { EXPECT_EQ(s.flatApplied, 1); EXPECT_EQ(s.smoothApplied, 0); }},
        {"Return resets what it resets and leaves the rest",
         {keySpace, '6', 'b', 'g', 'f', '7', 'a', keyUp, 'c', 'l', keyReturn},
         [](const ViewState& s) {
             EXPECT_EQ(s.rotX, 0); EXPECT_EQ(s.tranX, 0); EXPECT_EQ(s.zoom, 0);
             EXPECT_EQ(s.moveStep, 0.1f); EXPECT_EQ(s.bgIndex, 2); EXPECT_EQ(s.lightMode, 0);
             // Return sets 47.5, not the 67.5 of the start view, so the two resets are not
             // interchangeable.
             EXPECT_EQ(s.hideGuides, 0); EXPECT_EQ(s.fovY, 47.5f);
             // These two survive Return: Space had moved the draw mode from 0 to 1, and 6 the
             // aspect from 1 to 2.
             EXPECT_EQ(s.drawMode, 1); EXPECT_EQ(s.aspectIndex, 2);
         }},
        {"upper-case letters do nothing", {'B', 'G', 'F', 'A', 'Z', 'C', 'L'},
         [](const ViewState& s) {
             EXPECT_EQ(s.bgIndex, 2); EXPECT_EQ(s.hideGuides, 0); EXPECT_EQ(s.fovY, 67.5f);
             EXPECT_EQ(s.tranX, 0); EXPECT_EQ(s.rotZ, 0); EXPECT_EQ(s.zoom, 0); EXPECT_EQ(s.lightMode, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework runs SetUp once per test, not per row. Without this call each row would go
        // on from the state the row before it left.
        SetUp();
        for (int code : c.codes)
            tkDispatchKey(code);
        c.check(viewState);
    }
}

TEST_F(Bindings, EveryBoundKeyButTheInfoPanelRedrawsOnce)
{
    const std::string bound = "zxadwsopcv12bgf5678ln";
    for (char c : bound) {
        // Zeroed for every key, so that a missing redraw on one key cannot be hidden by a double
        // one on another.
        redraws = 0;
        EXPECT_TRUE(tkDispatchKey(c)) << c;
        EXPECT_EQ(redraws, 1) << c;
    }
    for (int code : {keyUp, keyDown, keyLeft, keyRight, keySpace, keyReturn}) {
        redraws = 0;
        tkDispatchKey(code);
        EXPECT_EQ(redraws, 1) << code;
    }
    EXPECT_FALSE(tkDispatchKey('j'));
    EXPECT_FALSE(tkDispatchKey('Q'));
}

// One continuous story: no step resets the view, so each expected value builds on the ones before
// it.
TEST_F(Bindings, DragsRotateZoomAndPanWithTheFirstHeldButton)
{
    // SDL buttons: 1 left, 2 middle, 3 right.
    tkDispatchButton(1, true, 100, 100);
    EXPECT_EQ(redraws, 0);
    tkDispatchMotion(110, 95);
    // The pointer went 10 right and 5 up. rotY falls by the x distance and rotX follows the y
    // distance, half a turn of the hand being no special case: one pixel is one degree.
    EXPECT_FLOAT_EQ(viewState.rotY, -10);
    EXPECT_FLOAT_EQ(viewState.rotX, -5);
    tkDispatchButton(3, true, 110, 95);   // right held too: left still wins
    redraws = 0;
    tkDispatchMotion(112, 100);
    // Measured from the last motion, not from the press: x 110 to 112 takes rotY from -10 to -12,
    // and y 95 to 100 brings rotX from -5 back to 0.
    EXPECT_FLOAT_EQ(viewState.rotY, -12);
    EXPECT_FLOAT_EQ(viewState.rotX, 0);
    EXPECT_EQ(viewState.zoom, 0);
    EXPECT_EQ(redraws, 2);                // one call per held button
    tkDispatchButton(1, false, 112, 100);
    // Right alone now. Its last position is still the press (95): while left acted, the
    // right button's routine call only redrew.
    tkDispatchMotion(112, 150);
    EXPECT_FLOAT_EQ(viewState.zoom, 55 * 0.02f);
    tkDispatchButton(3, false, 112, 150);
    tkDispatchButton(2, true, 0, 0);
    tkDispatchMotion(10, -20);            // up 20, right 10
    EXPECT_FLOAT_EQ(viewState.tranZ, 20 * 0.02f);
    EXPECT_FLOAT_EQ(viewState.tranX, 10 * 0.02f);
    tkDispatchButton(2, false, 10, -20);
    redraws = 0;
    EXPECT_FALSE(tkDispatchMotion(50, 50)); // nothing held: nothing called
    EXPECT_EQ(redraws, 0);
    tkDispatchButton(1, true, 5, 5);
    tkDispatchButton(1, false, 5, 5);     // press and release: only the release redraws
    EXPECT_EQ(redraws, 1);
    EXPECT_FLOAT_EQ(viewState.rotY, -12);
}

TEST_F(Bindings, UnboundedValuesNeitherCrashNorHang)
{
    // Each 8 quarters the step. From 0.1 a float reaches zero after fewer than 80 presses, and
    // quadrupling zero with 7 can never bring it back.
    for (int i = 0; i < 400; ++i) tkDispatchKey('8');
    EXPECT_EQ(viewState.moveStep, 0.0f); // underflows to zero and stays there
    for (int i = 0; i < 200; ++i) tkDispatchKey('7');
    EXPECT_EQ(viewState.moveStep, 0.0f);
    // Needed to get a non-zero step again. From 0.1, quadrupling passes the largest float after 66
    // presses.
    applyStartView(viewState);
    for (int i = 0; i < 200; ++i) tkDispatchKey('7');
    EXPECT_TRUE(std::isinf(viewState.moveStep));
    keys("adwsopcvad"); // inf - inf: NaN, printed, never a trap
    // The motion that follows spans 4,000,000,000 pixels on each axis, more than a 32-bit int can
    // hold.
    tkDispatchButton(1, true, -2000000000, -2000000000);
    tkDispatchMotion(2000000000, 2000000000);
    char line[260];
    // With infinities and NaN in the state, each overlay line must still report a length that
    // leaves room for the terminator in the 260 bytes.
    for (int l = 1; l <= 5; ++l) {
        const int n = formatOverlayLine(viewState, l, line, sizeof line);
        EXPECT_GE(n, 0);
        EXPECT_LT(n, 260);
    }
}

namespace {

// Two corners are enough: framing reads the box of the vertices.
Model* twoCornerModel(Vec3 low, Vec3 high)
{
    // The caller owns the model and must pass it to destroyModel, since this fixture's TearDown
    // does not.
    Model* model = createModel();
    Mesh* mesh = appendMesh(*model);
    mesh->vertexCount = 2;
    mesh->vertices = new MeshVertex[2];
    mesh->vertices[0] = {low.x, low.y, low.z, 0, 0};
    mesh->vertices[1] = {high.x, high.y, high.z, 0, 0};
    return model;
}

} // namespace

TEST_F(Bindings, WheelZoomsByTheStepPerNotchWithOneRedraw)
{
    // Three notches in one call are 3 * 0.1 of zoom but a single redraw. After 7 the step is 0.4,
    // so one notch back ends at -0.1.
    EXPECT_TRUE(tkDispatchWheel(3));
    EXPECT_FLOAT_EQ(viewState.zoom, 0.3f);
    EXPECT_EQ(redraws, 1);
    keys("7");
    tkDispatchWheel(-1);
    EXPECT_FLOAT_EQ(viewState.zoom, 0.3f - 0.4f);
}

// Home moves the camera so the whole model lies between the planes, turned any way, from a
// millimetre to ten kilometres; Return goes back to the perspective.
TEST_F(Bindings, HomeFramesAnySizeAndReturnLeavesTheFraming)
{
    struct Case {
        const char* name;
        Vec3 low, high;
        float rotX, rotY;
    } cases[] = {
        {"1 mm", {-0.0005f, -0.0005f, -0.0005f}, {0.0005f, 0.0005f, 0.0005f}, 0, 0},
        {"10 km off the origin", {-2000, -7000, 0}, {8000, 3000, 10000}, 0, 0},
        {"a long rod, turned", {-0.1f, -0.1f, -50}, {0.1f, 0.1f, 50}, 30, -70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        viewState.model = twoCornerModel(c.low, c.high);
        // Set directly rather than by keys, so the redraw counted below can only come from Home.
        viewState.rotX = c.rotX;
        viewState.rotY = c.rotY;
        key(keyHome);
        EXPECT_EQ(redraws, 1);
        ASSERT_EQ(viewState.framed, 1);
        EXPECT_EQ(viewState.rotX, c.rotX);
        EXPECT_EQ(viewState.rotY, c.rotY);
        // The box centre is moved onto the look-at point.
        EXPECT_FLOAT_EQ(viewState.tranX, -(c.low.x + c.high.x) / 2);
        EXPECT_FLOAT_EQ(viewState.tranZ, -(c.low.z + c.high.z) / 2);
        const double dx = c.high.x - c.low.x, dy = c.high.y - c.low.y, dz = c.high.z - c.low.z;
        // Half the box diagonal is the radius of a sphere around the model, which holds it however
        // it is turned. For the 10 km box that is about 8660.
        const double radius = 0.5 * std::sqrt(dx * dx + dy * dy + dz * dz);
        const double eyeDistance = (5.0 - viewState.zoom) * std::sqrt(5.0);
        EXPECT_GT(viewState.frameNear, 0);
        // The near plane may not cut the front of the sphere. When the eye is close to or inside
        // it, a thousandth of the radius is the floor, which keeps the plane positive; the factor
        // 1.0001 allows for float rounding.
        EXPECT_LE(viewState.frameNear, std::max(eyeDistance - radius, radius * 1e-3) * 1.0001);
        EXPECT_GE(viewState.frameFar, eyeDistance + radius);
        EXPECT_LT(viewState.frameLeft, viewState.frameRight);
        EXPECT_LT(viewState.frameBottom, viewState.frameTop);
        key(keyReturn);
        EXPECT_EQ(viewState.framed, 0);
        destroyModel(viewState.model);
        // Cleared so that neither the next SetUp nor TearDown meets a pointer to a freed model.
        viewState.model = nullptr;
    }
    // Without a model, or with no finite vertex, Home only redraws.
    redraws = 0;
    key(keyHome);
    EXPECT_EQ(viewState.framed, 0);
    // Both corners have a coordinate that is not finite, so no vertex is left to build a box from.
    viewState.model = twoCornerModel({NAN, 0, 0}, {INFINITY, 0, 0});
    key(keyHome);
    EXPECT_EQ(viewState.framed, 0);
    // Still the zero from the last Return: Home leaves the camera alone when there is nothing to
    // frame.
    EXPECT_EQ(viewState.zoom, 0);
    EXPECT_EQ(redraws, 2);
    destroyModel(viewState.model);
    viewState.model = nullptr;
}
