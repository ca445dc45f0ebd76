// X-Ray skeletons and motions: the pieces the OGF and object readers and the motion files
// share. Everything read lands in a ModelDetail in its conventions (model/detail.h): y
// mirrored like the vertices, transforms local to the parent, quaternions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "loaders/byte_reader.h"
#include "model/detail.h"

// A bone as a file lists it, before the skeleton is put in parent order.
struct FileBone {
    std::string name;
    std::string parentName;   // "" for a root
    std::string weightMap;    // object files: the weight map that binds vertices to it
    Vec3 position{0, 0, 0};   // model space, local to the parent
    float rotation[4] = {0, 0, 0, 1};
    float length = 0;
    std::string gameMaterial;
    float mass = 0;
};

// Case-folded (ASCII) comparison, as the engine matches bone names.
bool sameBoneName(const std::string& a, const char* b, size_t bLength);
// The bone called `name` in `detail`, or -1.
int32_t findBone(const ModelDetail& detail, const char* name, size_t length);

// Puts `bones` into detail.bones with every parent before its children; `order[i]` is the
// bone that file bone i became. A parent name no bone has makes a root (with a note); a cycle
// or a repeated name leaves the skeleton empty and returns false with a note.
bool placeBones(const std::vector<FileBone>& bones, ModelDetail& detail, std::vector<int32_t>& order);

// An X-Ray rotation (pitch about x, yaw about y, bank about z, in the file's space; applied
// bank first, then pitch, then yaw) as a model-space quaternion.
void xrayEulerToQuaternion(float pitch, float yaw, float bank, float out[4]);
// A file position as a model-space one (y mirrored).
inline Vec3 xrayPosition(float x, float y, float z) { return Vec3{x, -y, z}; }

// Bone lookups by case-folded name, built once for many lookups.
struct BoneNames {
    std::vector<std::pair<std::string, int32_t>> sorted;   // folded name, bone
    explicit BoneNames(const ModelDetail& detail);
    int32_t find(const char* name, size_t length) const;
};

// How many keys the motions of one load may still make beyond those the file stores (curves
// sampled at whole frames), so a few bytes of curve cannot ask for gigabytes of keys.
struct KeyBudget {
    size_t left;
    bool ranOut = false;   // some curve was keyed at its own keys only
    explicit KeyBudget(size_t inputBytes) : left((size_t(1) << 13) + inputBytes / 8) {}
};

// The object-style motion at the reader's position (.skl, .skls, the object's own motions):
// six channel envelopes a bone, decoded to keys at the envelope's key frames and at every
// whole frame where a channel curves. On success the reader is past the motion and `out`
// holds it (tracks only for bones `detail` has). False when the motion's bytes do not parse:
// the reader's position is then unknown. `damaged` is set (and a reason given) when the bytes
// parse but the motion cannot be used; the reader is past it all the same.
bool readEnvelopeMotion(ByteReader& r, const BoneNames& bones, KeyBudget& budget, Motion& out, bool& damaged,
                        std::string& reason);
// A 32-bit count and that many envelope motions, appended to detail.motions; a bad one is a
// note naming `source`. Returns the number of motions added.
size_t readEnvelopeMotions(ByteReader& r, ModelDetail& detail, KeyBudget& budget, const char* source);

// The OGF motion chunks (an OGF's own or an .omf file): `motions` is the motions chunk's
// payload (sub-chunk 0 the count, 1... the motions), `params` the parameters chunk's payload
// (bone parts, then each motion's name, flags and blend values), `paramsVersion0` when it has
// no leading version word (the oldest models). `skeletonBones` maps the file's bone index to
// detail.bones (an OGF's own bones); empty: the bones are matched by the names the parameters
// give (an .omf for another file's skeleton). `keyVersion` is the key layout (2 newest, 1 older).
size_t readOgfMotions(const ByteReader& motions, const ByteReader* params, bool paramsVersion0, uint32_t keyVersion,
                      const std::vector<int32_t>& skeletonBones, ModelDetail& detail, const char* source);
// The skeleton of an OGF: the bone names chunk (names, parents) and the IK data chunk (rest
// pose, physics; `ikVersioned` when every bone starts with a version word). `order` gets the
// bone each file bone became. False with a note when the bones cannot be used.
bool readOgfBones(const ByteReader& names, const ByteReader* ik, bool ikVersioned, ModelDetail& detail,
                  std::vector<int32_t>& order);
// The skeleton chunk of an object file (one sub-chunk a bone). `weightMaps` gets, per bone,
// the weight map that binds vertices to it. False with a note when the bones cannot be used.
bool readObjectBones(const ByteReader& bones, ModelDetail& detail, std::vector<std::string>& weightMaps);

// Bone properties and bone parts of a .bones file (or an object's own parts chunk) onto the
// bones of `detail`, matched by name. False with a reason when the file is not one.
bool readBonesFile(const ByteReader& file, ModelDetail& detail, std::string& reason);
// An object's bone parts chunk; `named` for the newer layout (bone names, not indices).
void readBoneParts(ByteReader p, bool named, ModelDetail& detail, const char* source);

// A motion file's bytes (.skl, .skls, .omf, or a .bones file's bone properties), told apart by
// `path`'s extension and then by content, onto the skeleton of `detail`. False with a reason
// when nothing of it could be used (`detail` may then hold new notes only).
bool readMotionBytes(const uint8_t* data, size_t size, const char* path, ModelDetail& detail, std::string& reason);

struct ReadContext;
// The motion references of a model: a comma-separated list, or (`counted`) a 32-bit count and
// that many names.
void readMotionReferences(ByteReader p, bool counted, std::vector<std::string>& out);
// The .omf files the references name, looked for through the context's files beside the model,
// then below `meshes` and `anims` folders above it, onto the skeleton of `detail`; a file not
// found or not fitting is a note.
void readReferencedMotions(std::vector<std::string> references, const ReadContext& context, ModelDetail& detail);
