/*
 * Holds the viewer's single state record, the replaceable routines and the background and aspect
 * tables. The record is filled by resetViewStateStatics during static initialisation. The start
 * and reset views then overwrite camera and display fields through one shared helper, so the
 * model, textures and framing pass through both untouched.
 */
#include <cstring>

#include "app/view_state.h"

ViewState viewState = [] {
    ViewState state;
    resetViewStateStatics(state);
    return state;
}();

void (*redrawRoutine)() = displayFrame;
void (*titleRoutine)(const char* title) = nullptr;
bool (*watchRoutine)(const std::vector<std::string>& paths) = nullptr;

const float backgroundColors[22][3] = {
    {0.00f, 0.00f, 0.00f}, {0.25f, 0.25f, 0.25f}, {0.50f, 0.50f, 0.50f}, {0.75f, 0.75f, 0.75f},
    {0.50f, 0.50f, 1.00f}, {0.75f, 0.75f, 1.00f}, {1.00f, 0.50f, 0.50f}, {1.00f, 0.75f, 0.75f},
    {0.01f, 0.06f, 0.31f}, {0.03f, 0.13f, 0.27f}, {0.05f, 0.28f, 0.33f}, {0.13f, 0.24f, 0.35f},
    {0.13f, 0.34f, 0.37f}, {0.05f, 0.44f, 0.67f}, {0.21f, 0.43f, 0.59f}, {0.23f, 0.42f, 0.61f},
    {0.33f, 0.47f, 0.68f}, {0.39f, 0.49f, 0.65f}, {0.57f, 0.57f, 0.58f}, {0.31f, 0.67f, 1.00f},
    {0.60f, 0.65f, 0.73f}, {0.60f, 0.90f, 1.00f},
};

const float aspectFactors[6] = {1.25f, 1.3333334f, 1.5f, 1.6f, 1.6666666f, 1.7777778f};
const char* const aspectNames[6] = {"5:4", "4:3", "3:2", "16:10", "5:3", "16:9"};

void resetViewStateStatics(ViewState& state)
{
    // Zero bytes also give null pointers and an empty textBuffer; this holds only while ViewState
    // stays trivially copyable.
    std::memset(&state, 0, sizeof state);
    state.aspectIndex = 1;
}

namespace {

void resetCamera(ViewState& state)
{
    state.moveStep = 0.1f;
    state.bgIndex = 2;
    state.lightMode = 0;
    state.hideGuides = 0;
    state.tranX = state.tranY = state.tranZ = 0;
    state.rotX = state.rotY = state.rotZ = 0;
    state.zoom = 0;
}

} // namespace

void applyStartView(ViewState& state)
{
    resetCamera(state);
    state.drawMode = 0;
    state.fovY = 67.5f;
}

// Unlike the start view, this keeps drawMode and sets a narrower fovY.
void applyResetView(ViewState& state)
{
    resetCamera(state);
    state.fovY = 47.5f;
}
