/*
 * Holds the viewer's motion, frame and play state in one global and turns it into a skinned copy
 * of the Model on demand. Selecting a motion, setting a frame and playing only mark the cached
 * matrices and meshes stale; poseModelToDraw and drawSkeleton rebuild what they need when drawing.
 * Both start from the same world matrices, so the mesh and the bones show the same pose.
 * setPoseDetail has to run for a newly loaded Model before motions are added or chosen, because it
 * replaces the bones and motions that the rest works on.
 */
#include "app/pose_view.h"

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "loaders/loaders.h"
#include "loaders/skeleton.h"
#include "platform/clock.h"

PoseView poseView;

namespace {

PoseView& pv = poseView;

// Two flags, because the skeleton can be drawn without a posed mesh: updateWorld then refreshes
// the matrices while the skinned copy stays stale.
void invalidatePose()
{
    pv.posedCurrent = false;
    pv.worldCurrent = false;
}

void updateWorld()
{
    if (pv.worldCurrent)
        return;
    std::vector<BoneLocal> locals;
    // Until something is posed, -1 goes in even though pv.motion may already be 0, so the first
    // motion does not show before it is chosen or played.
    motionLocals(pv.detail, pv.posed ? pv.motion : -1, pv.frame, locals);
    worldMatrices(pv.detail.bones, locals, pv.world);
    pv.worldCurrent = true;
}

void posedBox(Mesh& mesh)
{
    Vec3 low, high;
    if (!finiteBounds(mesh.vertices, mesh.vertexCount, low, high))
        return;   // no finite vertex: the bind box stays
    mesh.boxMin = low;
    mesh.boxMax = high;
    mesh.center = {(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f};
    const float dx = high.x - low.x, dy = high.y - low.y, dz = high.z - low.z;
    // Half the box's diagonal: sides of 2, 3 and 6 give a diagonal of 7 and a radius of 3.5.
    mesh.radius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
}

void buildPosedModel(const Model& model)
{
    updateWorld();
    std::vector<Mat4> skin;
    skinMatrices(pv.world, pv.inverseBind, skin);
    // A shallow copy: until the meshes pointer is replaced below, posedModel still points at the
    // source's mesh array, which must not be written through it.
    pv.posedModel = model;
    pv.posedMeshes.assign(model.meshes, model.meshes + model.meshCount);
    pv.posedVertices.resize(model.meshCount);
    pv.posedNormals.resize(model.meshCount);
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        const Mesh& mesh = model.meshes[m];
        // The detail may describe fewer meshes than the Model has; those past its end get a null
        // detail.
        const MeshDetail* meshDetail = m < pv.detail.meshes.size() ? &pv.detail.meshes[m] : nullptr;
        // Rigid meshes draw from the Model's own arrays.
        if (!meshSkinned(mesh, meshDetail)) {
            pv.posedVertices[m].clear();
            pv.posedNormals[m].clear();
            continue;
        }
        // Sized before data() is taken, since resizing later could move the block and leave the
        // posed mesh with dangling pointers.
        pv.posedVertices[m].resize(mesh.vertexCount);
        pv.posedNormals[m].resize(mesh.vertexCount);
        skinMesh(mesh, meshDetail, skin, pv.posedVertices[m].data(), pv.posedNormals[m].data());
        Mesh& posed = pv.posedMeshes[m];
        posed.vertices = pv.posedVertices[m].data();
        posed.normals = pv.posedNormals[m].data();
        posedBox(posed);
    }
    pv.posedModel.meshes = pv.posedMeshes.data();
    pv.posedFrom = &model;
    pv.posedCurrent = true;
}

// NaN and both infinities give the range's start, which is why callers pass -INFINITY to mean the
// first frame. Without a motion the range is 0 to 0, so the result is 0.
float clampFrame(float frame)
{
    float start = 0, end = 0;
    currentRange(start, end);
    if (!std::isfinite(frame))
        return start;
    return std::min(std::max(frame, start), end);
}

std::string lowerExtension(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

} // namespace

bool formatMayHaveBones(uint32_t formatTag)
{
    // 3DS: the keyframer's nodes, as bones the meshes hang from rigidly.
    return formatTag == formatOgf44 || formatTag == formatOgf4 || formatTag == formatObject || formatTag == format3ds;
}

void setPoseDetail(ModelDetail&& detail)
{
    pv.detail = std::move(detail);
    pv.motion = pv.detail.motions.empty() ? -1 : 0;
    pv.playing = false;
    pv.posed = false;
    pv.frame = 0;
    if (pv.motion >= 0)
        pv.frame = clampFrame(-INFINITY);
    inverseBindMatrices(pv.detail.bones, pv.inverseBind);
    // The skinned copy still shares arrays with the previous Model, which the loader destroys
    // after this call. Clearing posed and this address keeps the copy from being drawn before it
    // is rebuilt.
    pv.posedFrom = nullptr;
    invalidatePose();
}

bool poseHasMotions() { return !pv.detail.motions.empty() && !pv.detail.bones.empty(); }
bool poseHasBones() { return !pv.detail.bones.empty(); }

void currentRange(float& start, float& end)
{
    start = end = 0;
    if (pv.motion >= 0 && size_t(pv.motion) < pv.detail.motions.size())
        motionRange(pv.detail.motions[size_t(pv.motion)], start, end);
}

// Leaves playCounter as it was, so a change during play would count time from the old start;
// addMotionFile calls startPlay afterwards for that reason.
void selectMotion(int index)
{
    const int count = int(pv.detail.motions.size());
    if (count == 0)
        return;
    // C++ remainders keep the sign, hence the added count: with 3 motions, -1 becomes 2 and 3
    // becomes 0.
    pv.motion = ((index % count) + count) % count;
    float start = 0, end = 0;
    currentRange(start, end);
    pv.frame = start;
    pv.playFrame = start;
    pv.posed = true;
    invalidatePose();
}

// Does not touch playFrame or playCounter, so while a motion plays the next advancePlay replaces
// this frame.
void setPoseFrame(float frame)
{
    if (pv.motion < 0)
        return;
    pv.frame = clampFrame(frame);
    pv.posed = true;
    invalidatePose();
}

void startPlay(int64_t counter)
{
    if (pv.motion < 0)
        return;
    pv.playing = true;
    pv.posed = true;
    pv.playCounter = counter;
    float start = 0, end = 0;
    currentRange(start, end);
    // Play from the end starts again at the beginning.
    pv.playFrame = pv.frame >= end && end > start ? start : pv.frame;
    pv.frame = pv.playFrame;
    invalidatePose();
}

void stopPlay() { pv.playing = false; }

// Works out the frame from where play started instead of adding to the last one, so slow or
// skipped redraws cause no drift.
bool advancePlay(int64_t counter, int64_t counterFrequency)
{
    if (!pv.playing || pv.motion < 0)
        return false;
    const Motion& motion = pv.detail.motions[size_t(pv.motion)];
    // A rate that is not finite, not positive, or 10000 and above falls back to 30 frames a
    // second.
    const double fps = std::isfinite(motion.fps) && motion.fps > 0 && motion.fps < 1e4 ? motion.fps : 30.0;
    const double seconds = counterFrequency > 0 ? double(counter - pv.playCounter) / double(counterFrequency) : 0;
    float start = 0, end = 0;
    currentRange(start, end);
    double frame = double(pv.playFrame) + std::max(seconds, 0.0) * fps;
    // For a range of 10 to 40 started at 10, 1.5 seconds at 30 fps reach 55, which wraps to 10 +
    // fmod(45, 30) = 25. The end frame itself is still shown, and an empty range skips the fmod by
    // zero.
    if (end > start && frame > end)
        frame = start + std::fmod(frame - start, double(end) - start);
    pv.frame = clampFrame(float(frame));
    invalidatePose();
    return true;
}

const Model* poseModelToDraw(const Model* model)
{
    if (!model || !pv.posed || pv.detail.bones.empty())
        return model;
    // The address is compared as well, since a current pose built from another Model has the wrong
    // meshes. The returned copy is overwritten by the next rebuild.
    if (!pv.posedCurrent || pv.posedFrom != model)
        buildPosedModel(*model);
    return &pv.posedModel;
}

void drawSkeleton()
{
    if (!pv.skeletonShown || pv.detail.bones.empty())
        return;
    // Needed here too: in the bind pose buildPosedModel does not run, so nothing else would have
    // filled the matrices.
    updateWorld();
    const std::vector<Bone>& bones = pv.detail.bones;
    // Over the model whatever its depth, untextured and unlit: the rig is what is looked at.
    const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
    glDisable(GL_DEPTH_TEST);
    // Only the depth test is put back at the end; lighting and texturing stay off for whatever is
    // drawn next.
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_LINES);
    glColor3ub(255, 160, 0);
    for (size_t i = 0; i < bones.size(); ++i) {
        const int32_t parent = boneParent(bones, i);
        // A root has no line to draw, but still gets its point below.
        if (parent < 0)
            continue;
        const float* a = pv.world[size_t(parent)].m;
        const float* b = pv.world[i].m;
        // Elements 12 to 14 are the translation of a column-major matrix, here the joint's
        // position.
        glVertex3f(a[12], a[13], a[14]);
        glVertex3f(b[12], b[13], b[14]);
    }
    glEnd();
    glPointSize(5.0f);
    glBegin(GL_POINTS);
    glColor3ub(255, 255, 0);
    for (size_t i = 0; i < bones.size(); ++i)
        glVertex3f(pv.world[i].m[12], pv.world[i].m[13], pv.world[i].m[14]);
    glEnd();
    glPointSize(1.0f);
    if (depth)
        glEnable(GL_DEPTH_TEST);
}

