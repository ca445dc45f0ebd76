// The 3DS keyframer section as a skeleton: each object node a bone (and each camera, light or
// target node that objects hang from), each mesh bound rigidly to
// the node naming its object, and the node tracks as one motion. Read only for the detail
// record, after the meshes.
//
// lib3ds 1.3 cannot be given the section as the file has it. It links nodes by the ids the
// file gives them, and a node naming itself or a loop of parents hangs it (it recurses through
// a child list that has become a cycle); it inserts every key into a sorted list, quadratic in
// a track's keys; keys on one frame divide by zero; and a repeating track evaluated past its
// end dereferences null. So the section is checked here (every size inside its parent, every
// key inside its track), and lib3ds reads one node at a time with no parent, its keys sorted,
// one a frame, in descending order (each insertion then lands at the head), and the repeat
// flag cleared. lib3ds's own spline set-up turns the keys into values (it accumulates the
// rotation keys, which 3DS stores each relative to the one before); the hierarchy and pivots
// are applied here.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <lib3ds/file.h>
#include <lib3ds/matrix.h>
#include <lib3ds/node.h>
#include <lib3ds/quat.h>
#include <lib3ds/tracks.h>
#include <lib3ds/vector.h>

#include "loaders/three_ds_tree.h"
#include "model/pose.h"

