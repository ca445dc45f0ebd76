// The one place the viewer loads a file: at start-up, for a dropped file and on 'r'. A new
// Model is swapped in only once it has loaded, so a bad file never costs the one shown.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/textures.h"
#include "app/view_state.h"
#include "loaders/loaders.h"

namespace {

std::string modelPath;

constexpr char titlePrefix[] = "Quorvex 1.0.5.201312xx - [";

// The end of a long path, where its file name is; shorter ones as they are.
std::string pathTail(const char* path, size_t keep)
{
    std::string shown = printable(path ? path : "");
    if (shown.size() > keep)
        shown = "..." + shown.substr(shown.size() - keep);
    return shown;
}

void showTitle(const char* failedPath, const std::string& reason)
{
    formatTitle(viewState.textBuffer, sizeof viewState.textBuffer, modelPath.c_str(), failedPath,
                failedPath ? reason.c_str() : nullptr);
    if (titleRoutine)
        titleRoutine(viewState.textBuffer);
}

} // namespace

void formatTitle(char* out, size_t size, const char* path, const char* failedPath, const char* reason)
{
    if (!out || size == 0)
        return;
    const std::string shown = printable(path ? path : "");
    if (!failedPath) {
        // The path is cut at the end, so the title always fits the buffer.
        const int room = int(size) > int(sizeof titlePrefix) + 1 ? int(size - sizeof titlePrefix - 1) : 0;
        std::snprintf(out, size, "%s%.*s]", titlePrefix, room, shown.c_str());
        return;
    }
    // Both paths shortened to their ends, so that the reason still fits.
    std::snprintf(out, size, "%s%s] - cannot open [%s]: %s", titlePrefix, pathTail(path, 60).c_str(),
                  pathTail(failedPath, 60).c_str(), printable(reason && *reason ? reason : "unreadable").c_str());
}

bool openModelFile(const char* path, std::string& reason)
{
    if (!path) {
        reason = "no path";
        return false;
    }
    // Refused rather than cut: a cut path would name some other file.
    if (strnlen(path, maxPathLength + 1) > maxPathLength) {
        reason = "path is longer than " + std::to_string(maxPathLength) + " characters";
        return false;
    }
    Model* model = loadModel(path, reason);
    if (!model) {
        if (reason.empty())
            reason = "the file cannot be read";
        return false;
    }
    Model* previous = viewState.model;
    viewState.model = model;
    destroyModel(previous);
    modelPath = path;
    setViewTextureSource(modelPath);
    refitFraming();
    showTitle(nullptr, reason);
    return true;
}

const std::string& currentModelPath() { return modelPath; }

void reportBadModel(const char* path, const std::string& reason)
{
    std::printf("TRELVIK:model %s is bad.\n", printable(path ? path : "").c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "trelvik: %s\n", printable(reason).c_str());
}

namespace {

void openOrReport(const char* path)
{
    std::string reason;
    if (!openModelFile(path, reason)) {
        reportBadModel(path, reason);
        showTitle(path, reason);
    }
}

} // namespace

void reloadModelFile()
{
    if (modelPath.empty())
        return;
    // A copy: a successful load replaces modelPath.
    const std::string path = modelPath;
    openOrReport(path.c_str());
    redrawRoutine();
}

void openDroppedFile(const char* path)
{
    const Model* before = viewState.model;
    openOrReport(path);
    // Another file starts from the start camera; the modes stay as the user set them.
    if (viewState.model != before) {
        ViewState& s = viewState;
        s.rotX = s.rotY = s.rotZ = 0;
        s.tranX = s.tranY = s.tranZ = 0;
        s.zoom = 0;
        s.moveStep = 0.1f;
        clearFraming();
    }
    redrawRoutine();
}
