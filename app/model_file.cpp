// The one place the viewer loads a file: at start-up, for a dropped file and on 'r'. A new
// Model is swapped in only once it has loaded, so a bad file never costs the one shown.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/pose_view.h"
#include "app/textures.h"
#include "loaders/textures.h"
#include "app/view_state.h"
#include "loaders/loaders.h"
#include "model/detail.h"
#include "tools/common/model_files.h"

namespace {

std::string modelPath;
// Where PageDown and PageUp go on from: the file shown, or the one that failed last.
std::string browseFrom;
// What the title adds after the path: the position in the folder ("3/41"), then notes.
std::string positionNote;
bool followingOff = false;
std::string extraNote;
// The files the Model shown was read from besides its own: companions.
std::vector<std::string> companionPaths;
bool changedWhileOff = false;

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
    std::string note = positionNote;
    for (const std::string& more : {std::string(followingOff ? "not following changes" : ""), extraNote})
        if (!more.empty())
            note += (note.empty() ? "" : " - ") + more;
    formatTitle(viewState.textBuffer, sizeof viewState.textBuffer, modelPath.c_str(), failedPath,
                failedPath ? reason.c_str() : nullptr, note.empty() ? nullptr : note.c_str());
    if (titleRoutine)
        titleRoutine(viewState.textBuffer);
}

} // namespace