namespace threeDs {
namespace {

enum : uint16_t {
    chunkKeyframeHeader = 0xB00A,
    chunkKeyframeSegment = 0xB008,
    chunkObjectNode = 0xB002,
    chunkTargetNode = 0xB004,
    chunkLightTargetNode = 0xB006,
    chunkNodeId = 0xB030,
    chunkNodeHeader = 0xB010,
    chunkPivot = 0xB013,
    chunkInstanceName = 0xB011,
    chunkPositionTrack = 0xB020,
    chunkRotationTrack = 0xB021,
    chunkScaleTrack = 0xB022,
    chunkRollTrack = 0xB024,
    chunkCameraNode = 0xB003,
};

bool isNodeChunk(uint16_t id) { return id >= 0xB001 && id <= 0xB007; }

constexpr uint16_t noParent = 0xFFFF;
constexpr size_t trackHeaderBytes = 14;   // flags, two unused words, key count
constexpr int32_t maxFrame = 1 << 24;
// Bone indices in the weights are 16-bit.
constexpr size_t maxNodes = 65535;

struct TrackKey {
    int32_t frame;
    const uint8_t* bytes;
    size_t size;
};

struct CheckedTrack {
    bool present = false;
    uint16_t flags = 0;
    std::vector<TrackKey> keys;   // ascending frames, one a frame
};

// A node's local transform at a frame, in 3DS axes, as the tracks give it.
struct Sample {
    float frame = 0;
    float position[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};
    float scale[3] = {1, 1, 1};
};

struct NodeRecord {
    std::string name;
    std::string object;          // the object it places ("$$$DUMMY" for none)
    uint16_t kind = chunkObjectNode;
    bool isObject = true;        // false: a camera, target, light or ambient node
    bool kept = true;            // a node of another kind is a bone only when objects hang from it
    size_t offset = 0;
    uint32_t id = 0;
    uint16_t parentId = noParent;
    uint16_t flags[2] = {0, 0};
    float pivot[3] = {0, 0, 0};
    CheckedTrack tracks[3];      // position, rotation, scale
    CheckedTrack roll;           // a camera's, degrees about its line of sight
    int32_t target = -1;         // a camera's target node
    int32_t parent = -1;         // index into the records
    std::vector<Sample> samples;
    Sample first;
};

// Float count of a key's value after its frame and spline flags: position, rotation, scale.
constexpr size_t valueFloats[3] = {3, 4, 3};

bool checkTrack(const Chunk& chunk, size_t floatsPerValue, CheckedTrack& track, std::string& reason)
{
    ByteReader r = chunk.payload;
    uint32_t count = 0;
    if (!readU16(r, track.flags) || !skipBytes(r, 8) || !readU32(r, count))
        return failLoad(reason, "track at offset %zu is too short for its header", chunk.offset);
    const size_t smallest = 6 + 4 * floatsPerValue;
    if (count > elementsLeft(r, smallest))
        return failLoad(reason, "track at offset %zu declares %u keys in %zu bytes", chunk.offset, count, bytesLeft(r));
    track.present = true;
    track.keys.clear();
    track.keys.reserve(count);
    for (uint32_t k = 0; k < count; ++k) {
        const size_t start = r.pos;
        int32_t frame = 0;
        uint16_t flags = 0;
        if (!readI32(r, frame) || !readU16(r, flags))
            return failLoad(reason, "track at offset %zu ends inside key %u", chunk.offset, k);
        // lib3ds subtracts frames in ints, and floats hold whole frames exactly only so far.
        if (frame < -maxFrame || frame > maxFrame)
            return failLoad(reason, "track at offset %zu: key %u is at frame %d, past %d", chunk.offset, k, frame,
                            maxFrame);
        size_t floats = floatsPerValue;
        for (uint16_t bit = 1; bit <= 0x10; bit = uint16_t(bit << 1))
            floats += (flags & bit) ? 1 : 0;
        if (!skipBytes(r, 4 * floats))
            return failLoad(reason, "track at offset %zu ends inside key %u", chunk.offset, k);
        track.keys.push_back(TrackKey{frame, r.data + start, r.pos - start});
    }
    // lib3ds would keep every key of a frame and divide by the zero between them: the first
    // in file order stays.
    std::stable_sort(track.keys.begin(), track.keys.end(),
                     [](const TrackKey& a, const TrackKey& b) { return a.frame < b.frame; });
    track.keys.erase(std::unique(track.keys.begin(), track.keys.end(),
                                 [](const TrackKey& a, const TrackKey& b) { return a.frame == b.frame; }),
                     track.keys.end());
    return true;
}

bool checkNode(const ByteReader& file, const Chunk& node, NodeRecord& out, std::string& reason)
{
    ByteReader children = node.payload;
    Chunk c;
    int got;
    bool header = false;
    out.offset = node.offset;
    out.kind = node.id;
    out.isObject = node.id == chunkObjectNode;
    while ((got = nextChunk(file, children, c, reason)) > 0) {
        ByteReader p = c.payload;
        const char* name = nullptr;
        // lib3ds places the other kinds by their position alone, and a camera looks at its target
        // turned by its roll; the rest of theirs is unused.
        if (!out.isObject && c.id != chunkNodeId && c.id != chunkNodeHeader && c.id != chunkPositionTrack &&
            !(out.kind == chunkCameraNode && c.id == chunkRollTrack))
            continue;
        switch (c.id) {
        case chunkNodeId: {
            uint16_t id = 0;
            if (!readU16(p, id))
                return failLoad(reason, "node id at offset %zu is too short", c.offset);
            out.id = id;
            break;
        }
        case chunkNodeHeader:
            if (!readName(p, file, name, reason))
                return false;
            if (!readU16(p, out.flags[0]) || !readU16(p, out.flags[1]) || !readU16(p, out.parentId))
                return failLoad(reason, "node header at offset %zu is too short", c.offset);
            out.object = name;
            header = true;
            break;
        case chunkPivot:
            for (float& v : out.pivot)
                if (!readF32(p, v))
                    return failLoad(reason, "pivot at offset %zu is too short", c.offset);
            break;
        case chunkInstanceName:
            if (!readName(p, file, name, reason))
                return false;
            out.name = name;
            break;
        case chunkPositionTrack:
        case chunkRotationTrack:
        case chunkScaleTrack: {
            const int kind = c.id - chunkPositionTrack;
            if (!checkTrack(c, valueFloats[kind], out.tracks[kind], reason))
                return false;
            break;
        }
        case chunkRollTrack:
            if (!checkTrack(c, 1, out.roll, reason))
                return false;
            break;
        default:
            break;
        }
    }
    if (got < 0)
        return false;
    if (!header)
        return failLoad(reason, "node at offset %zu has no header", node.offset);
    // A dummy takes its instance name; an object node its object's, with the instance after.
    if (!out.isObject)
        out.name = node.id == chunkTargetNode || node.id == chunkLightTargetNode ? out.object + ".target" : out.object;
    else if (out.object != "$$$DUMMY")
        out.name = out.name.empty() ? out.object : out.object + "." + out.name;
    else if (out.name.empty())
        out.name = out.object;
    for (float v : out.pivot)
        if (!std::isfinite(v))
            return failLoad(reason, "object node at offset %zu has a pivot that is not a number", node.offset);
    return true;
}

void putTrack(Scratch& s, uint16_t id, const CheckedTrack& track)
{
    if (!track.present)
        return;
    const size_t start = beginChunk(s, id);
    const uint16_t flags = uint16_t(track.flags & ~LIB3DS_REPEAT);
    const uint32_t zero = 0;
    const uint32_t count = uint32_t(track.keys.size());
    put(s, &flags, 2);   // the reader's little-endian host, as the rest of the rebuild
    put(s, &zero, 4);
    put(s, &zero, 4);
    put(s, &count, 4);
    for (auto k = track.keys.rbegin(); k != track.keys.rend(); ++k)
        put(s, k->bytes, k->size);
    endChunk(s, start);
}

// A vector track's value at ascending frames: `at` is where the last frame left it.
template <typename Key>
const Key* keyAt(const Key* head, const Key*& at, float t)
{
    if (!at)
        at = head;
    while (at->next && t >= float(at->next->tcb.frame))
        at = at->next;
    return at;
}

void evalVector(const Lib3dsLin3Track& track, const Lib3dsLin3Key*& at, float t, const float fallback[3], float out[3])
{
    if (!track.keyL) {
        std::memcpy(out, fallback, 3 * sizeof(float));
        return;
    }
    const Lib3dsLin3Key* k = keyAt(track.keyL, at, t);
    if (!k->next || t <= float(k->tcb.frame)) {
        std::memcpy(out, k->value, 3 * sizeof(float));
        return;
    }
    const float u = float((double(t) - k->tcb.frame) / (double(k->next->tcb.frame) - k->tcb.frame));
    Lib3dsLin3Key* a = const_cast<Lib3dsLin3Key*>(k);
    lib3ds_vector_cubic(out, a->value, a->dd, a->next->ds, a->next->value, u);
}

void evalRotation(const Lib3dsQuatTrack& track, const Lib3dsQuatKey*& at, float t, float out[4])
{
    if (!track.keyL) {
        out[0] = out[1] = out[2] = 0;
        out[3] = 1;
        return;
    }
    const Lib3dsQuatKey* k = keyAt(track.keyL, at, t);
    if (!k->next || t <= float(k->tcb.frame)) {
        std::memcpy(out, k->q, 4 * sizeof(float));
    } else {
        const float u = float((double(t) - k->tcb.frame) / (double(k->next->tcb.frame) - k->tcb.frame));
        Lib3dsQuatKey* a = const_cast<Lib3dsQuatKey*>(k);
        lib3ds_quat_squad(out, a->q, a->dd, a->next->ds, a->next->q, u);
    }
    const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
    if (!(length > 1e-12f) || !std::isfinite(length)) {
        out[0] = out[1] = out[2] = 0;
        out[3] = 1;
        return;
    }
    for (int i = 0; i < 4; ++i)
        out[i] /= length;
}

bool finiteSample(const Sample& s)
{
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(s.position[i]) || !std::isfinite(s.scale[i]))
            return false;
    return true;
}

float evalFloat(const Lib3dsLin1Track& track, const Lib3dsLin1Key*& at, float t)
{
    if (!track.keyL)
        return 0;
    const Lib3dsLin1Key* k = keyAt(track.keyL, at, t);
    if (!k->next || t <= float(k->tcb.frame))
        return k->value;
    // lib3ds's Hermite segment between the keys, on the tangents its set-up made.
    const double u = (double(t) - k->tcb.frame) / (double(k->next->tcb.frame) - k->tcb.frame);
    const double a = 2 * u * u * u - 3 * u * u + 1, b = -2 * u * u * u + 3 * u * u, p = u * u * u - 2 * u * u + u,
                 q = u * u * u - u * u;
    return float(a * k->value + b * k->next->value + p * k->dd + q * k->next->ds);
}

void matrixRotation(const Mat4& source, float q[4]);

// A camera's frame looking from `position` at `target`, rolled about its line of sight: the
// axes of lib3ds's camera matrix, with the line of sight as the frame's -Z and its up as +Y,
// which is how 3DS hangs objects from a camera.
void cameraRotation(const float position[3], const float target[3], float rollDegrees, float out[4])
{
    float from[3] = {position[0], position[1], position[2]}, to[3] = {target[0], target[1], target[2]};
    const float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    out[0] = out[1] = out[2] = 0;
    out[3] = 1;
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(length > 1e-6f) || !std::isfinite(length) || !std::isfinite(rollDegrees))
        return; // no line of sight: the camera keeps the world's axes
    Lib3dsMatrix view;
    lib3ds_matrix_camera(view, from, to, rollDegrees * float(M_PI / 180.0));
    if (!lib3ds_matrix_inv(view))
        return;
    // view[c][r] is column c: the camera's axes in the world are its right (0), sight (1), up (2).
    Mat4 frame = identityMatrix();
    for (int r = 0; r < 3; ++r) {
        frame.m[r] = view[0][r];
        frame.m[4 + r] = view[2][r];
        frame.m[8 + r] = -view[1][r];
    }
    matrixRotation(frame, out);
}

