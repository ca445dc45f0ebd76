// The skeleton and motions of the model shown: which motion, which frame, whether it plays,
// and the posed copy of the Model the frame draws in its place. Plain state beside viewState,
// so the keys, the frame and trelvik-shot all pose the same way without a window.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "loaders/loaders.h"
#include "model/detail.h"
#include "model/pose.h"

struct PoseView {
    // Bones, weights and motions of the Model shown; empty for a model without them.
    ModelDetail detail;
    int32_t motion = -1;        // the current motion, -1 when the model has none
    float frame = 0;            // in the current motion's frames
    bool playing = false;
    bool skeletonShown = false;
    // Set once a motion was chosen or played: the frame draws the pose instead of the bind pose.
    bool posed = false;
    // While playing: the counter and the frame when play (re)started.
    int64_t playCounter = 0;
    float playFrame = 0;
    // The Model with the pose's vertices: its meshes share indices and edges with the Model
    // shown and own nothing; rebuilt when the pose or the Model changes.
    Model posedModel{};
    std::vector<Mesh> posedMeshes;
    std::vector<std::vector<MeshVertex>> posedVertices;
    std::vector<std::vector<Vec3>> posedNormals;
    const Model* posedFrom = nullptr;
    bool posedCurrent = false;
    // World matrices of the pose drawn, for the skeleton, and the bind pose's inverses.
    std::vector<Mat4> world;
    std::vector<Mat4> inverseBind;
    bool worldCurrent = false;
};

extern PoseView poseView;

// Formats whose files can hold a skeleton, so the viewer asks for the detail of these only.
bool formatMayHaveBones(uint32_t formatTag);
// The detail of a newly loaded Model (or an empty one): the first motion chosen, bind pose,
// stopped. The skeleton's visibility stays as the user set it.
void setPoseDetail(ModelDetail&& detail);
// Whether the shown model has motions (the overlay's sixth line) or bones (the skeleton).
bool poseHasMotions();
bool poseHasBones();
// Chooses motion `index` (wrapping) at its first frame and shows its pose.
void selectMotion(int index);
// Shows the current motion at `frame` (clamped to its range).
void setPoseFrame(float frame);
// Starts or stops play from the frame shown, at `counter` (the high-resolution counter).
void startPlay(int64_t counter);
void stopPlay();
// Moves a playing motion to the frame `counter` stands for, looping over its range. False
// when nothing plays.
bool advancePlay(int64_t counter, int64_t counterFrequency);
// The current motion's range.
void currentRange(float& start, float& end);

// The Model the frame draws: the posed copy when a pose is shown, else `model` itself.
const Model* poseModelToDraw(const Model* model);
// Bones as lines from head to tail over whatever was drawn, joints as points, in the current
// transform; nothing unless the skeleton is shown and the model has bones.
void drawSkeleton();
// The sixth overlay line: the motion, its frame and the count; 0 (nothing) without motions.
int formatMotionLine(char* out, int size);
// Adds the motions of a motion file to the model shown; false with a reason when it holds none
// for this skeleton (the model keeps its motions).
bool addMotionFile(const char* path, std::string& reason);
// Whether `path` is named as a motion file (.omf, .skl, .skls).
bool isMotionFileName(const std::string& path);
// Motion files beside `modelPath` with its stem (STEM.skls, STEM.skl, STEM.omf), added to the
// motions the model brought; motions already there by name are left out.
void addMotionsBeside(const std::string& modelPath, const LoadOptions& options = {});

// The motion `chosen` names: a motion of that name, else a number from 1 (as the overlay
// counts them). -1 with a reason when there is none.
int findMotion(const ModelDetail& detail, const std::string& chosen, std::string& reason);