void formatTitle(char* out, size_t size, const char* path, const char* failedPath, const char* reason,
                 const char* note)
{
    if (!out || size == 0)
        return;
    const std::string shown = printable(path ? path : "");
    // The note (position, state) is short and goes first into the room, so a long path
    // or reason cannot push it out.
    const std::string tail = note && *note ? " " + printable(note) : std::string();
    if (!failedPath) {
        // The path is cut at the end, so the title always fits the buffer.
        const int fixed = int(sizeof titlePrefix) + 1 + int(tail.size());
        const int room = int(size) > fixed ? int(size) - fixed : 0;
        std::snprintf(out, size, "%s%.*s]%s", titlePrefix, room, shown.c_str(), tail.c_str());
        return;
    }
    // Both paths shortened to their ends, so that the reason still fits.
    std::snprintf(out, size, "%s%s]%s - cannot open [%s]: %s", titlePrefix, pathTail(path, 60).c_str(), tail.c_str(),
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
    std::srand(viewState.colourSeed);
    // Companions come through a source that notes them, so they can be followed too.
    std::vector<std::string> companions;
    FileSource recording;
    recording.readFile = [&companions](const std::string& name, std::vector<uint8_t>& out, std::string& why) {
        companions.push_back(name);
        return readWholeFile(name, out, why);
    };
    LoadOptions load;
    load.files = &recording;
    // With textures on, the textured view draws from the detail record: read it in this load.
    // Formats that can hold a skeleton keep theirs there too; every other file loads as fast
    // as it always has.
    ModelDetail detail;
    FileBuffer file;
    Model* model = nullptr;
    if (readFileBuffer(path, file, reason)) {
        const FormatInfo* format = formatForHeader(file.bytes, file.size);
        if (viewState.texturesShown || (format && formatMayHaveBones(format->tag)))
            load.detail = &detail;
        model = loadModelFromBuffer(file, path, reason, load);
    }
    if (!model) {
        if (reason.empty())
            reason = "the file cannot be read";
        return false;
    }
    Model* previous = viewState.model;
    viewState.model = model;
    // Only the skeleton is kept: the rest of the record serves the converter.
    ModelDetail skeleton;
    if (!detail.bones.empty()) {
        skeleton.bones = std::move(detail.bones);
        skeleton.motions = std::move(detail.motions);
        skeleton.meshes.resize(detail.meshes.size());
        for (size_t m = 0; m < detail.meshes.size(); ++m)
            skeleton.meshes[m].weights = std::move(detail.meshes[m].weights);
    }
    setPoseDetail(std::move(skeleton));
    destroyModel(previous);
    if (modelPath != path)
        positionNote.clear();
    extraNote.clear();
    modelPath = path;
    browseFrom = modelPath;
    // Through the same source, so a motion file exported again (or first) beside the model is
    // followed as its companions are.
    LoadOptions motionLoad;
    motionLoad.files = &recording;
    addMotionsBeside(modelPath, motionLoad);
    companionPaths = std::move(companions);
    setViewTextureSource(modelPath, viewState.texturesShown ? load.detail : nullptr);
    refitFraming();
    followModelFiles();
    showTitle(nullptr, reason);
    return true;
}

const std::string& currentModelPath() { return modelPath; }

void showTitleNote(const std::string& note)
{
    extraNote = note;
    showTitle(nullptr, "");
}

void followModelFiles()
{
    if (!watchRoutine || modelPath.empty())
        return;
    std::vector<std::string> paths = {modelPath};
    paths.insert(paths.end(), companionPaths.begin(), companionPaths.end());
    if (viewState.texturesShown && viewState.model) {
        ModelTextures found;
        findModelTextures(*viewState.model, modelPath, TextureSearch{}, found);
        paths.insert(paths.end(), found.paths.begin(), found.paths.end());
    }
    watchRoutine(paths);
}

void followedFileChanged()
{
    if (followingOff) {
        changedWhileOff = true;
        return;
    }
    reloadModelFile();
}

void toggleFollowing()
{
    followingOff = !followingOff;
    showTitle(nullptr, "");
    // What changed meanwhile shows as soon as following is back on.
    if (!followingOff && changedWhileOff) {
        changedWhileOff = false;
        reloadModelFile();
    }
}

void reportBadModel(const char* path, const std::string& reason)
{
    std::printf("TRELVIK:model %s is bad.\n", printable(path ? path : "").c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "trelvik: %s\n", printable(reason).c_str());
}

namespace {

bool openOrReport(const char* path)
{
    std::string reason;
    if (!openModelFile(path, reason)) {
        reportBadModel(path, reason);
        showTitle(path, reason);
        return false;
    }
    return true;
}

// Another file starts from the start camera; the modes stay as the user set them.
void resetCameraForAnotherFile()
{
    ViewState& s = viewState;
    s.rotX = s.rotY = s.rotZ = 0;
    s.tranX = s.tranY = s.tranZ = 0;
    s.zoom = 0;
    s.moveStep = 0.1f;
    clearFraming();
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
    // A motion file goes to the model shown, which keeps its place and camera.
    if (path && poseHasBones() && isMotionFileName(path)) {
        std::string reason;
        if (addMotionFile(path, reason)) {
            showTitleNote("");
        } else {
            std::fprintf(stderr, "trelvik: %s: %s\n", printable(path).c_str(), printable(reason).c_str());
            showTitle(path, reason);
        }
        redrawRoutine();
        return;
    }
    if (openOrReport(path))
        resetCameraForAnotherFile();
    redrawRoutine();
}

size_t browseTarget(const std::vector<std::string>& names, const std::string& from, int direction)
{
    if (names.empty())
        return 0;
    const size_t count = names.size();
    const auto at = std::lower_bound(names.begin(), names.end(), from);
    const size_t index = size_t(at - names.begin());
    if (at != names.end() && *at == from)
        return direction >= 0 ? (index + 1) % count : (index + count - 1) % count;
    // A name no longer there: its neighbours in the order.
    return direction >= 0 ? index % count : (index + count - 1) % count;
}

void browseFolder(int direction)
{
    if (browseFrom.empty())
        return;
    const std::filesystem::path from(browseFrom);
    const std::string folder = from.has_parent_path() ? from.parent_path().string() : std::string();
    // "-" alone would be read as the walk's list on standard input.
    const std::string listed = folder.empty() ? "." : folder == "-" ? "./-" : folder;
    std::vector<std::string> paths;
    std::string reason;
    if (!listFolderModels(listed, paths, reason)) {
        showTitle(listed.c_str(), reason);
        redrawRoutine();
        return;
    }
    if (paths.empty()) {
        showTitle(listed.c_str(), "no model files in the folder");
        redrawRoutine();
        return;
    }
    std::vector<std::string> names;
    names.reserve(paths.size());
    for (const std::string& path : paths)
        names.push_back(std::filesystem::path(path).filename().string());
    const size_t target = browseTarget(names, from.filename().string(), direction);
    // The folder as the user wrote it, so the title keeps the path's form.
    const std::string path = folder.empty() ? names[target] : (from.parent_path() / names[target]).string();
    const std::string position = std::to_string(target + 1) + "/" + std::to_string(names.size());
    std::string failure;
    if (openModelFile(path.c_str(), failure)) {
        positionNote = position;
        showTitle(nullptr, failure);
        resetCameraForAnotherFile();
    } else {
        // The next press goes on past the file that failed.
        browseFrom = path;
        reportBadModel(path.c_str(), failure);
        const std::string kept = positionNote;
        positionNote.clear();
        showTitle(path.c_str(), failure + " (" + position + ")");
        positionNote = kept;
    }
    redrawRoutine();
}

void browseNext() { browseFolder(1); }
void browsePrevious() { browseFolder(-1); }