// The node's tracks through lib3ds, sampled at `frames` (ascending) and at `start`. A camera
// is read with its target node, whose position it looks at.
bool sampleNode(NodeRecord& node, const NodeRecord* target, const std::vector<float>& frames, float start,
                std::string& reason)
{
    const bool camera = node.kind == chunkCameraNode && target;
    size_t capacity = 2 * (5 * headerBytes + maxNameLength + 1 + 6 + 12);
    const CheckedTrack* fed[] = {&node.tracks[0], &node.tracks[1], &node.tracks[2], &node.roll,
                                 target ? &target->tracks[0] : &node.roll};
    for (const CheckedTrack* t : fed)
        for (const TrackKey& k : t->keys)
            capacity += k.size;
    capacity += 5 * (headerBytes + trackHeaderBytes);
    Scratch s;
    if (!resetScratch(s, capacity))
        return failLoad(reason, "out of memory for the node at offset %zu", node.offset);
    auto putNode = [&s](uint16_t tag, const NodeRecord& n, bool all) {
        const size_t nodeStart = beginChunk(s, tag);
        const size_t headerStart = beginChunk(s, chunkNodeHeader);
        put(s, n.object.c_str(), n.object.size() + 1);
        put(s, n.flags, 4);
        put(s, &noParent, 2);
        endChunk(s, headerStart);
        putTrack(s, chunkPositionTrack, n.tracks[0]);
        if (all) {
            putTrack(s, chunkRotationTrack, n.tracks[1]);
            putTrack(s, chunkScaleTrack, n.tracks[2]);
        }
        if (tag == chunkCameraNode)
            putTrack(s, chunkRollTrack, n.roll);
        endChunk(s, nodeStart);
    };
    const size_t mainStart = beginChunk(s, chunkMain);
    const size_t keyframesStart = beginChunk(s, chunkKeyframes);
    if (camera) {
        putNode(chunkCameraNode, node, false);
        putNode(chunkTargetNode, *target, false);
    } else {
        putNode(chunkObjectNode, node, true);
    }
    endChunk(s, keyframesStart);
    endChunk(s, mainStart);
    Lib3dsFile* parsed = s.overflow ? nullptr : readLib3dsFromMemory(s.data, s.size);
    const Lib3dsNode* read = nullptr;
    const Lib3dsNode* aim = nullptr;
    for (const Lib3dsNode* n = parsed ? parsed->nodes : nullptr; n; n = n->next) {
        if (n->type == (camera ? LIB3DS_CAMERA_NODE : LIB3DS_OBJECT_NODE))
            read = n;
        if (n->type == LIB3DS_TARGET_NODE)
            aim = n;
    }
    if (!read || (camera && !aim)) {
        if (parsed)
            lib3ds_file_free(parsed);
        return failLoad(reason, "lib3ds could not read the node at offset %zu", node.offset);
    }
    static const float zero[3] = {0, 0, 0};
    static const float one[3] = {1, 1, 1};
    static const Lib3dsLin3Track noVectors{};
    static const Lib3dsQuatTrack noRotations{};
    const Lib3dsLin3Track& positions = camera ? read->data.camera.pos_track : read->data.object.pos_track;
    const Lib3dsQuatTrack& rotations = camera ? noRotations : read->data.object.rot_track;
    const Lib3dsLin3Track& scales = camera ? noVectors : read->data.object.scl_track;
    struct Cursors {
        const Lib3dsLin3Key* position = nullptr;
        const Lib3dsQuatKey* rotation = nullptr;
        const Lib3dsLin3Key* scale = nullptr;
        const Lib3dsLin3Key* target = nullptr;
        const Lib3dsLin1Key* roll = nullptr;
    };
    auto sampleAt = [&](float t, Cursors& c, Sample& out) {
        out.frame = t;
        evalVector(positions, c.position, t, zero, out.position);
        evalRotation(rotations, c.rotation, t, out.rotation);
        evalVector(scales, c.scale, t, one, out.scale);
        if (camera) {
            float looked[3];
            evalVector(aim->data.target.pos_track, c.target, t, zero, looked);
            cameraRotation(out.position, looked, evalFloat(read->data.camera.roll_track, c.roll, t), out.rotation);
        }
    };
    Cursors first;
    sampleAt(start, first, node.first);
    bool ok = finiteSample(node.first);
    Cursors c;
    node.samples.resize(frames.size());
    for (size_t i = 0; ok && i < frames.size(); ++i) {
        sampleAt(frames[i], c, node.samples[i]);
        ok = finiteSample(node.samples[i]);
    }
    lib3ds_file_free(parsed);
    return ok || failLoad(reason, "node at offset %zu has keys that are not numbers", node.offset);
}