int formatMotionLine(char* out, int size)
{
    if (size <= 0)
        return 0;
    out[0] = '\0';
    if (!poseHasMotions() || pv.motion < 0)
        return 0;
    float start = 0, end = 0;
    currentRange(start, end);
    const std::string name = printable(pv.detail.motions[size_t(pv.motion)].name);
    // The name last but one and cut, so the figures always show.
    const int written = std::snprintf(out, size_t(size), "MOTION %d/%zu: FRAME %06.1f (%g-%g)%s %.120s", pv.motion + 1,
                                      pv.detail.motions.size(), double(pv.frame), double(start), double(end),
                                      pv.playing ? " playing" : "", name.c_str());
    if (written < 0)
        return 0;
    // snprintf returns the length the whole text needed, so a cut line reports what fits: 45
    // needed in a buffer of 20 gives 19.
    return written < size ? written : size - 1;
}

bool isMotionFileName(const std::string& path)
{
    const std::string extension = lowerExtension(path);
    return extension == ".omf" || extension == ".skl" || extension == ".skls";
}

bool addMotionFile(const char* path, std::string& reason)
{
    if (pv.detail.bones.empty()) {
        reason = "the model shown has no skeleton for its motions";
        return false;
    }
    const size_t before = pv.detail.motions.size();
    if (!loadMotionFile(path, pv.detail, reason))
        return false;
    // The old count is the index of the first motion added. A load that succeeds without adding
    // one leaves the selection and frame alone.
    if (pv.detail.motions.size() > before) {
        selectMotion(int(before));
        // Playing on, the new motion from its first frame rather than from the old clock.
        if (pv.playing)
            startPlay(readCounter());
    }
    return true;
}