// 3DS axes (X, Y, Z) become the model's (X, -Z, Y), as the mesh reader places vertices.
Vec3 modelVector(const float v[3]) { return Vec3{v[0], -v[2], v[1]}; }
void modelRotation(const float q[4], float out[4])
{
    out[0] = q[0];
    out[1] = -q[2];
    out[2] = q[1];
    out[3] = q[3];
}

void rotate(const float q[4], const float v[3], float out[3])
{
    // v + 2w (u x v) + 2 u x (u x v)
    const float u[3] = {q[0], q[1], q[2]};
    const float t[3] = {2 * (u[1] * v[2] - u[2] * v[1]), 2 * (u[2] * v[0] - u[0] * v[2]), 2 * (u[0] * v[1] - u[1] * v[0])};
    out[0] = v[0] + q[3] * t[0] + (u[1] * t[2] - u[2] * t[1]);
    out[1] = v[1] + q[3] * t[1] + (u[2] * t[0] - u[0] * t[2]);
    out[2] = v[2] + q[3] * t[2] + (u[0] * t[1] - u[1] * t[0]);
}

// The bone's transform relative to its parent bone. A bone stands where its node's mesh is
// drawn from: the node's matrix moved back by its pivot. So relative to the parent bone, the
// node's local T * R * S sits between the parent's pivot and its own:
// T(parent pivot) * T(p) * R * S * T(-pivot) = T(parent pivot + p - R S pivot) * R * S.
BoneKey boneKey(const Sample& s, const float pivot[3], const float parentPivot[3])
{
    const float scaled[3] = {s.scale[0] * pivot[0], s.scale[1] * pivot[1], s.scale[2] * pivot[2]};
    float turned[3];
    rotate(s.rotation, scaled, turned);
    const float t[3] = {parentPivot[0] + s.position[0] - turned[0], parentPivot[1] + s.position[1] - turned[1],
                        parentPivot[2] + s.position[2] - turned[2]};
    BoneKey key;
    key.frame = s.frame;
    key.translation = modelVector(t);
    modelRotation(s.rotation, key.rotation);
    key.scale = Vec3{s.scale[0], s.scale[2], s.scale[1]};
    return key;
}

// A rotation made unit, and a translation and scale that are numbers: false otherwise (values
// near the float limit overflow on the way through pivots and parents).
bool soundTransform(const Vec3& translation, float rotation[4], const Vec3& scale)
{
    const double length = std::sqrt(double(rotation[0]) * rotation[0] + double(rotation[1]) * rotation[1] +
                                    double(rotation[2]) * rotation[2] + double(rotation[3]) * rotation[3]);
    if (!(length > 1e-12) || !std::isfinite(length))
        return false;
    for (int i = 0; i < 4; ++i)
        rotation[i] = float(rotation[i] / length);
    const float values[6] = {translation.x, translation.y, translation.z, scale.x, scale.y, scale.z};
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

float columnDot(const Mat4& m, int a, int b)
{
    return m.m[4 * a] * m.m[4 * b] + m.m[4 * a + 1] * m.m[4 * b + 1] + m.m[4 * a + 2] * m.m[4 * b + 2];
}

bool isRigid(const Mat4& m)
{
    for (int a = 0; a < 3; ++a)
        for (int b = a; b < 3; ++b)
            if (std::fabs(columnDot(m, a, b) - (a == b ? 1.0f : 0.0f)) > 1e-3f)
                return false;
    const float* c = m.m;
    const float det = c[0] * (c[5] * c[10] - c[6] * c[9]) - c[4] * (c[1] * c[10] - c[2] * c[9]) +
                      c[8] * (c[1] * c[6] - c[2] * c[5]);
    return det > 0;
}

// The rotation of a matrix's upper 3x3 (its columns made orthonormal first) as a quaternion.
void matrixRotation(const Mat4& source, float q[4])
{
    float x[3] = {source.m[0], source.m[1], source.m[2]};
    float y[3] = {source.m[4], source.m[5], source.m[6]};
    auto normalise = [](float v[3]) {
        const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (!(l > 1e-20f) || !std::isfinite(l))
            return false;
        v[0] /= l, v[1] /= l, v[2] /= l;
        return true;
    };
    bool ok = normalise(x);
    const float d = x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    y[0] -= d * x[0], y[1] -= d * x[1], y[2] -= d * x[2];
    ok = ok && normalise(y);
    if (!ok) {
        q[0] = q[1] = q[2] = 0;
        q[3] = 1;
        return;
    }
    const float z[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
    // Column-major: element (row r, column c) is column c's entry r.
    const float m00 = x[0], m10 = x[1], m20 = x[2], m01 = y[0], m11 = y[1], m21 = y[2], m02 = z[0], m12 = z[1],
                m22 = z[2];
    const float trace = m00 + m11 + m22;
    if (trace > 0) {
        const float s = std::sqrt(trace + 1) * 2;
        q[3] = s / 4, q[0] = (m21 - m12) / s, q[1] = (m02 - m20) / s, q[2] = (m10 - m01) / s;
    } else if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(1 + m00 - m11 - m22) * 2;
        q[3] = (m21 - m12) / s, q[0] = s / 4, q[1] = (m01 + m10) / s, q[2] = (m02 + m20) / s;
    } else if (m11 > m22) {
        const float s = std::sqrt(1 + m11 - m00 - m22) * 2;
        q[3] = (m02 - m20) / s, q[0] = (m01 + m10) / s, q[1] = s / 4, q[2] = (m12 + m21) / s;
    } else {
        const float s = std::sqrt(1 + m22 - m00 - m11) * 2;
        q[3] = (m10 - m01) / s, q[0] = (m02 + m20) / s, q[1] = (m12 + m21) / s, q[2] = s / 4;
    }
}

Mat4 rigidMatrix(const Mat4& m)
{
    float q[4];
    matrixRotation(m, q);
    static const Vec3 one{1, 1, 1};
    return composeMatrix(Vec3{m.m[12], m.m[13], m.m[14]}, q, one);
}

// Parents resolved by id; a parent the file has no node of, or a link that closes a loop,
// leaves the node a root (with a note).
void linkParents(std::vector<NodeRecord>& nodes, ModelDetail& detail)
{
    std::map<uint32_t, int32_t> byId;
    for (size_t i = 0; i < nodes.size(); ++i)
        byId.emplace(nodes[i].id, int32_t(i));
    for (NodeRecord& node : nodes) {
        if (node.parentId == noParent)
            continue;
        const auto found = byId.find(node.parentId);
        if (found == byId.end()) {
            addNote(detail, "keyframer node '" + node.name + "' names parent " + std::to_string(node.parentId) +
                                ", which the file has no node of: taken as a root");
            continue;
        }
        node.parent = found->second;
    }
    // 0 unseen, 1 on the walk being made, 2 known to end at a root.
    std::vector<uint8_t> state(nodes.size(), 0);
    std::vector<int32_t> walk;
    for (size_t i = 0; i < nodes.size(); ++i) {
        walk.clear();
        int32_t at = int32_t(i);
        while (at >= 0 && state[size_t(at)] == 0) {
            state[size_t(at)] = 1;
            walk.push_back(at);
            const int32_t up = nodes[size_t(at)].parent;
            if (up >= 0 && state[size_t(up)] == 1) {
                addNote(detail, "keyframer node '" + nodes[size_t(at)].name + "' closes a loop of parents: taken as a root");
                nodes[size_t(at)].parent = -1;
                break;
            }
            at = up;
        }
        for (int32_t n : walk)
            state[size_t(n)] = 2;
    }
}

// Parents before children, the nodes left out skipped: the order of the bones.
std::vector<int32_t> parentOrder(std::vector<NodeRecord>& nodes)
{
    for (NodeRecord& node : nodes)
        node.kept = false;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].isObject)
            for (int32_t at = int32_t(i); at >= 0 && !nodes[size_t(at)].kept; at = nodes[size_t(at)].parent)
                nodes[size_t(at)].kept = true;
    std::vector<std::vector<int32_t>> children(nodes.size());
    std::vector<int32_t> order, stack;
    for (size_t i = nodes.size(); i-- > 0;) {
        if (nodes[i].parent >= 0)
            children[size_t(nodes[i].parent)].push_back(int32_t(i));
        else
            stack.push_back(int32_t(i));
    }
    while (!stack.empty()) {
        const int32_t n = stack.back();
        stack.pop_back();
        if (!nodes[size_t(n)].kept)
            continue;   // nor are its children, none of which is an object
        order.push_back(n);
        for (int32_t c : children[size_t(n)])
            stack.push_back(c);
    }
    return order;
}

} // namespace