void addMotionsBeside(const std::string& modelPath, const LoadOptions& options)
{
    addMotionFilesBeside(modelPath, pv.detail, options);
    // Picks a motion without posing it, so a newly opened model stays in its bind pose.
    if (pv.motion < 0 && !pv.detail.motions.empty())
        pv.motion = 0;
    if (pv.motion >= 0 && !pv.posed)
        pv.frame = clampFrame(-INFINITY);
}

int findMotion(const ModelDetail& detail, const std::string& chosen, std::string& reason)
{
    const size_t count = detail.motions.size();
    if (count == 0 || detail.bones.empty()) {
        reason = "it has no motions";
        return -1;
    }
    // Names are tried before numbers, so a motion named "2" wins over the second in the list.
    for (size_t i = 0; i < count; ++i)
        if (detail.motions[i].name == chosen)
            return int(i);
    char* end = nullptr;
    errno = 0;
    const unsigned long number = std::strtoul(chosen.c_str(), &end, 10);
    // strtoul alone would accept leading spaces and signs, and would stop quietly at the x in
    // "12x". The digit, end and errno checks refuse those and overflow; "0" fails the range, and
    // "1" returns index 0.
    if (!chosen.empty() && std::isdigit(static_cast<unsigned char>(chosen[0])) && *end == '\0' && errno == 0 &&
        number >= 1 && number <= count)
        return int(number - 1);
    reason = "it has no motion '" + printable(chosen) + "' (" + std::to_string(count) + " motion" +
             (count == 1 ? "" : "s") + ", numbered from 1)";
    return -1;
}