bool readKeyframes(const ByteReader& file, const Chunk& keyframes, const Model& model,
                   const std::vector<std::string>& meshObjects, ModelDetail& detail, std::string& reason)
{
    std::vector<NodeRecord> nodes;
    bool haveSegment = false, haveLength = false;
    int32_t segment[2] = {0, 0};
    uint32_t length = 0;
    uint32_t sequence = 0;   // nodes without an id chunk are numbered in file order, every kind
    ByteReader children = keyframes.payload;
    Chunk c;
    int got;
    while ((got = nextChunk(file, children, c, reason)) > 0) {
        ByteReader p = c.payload;
        if (c.id == chunkKeyframeHeader) {
            const char* name;
            uint16_t revision;
            haveLength = readU16(p, revision) && readName(p, file, name, reason) && readU32(p, length);
            reason.clear();
        } else if (c.id == chunkKeyframeSegment) {
            haveSegment = readI32(p, segment[0]) && readI32(p, segment[1]) && segment[0] <= segment[1];
        } else if (isNodeChunk(c.id)) {
            if (nodes.size() >= maxNodes)
                return failLoad(reason, "more than %zu nodes", maxNodes);
            nodes.emplace_back();
            nodes.back().id = sequence;
            if (!checkNode(file, c, nodes.back(), reason))
                return false;
        }
        if (isNodeChunk(c.id))
            ++sequence;
    }
    if (got < 0)
        return false;
    if (nodes.empty())
        return true;

    // The motion's range: the segment the file plays, else its length, else its keys'.
    int64_t keyLow = INT64_MAX, keyHigh = INT64_MIN;
    for (const NodeRecord& node : nodes)
        for (const CheckedTrack& t : node.tracks)
            if (!t.keys.empty()) {
                keyLow = std::min<int64_t>(keyLow, t.keys.front().frame);
                keyHigh = std::max<int64_t>(keyHigh, t.keys.back().frame);
            }
    const bool keyed = keyLow <= keyHigh;
    float start = 0, end = 0;
    if (haveSegment)
        start = float(segment[0]), end = float(segment[1]);
    else if (haveLength)
        end = float(length);
    else if (keyed)
        start = float(keyLow), end = float(keyHigh);

    // Frames sampled: every key of a node's tracks, and every whole frame between its first
    // and last where the section's size allows, so that lib3ds's splines come through between
    // keys rather than straight lines.
    size_t denseBudget = 2048 + file.size / 16;
    // A camera looks at the first target node of its name after it (else before it).
    std::map<std::string, std::vector<int32_t>> targets;
    for (size_t j = 0; j < nodes.size(); ++j)
        if (nodes[j].kind == chunkTargetNode)
            targets[nodes[j].object].push_back(int32_t(j));
    for (size_t i = 0; i < nodes.size(); ++i) {
        const auto named = targets.find(nodes[i].object);
        if (nodes[i].kind != chunkCameraNode || named == targets.end())
            continue;
        const std::vector<int32_t>& list = named->second;
        const auto after = std::upper_bound(list.begin(), list.end(), int32_t(i));
        nodes[i].target = after != list.end() ? *after : list.front();
    }
    for (NodeRecord& node : nodes) {
        const NodeRecord* target = node.target >= 0 ? &nodes[size_t(node.target)] : nullptr;
        std::vector<const CheckedTrack*> driving{&node.tracks[0], &node.tracks[1], &node.tracks[2]};
        if (target)
            driving.insert(driving.end(), {&node.roll, &target->tracks[0]});
        std::vector<float> frames;
        int64_t low = INT64_MAX, high = INT64_MIN;
        size_t keys = 0;
        for (const CheckedTrack* t : driving) {
            keys += t->keys.size();
            if (!t->keys.empty()) {
                low = std::min<int64_t>(low, t->keys.front().frame);
                high = std::max<int64_t>(high, t->keys.back().frame);
            }
        }
        if (low <= high && uint64_t(high - low) + 1 <= denseBudget + keys) {
            denseBudget -= size_t(uint64_t(high - low) + 1 > keys ? uint64_t(high - low) + 1 - keys : 0);
            for (int64_t f = low; f <= high; ++f)
                frames.push_back(float(f));
        } else if (low <= high) {
            for (const CheckedTrack* t : driving)
                for (const TrackKey& k : t->keys)
                    frames.push_back(float(k.frame));
            std::sort(frames.begin(), frames.end());
            frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
        } else {
            frames.push_back(start);
        }
        if (!sampleNode(node, target, frames, start, reason))
            return false;
    }

    // Notes wait until the section has held together, so a failed one leaves `detail` as it was.
    ModelDetail noted;
    linkParents(nodes, noted);
    const std::vector<int32_t> order = parentOrder(nodes);
    if (order.empty()) {
        for (const std::string& note : noted.notes)
            addNote(detail, note);
        return true;
    }
    std::vector<int32_t> boneOf(nodes.size(), -1);
    for (size_t b = 0; b < order.size(); ++b)
        boneOf[size_t(order[b])] = int32_t(b);

    // Each mesh follows the first node naming its object; a bone rests where its first mesh is.
    std::map<std::string, std::vector<uint32_t>> meshesOf;
    for (size_t m = 0; m < meshObjects.size(); ++m)
        meshesOf[meshObjects[m]].push_back(uint32_t(m));
    std::vector<int32_t> meshBone(meshObjects.size(), -1);
    std::vector<int32_t> firstMesh(order.size(), -1);
    for (int32_t n : order) {
        const NodeRecord& node = nodes[size_t(n)];
        if (!node.isObject || node.object == "$$$DUMMY")
            continue;
        const auto found = meshesOf.find(node.object);
        if (found == meshesOf.end()) {
            addNote(noted, "keyframer node '" + node.name + "' names object '" + node.object +
                                "', which the file has no mesh of");
            continue;
        }
        for (uint32_t m : found->second)
            if (meshBone[m] < 0) {
                meshBone[m] = boneOf[size_t(n)];
                if (firstMesh[size_t(meshBone[m])] < 0)
                    firstMesh[size_t(meshBone[m])] = int32_t(m);
            }
    }

    // Rest pose: a bone bound to a mesh rests where the mesh's own matrix puts it, so the
    // motion moves each mesh as 3DS does (node matrix, back by the pivot, out of the mesh's
    // frame); other bones rest as the motion starts. Bones carry no rest scale: a mesh matrix
    // that scales or mirrors gives way to the motion's start.
    static const float noPivot[3] = {0, 0, 0};
    std::vector<Mat4> restWorld(nodes.size()), startWorld(nodes.size());
    std::vector<Bone> bones(order.size());
    for (size_t b = 0; b < order.size(); ++b) {
        const NodeRecord& node = nodes[size_t(order[b])];
        const int32_t parent = node.parent;
        const BoneKey local = boneKey(node.first, node.pivot, parent >= 0 ? nodes[size_t(parent)].pivot : noPivot);
        const Mat4 own = composeMatrix(local.translation, local.rotation, local.scale);
        startWorld[size_t(order[b])] = parent >= 0 ? multiply(startWorld[size_t(parent)], own) : own;
        Mat4 rest = rigidMatrix(startWorld[size_t(order[b])]);
        if (firstMesh[b] >= 0 && size_t(firstMesh[b]) < detail.meshes.size()) {
            Mat4 meshFrame;
            std::memcpy(meshFrame.m, detail.meshes[size_t(firstMesh[b])].matrix, sizeof meshFrame.m);
            if (isRigid(meshFrame))
                rest = meshFrame;
        }
        restWorld[size_t(order[b])] = rest;
        const Mat4 relative = parent >= 0 ? multiply(inverseMatrix(restWorld[size_t(parent)]), rest) : rest;
        Bone& bone = bones[b];
        bone.name = node.name;
        bone.parent = parent >= 0 ? boneOf[size_t(parent)] : -1;
        bone.restPosition = Vec3{relative.m[12], relative.m[13], relative.m[14]};
        matrixRotation(relative, bone.restRotation);
        if (!soundTransform(bone.restPosition, bone.restRotation, Vec3{1, 1, 1}))
            return failLoad(reason, "node '%s' rests where the numbers run out", node.name.c_str());
        const float* r = relative.m + 12;
        if (bone.parent >= 0) {
            Bone& up = bones[size_t(bone.parent)];
            up.length = std::max(up.length, std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]));
        }
    }

    Motion motion;
    motion.name = "keyframes";
    motion.frameStart = start;
    motion.frameEnd = end;
    motion.fps = 30;   // 3DS files give no rate
    if (keyed)
        for (size_t b = 0; b < order.size(); ++b) {
            const NodeRecord& node = nodes[size_t(order[b])];
            const float* parentPivot = node.parent >= 0 ? nodes[size_t(node.parent)].pivot : noPivot;
            BoneTrack track;
            track.bone = int32_t(b);
            track.keys.reserve(node.samples.size());
            for (const Sample& s : node.samples) {
                track.keys.push_back(boneKey(s, node.pivot, parentPivot));
                BoneKey& key = track.keys.back();
                if (!soundTransform(key.translation, key.rotation, key.scale))
                    return failLoad(reason, "node '%s' at frame %g: the key runs out of the numbers",
                                    node.name.c_str(), double(key.frame));
            }
            motion.tracks.push_back(std::move(track));
        }

    for (const std::string& note : noted.notes)
        addNote(detail, note);
    detail.bones = std::move(bones);
    for (size_t m = 0; m < meshBone.size() && m < model.meshCount; ++m) {
        if (meshBone[m] < 0)
            continue;
        VertexWeights rigid;
        rigid.bones[0] = uint16_t(meshBone[m]);
        rigid.weights[0] = 1;
        meshDetail(detail, uint32_t(m)).weights.assign(model.meshes[m].vertexCount, rigid);
    }
    if (keyed)
        detail.motions.push_back(std::move(motion));
    return true;
}

} // namespace threeDs
