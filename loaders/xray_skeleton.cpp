// X-Ray bones and motions, shared by the OGF and object readers and the motion files.
#include "loaders/xray_skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "loaders/chunks.h"
#include "loaders/loaders.h"

namespace {

// Folds ASCII letters only, without a locale, so bytes outside A to Z pass unchanged. sameBoneName
// folds the same way; the two must agree, or BoneNames::find and findBone would answer differently
// for one name.
std::string folded(const char* text, size_t length)
{
    std::string out(text, length);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// For text in reasons. Names that are stored or looked up keep their raw bytes.
std::string nameOf(const char* text, size_t length) { return printable(std::string(text, length)); }

void normalize(float q[4])
{
    const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // Written as a negated comparison so that a NaN length also lands here. Zero, NaN and
    // overflowing input all become the identity rotation, so callers need no check of their own.
    if (!(n > 1e-12f) || !std::isfinite(n)) {
        q[0] = q[1] = q[2] = 0;
        q[3] = 1;
        return;
    }
    for (int i = 0; i < 4; ++i)
        q[i] /= n;
}

// Hamilton product a * b: rotating by b, then by a.
void multiply(const float a[4], const float b[4], float out[4])
{
    // The results go to locals first, so out may be the same array as a or b.
    const float x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    const float y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    const float z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    const float w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

// Neighbouring keys on the same side of the quaternion sphere, so blending two of them turns
// the short way.
void keepRotationsNear(std::vector<BoneKey>& keys)
{
    // Runs forwards, so each key is compared with a predecessor whose sign is already settled. A
    // quaternion and its negative are the same rotation: after (0, 0, 0, 1), a key (0, 0, 0, -1)
    // has dot product -1 and is flipped.
    for (size_t k = 1; k < keys.size(); ++k) {
        const float* a = keys[k - 1].rotation;
        float* b = keys[k].rotation;
        if (a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3] < 0)
            for (int i = 0; i < 4; ++i)
                b[i] = -b[i];
    }
}

bool finite3(float a, float b, float c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

// Stops at the first float that can't be read and leaves the rest of v as it was, so v may be used
// only after a true result.
bool readVec3(ByteReader& r, float v[3]) { return readF32(r, v[0]) && readF32(r, v[1]) && readF32(r, v[2]); }

} // namespace

// Compares by length, so b needs no terminating zero. ASCII case is ignored.
bool sameBoneName(const std::string& a, const char* b, size_t bLength)
{
    if (a.size() != bLength)
        return false;
    for (size_t i = 0; i < bLength; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// A linear scan in which the lowest index wins and -1 means no such bone. It suits a few lookups;
// BoneNames answers the same question by binary search.
int32_t findBone(const ModelDetail& detail, const char* name, size_t length)
{
    for (size_t i = 0; i < detail.bones.size(); ++i)
        if (sameBoneName(detail.bones[i].name, name, length))
            return int32_t(i);
    return -1;
}

// Builds a sorted copy of folded names with their indices. It is a snapshot: bones added, renamed
// or moved in detail afterwards aren't seen, so build it once the skeleton is final.
BoneNames::BoneNames(const ModelDetail& detail)
{
    sorted.reserve(detail.bones.size());
    for (size_t i = 0; i < detail.bones.size(); ++i)
        sorted.emplace_back(folded(detail.bones[i].name.data(), detail.bones[i].name.size()), int32_t(i));
    // Stable, so among equal names the lowest bone index stays first, and find returns the bone
    // that findBone would.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

int32_t BoneNames::find(const char* name, size_t length) const
{
    const std::string key = folded(name, length);
    auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                               [](const std::pair<std::string, int32_t>& a, const std::string& k) { return a.first < k; });
    // lower_bound gives the first entry not less than the key, which may be a different name or
    // the end, hence both tests.
    return it != sorted.end() && it->first == key ? it->second : -1;
}

// Rebuilds detail.bones so that a parent comes before its children, and sets order[file index] to
// the new index. Bones listed as hand, arm, root, each the child of the next, give order 2, 1, 0.
// On failure the skeleton is empty and order is all -1.
bool placeBones(const std::vector<FileBone>& bones, ModelDetail& detail, std::vector<int32_t>& order)
{
    detail.bones.clear();
    order.assign(bones.size(), -1);
    std::unordered_map<std::string, size_t> byName;
    byName.reserve(bones.size());
    for (size_t i = 0; i < bones.size(); ++i) {
        // Keys are folded, so two names differing only in case count as the same bone. Parents are
        // given by name, so a duplicate would make the hierarchy ambiguous, and the whole skeleton
        // is refused.
        if (!byName.emplace(folded(bones[i].name.data(), bones[i].name.size()), i).second) {
            addNote(detail, "skeleton left out: two bones are called '" + bones[i].name + "'");
            order.assign(bones.size(), -1);
            return false;
        }
    }
    // Indices into the file's list, not into detail.bones; -1 marks a root. They are signed so the
    // walk below can end on a negative value.
    std::vector<int64_t> parentOf(bones.size(), -1);
    for (size_t i = 0; i < bones.size(); ++i) {
        const std::string& parent = bones[i].parentName;
        if (parent.empty())
            continue;
        // A parent may be listed after its child, so this lookup waits until byName holds all the
        // bones.
        auto it = byName.find(folded(parent.data(), parent.size()));
        if (it == byName.end())
            addNote(detail, "bone '" + bones[i].name + "' names parent '" + parent + "', which no bone is: made a root");
        else
            parentOf[i] = int64_t(it->second);
    }
    // Each bone goes after its parent chain; a chain that meets itself is a cycle.
    std::vector<uint8_t> state(bones.size(), 0); // 0 unplaced, 1 on the current chain, 2 placed
    std::vector<size_t> chain;
    detail.bones.reserve(bones.size());
    for (size_t i = 0; i < bones.size(); ++i) {
        chain.clear();
        // Climbs from bone i until it passes a root or meets a bone already placed. Each bone
        // joins one chain in the whole run, so the total work is linear even for a deep skeleton.
        for (int64_t at = int64_t(i); at >= 0 && state[size_t(at)] != 2; at = parentOf[size_t(at)]) {
            // Earlier chains have been turned to state 2 by now, so a 1 can come from this chain
            // alone. With a the child of b and b the child of a, the walk marks a, then b, then
            // meets a again.
            if (state[size_t(at)] == 1) {
                addNote(detail, "skeleton left out: bone '" + bones[size_t(at)].name + "' is its own ancestor");
                // Bones from earlier chains may be placed already; they go too, so the caller gets
                // a whole skeleton or none.
                detail.bones.clear();
                order.assign(bones.size(), -1);
                return false;
            }
            state[size_t(at)] = 1;
            chain.push_back(size_t(at));
        }
        // The chain runs from child to ancestor, so it is emptied from the back. That way order[]
        // of a parent is set before its child reads it for out.parent.
        for (size_t k = chain.size(); k-- > 0;) {
            const size_t b = chain[k];
            const FileBone& in = bones[b];
            Bone out;
            out.name = in.name;
            out.parent = parentOf[b] >= 0 ? order[size_t(parentOf[b])] : -1;
            out.restPosition = in.position;
            std::memcpy(out.restRotation, in.rotation, sizeof out.restRotation);
            out.length = in.length;
            out.gameMaterial = in.gameMaterial;
            out.mass = in.mass;
            order[b] = int32_t(detail.bones.size());
            detail.bones.push_back(std::move(out));
            state[b] = 2;
        }
    }
    return true;
}

// Takes radians and writes a unit quaternion in the model's space as x, y, z, w. The arguments are
// pitch, yaw, bank, which is not the order of the envelope channels.
void xrayEulerToQuaternion(float pitch, float yaw, float bank, float out[4])
{
    // In the file's space the rotation is Ry(yaw) Rx(pitch) Rz(bank); mirroring y keeps the
    // rotation about y and turns the other two round.
    const float qy[4] = {0, std::sin(yaw * 0.5f), 0, std::cos(yaw * 0.5f)};
    const float qx[4] = {std::sin(-pitch * 0.5f), 0, 0, std::cos(-pitch * 0.5f)};
    const float qz[4] = {0, 0, std::sin(-bank * 0.5f), std::cos(-bank * 0.5f)};
    float yx[4];
    // The right-hand factor turns first, so bank is applied, then pitch, then yaw. Swapping
    // factors gives another rotation.
    multiply(qy, qx, yx);
    multiply(yx, qz, out);
    normalize(out);
}

// ---- Envelope motions (object, .skl, .skls) ----

namespace {

// The values are those stored in the key's shape byte. The byte isn't checked on reading, so other
// values can reach the code below, where they count as curved with flat tangents.
enum EnvelopeShape : uint8_t { shapeTcb = 0, shapeHermite = 1, shapeBezier1 = 2, shapeLinear = 3, shapeStepped = 4, shapeBezier2 = 5 };

// The time is held in frames, not in the file's seconds. params[0] is the slope arriving at the
// key and params[1] the slope leaving it.
struct EnvelopeKey {
    float frame;
    float value;
    uint8_t shape;
    float tension, continuity, bias;
    float params[4];
};

// Maps 0 to -32 and 65535 to 32. No step falls exactly on zero: 32767 gives about -0.0005 and
// 32768 about 0.0005.
float q16(uint16_t v) { return -32.0f + 64.0f * float(v) / 65535.0f; }

bool readEnvelope(ByteReader& r, float fps, std::vector<EnvelopeKey>& keys)
{
    uint8_t behaviour[2];
    uint16_t count = 0;
    // The smallest key takes 9 bytes: value 4, time 4, shape 1. Testing the count against the
    // bytes left comes before the resize, so a wrong count can't ask for a huge allocation.
    if (!readU8(r, behaviour[0]) || !readU8(r, behaviour[1]) || !readU16(r, count) || count > elementsLeft(r, 9))
        return false;
    keys.resize(count);
    for (EnvelopeKey& k : keys) {
        float seconds = 0;
        if (!readF32(r, k.value) || !readF32(r, seconds) || !readU8(r, k.shape))
            return false;
        k.frame = seconds * fps;
        k.tension = k.continuity = k.bias = 0;
        k.params[0] = k.params[1] = k.params[2] = k.params[3] = 0;
        // A stepped key ends at its shape byte, while other keys carry seven more 16-bit values.
        // They are read for linear keys too, or the reader would be out of step for the next key.
        if (k.shape != shapeStepped) {
            uint16_t packed[7];
            for (uint16_t& v : packed)
                if (!readU16(r, v))
                    return false;
            k.tension = q16(packed[0]);
            k.continuity = q16(packed[1]);
            k.bias = q16(packed[2]);
            for (int i = 0; i < 4; ++i)
                k.params[i] = q16(packed[3 + i]);
        }
    }
    return true;
}

// Tells which segments need keys between their ends, since the finished track is interpolated in
// straight lines.
bool curved(uint8_t shape) { return shape != shapeLinear && shape != shapeStepped; }

// The slope leaving key i towards i + 1, and arriving at i + 1 from i (a curve's tangents),
// from the key's tension, continuity and bias or its own tangent parameters.
float outgoing(const std::vector<EnvelopeKey>& k, size_t i)
{
    const EnvelopeKey& a = k[i];
    const EnvelopeKey& b = k[i + 1];
    const float d = b.value - a.value;
    // With tension, continuity and bias all 0, s and t are 1. Values 0, 10, 30 at frames 0, 10, 20
    // leave the middle key with slope 0.5 * (10 + 20) = 15.
    if (a.shape == shapeTcb) {
        const float s = (1 - a.tension) * (1 + a.continuity) * (1 + a.bias);
        const float t = (1 - a.tension) * (1 - a.continuity) * (1 - a.bias);
        // The first key has no neighbour before it, so both weights fall on the one difference
        // there is. With zero parameters the slope is d, that of the straight line.
        if (i == 0)
            return 0.5f * (s + t) * d;
        const float span = b.frame - k[i - 1].frame;
        // Slopes are per segment, not per frame, because evaluate runs t from 0 to 1. The share
        // scales them to this segment's length: with keys at frames 0, 30 and 40, the last segment
        // takes 10 / 40 = 0.25. If the frames coincide, half is used instead of dividing by zero.
        const float share = span != 0 ? (b.frame - a.frame) / span : 0.5f;
        return share * (s * (a.value - k[i - 1].value) + t * d);
    }
    if (a.shape == shapeHermite || a.shape == shapeBezier1 || a.shape == shapeBezier2) {
        if (i == 0)
            return a.params[1];
        const float span = b.frame - k[i - 1].frame;
        return span != 0 ? a.params[1] * (b.frame - a.frame) / span : a.params[1];
    }
    return 0;
}

// The counterpart of outgoing for the key at the segment's end. Continuity enters with the
// opposite sign, so a non-zero value makes the slopes on the key's two sides differ and gives a
// corner.
float incoming(const std::vector<EnvelopeKey>& k, size_t i)
{
    const EnvelopeKey& a = k[i];
    const EnvelopeKey& b = k[i + 1];
    const float d = b.value - a.value;
    // Key i + 1 has no successor, so the cases below must not read k[i + 2].
    const bool last = i + 2 >= k.size();
    if (b.shape == shapeTcb) {
        const float s = (1 - b.tension) * (1 - b.continuity) * (1 + b.bias);
        const float t = (1 - b.tension) * (1 + b.continuity) * (1 - b.bias);
        if (last)
            return 0.5f * (s + t) * d;
        const float span = k[i + 2].frame - a.frame;
        const float share = span != 0 ? (b.frame - a.frame) / span : 0.5f;
        return share * (t * (k[i + 2].value - b.value) + s * d);
    }
    if (b.shape == shapeHermite || b.shape == shapeBezier1 || b.shape == shapeBezier2) {
        if (last)
            return b.params[0];
        const float span = k[i + 2].frame - a.frame;
        return span != 0 ? b.params[0] * (b.frame - a.frame) / span : b.params[0];
    }
    return 0;
}

// A channel evaluated at rising frames; `at` follows the segment, so a track costs its keys
// plus its frames.
struct Channel {
    // Borrowed: the vector must outlive the channel and stay unchanged while it is evaluated.
    const std::vector<EnvelopeKey>* keys;
    float rest;   // the value where a channel has no keys
    // Moves forwards only, so a channel can't be asked for an earlier frame than the last one. A
    // new pass needs a new Channel.
    size_t at = 0;
    float evaluate(float frame)
    {
        const std::vector<EnvelopeKey>& k = *keys;
        if (k.empty())
            return rest;
        // Outside its keys a channel holds its first or last value. These two returns also cover a
        // channel with a single key, so beyond them a key on either side of the frame exists.
        if (frame <= k.front().frame)
            return k.front().value;
        if (frame >= k.back().frame)
            return k.back().value;
        // The <= moves past a key as soon as its frame is reached, so where two inner keys share a
        // frame the later one counts from that frame on.
        while (at + 1 < k.size() && k[at + 1].frame <= frame)
            ++at;
        const EnvelopeKey& a = k[at];
        const EnvelopeKey& b = k[at + 1];
        const float span = b.frame - a.frame;
        if (!(span > 0))
            return b.value;
        const float t = (frame - a.frame) / span;
        // The shape of the key that ends a segment decides how the segment runs, not that of the
        // key that starts it. readEnvelopeMotion chooses the frames to key by the same rule.
        switch (b.shape) {
        case shapeStepped: return a.value;
        case shapeLinear: return a.value + t * (b.value - a.value);
        default: {
            // Hermite basis; a two-dimensional Bezier key is taken as a Hermite curve.
            const float t2 = t * t, t3 = t2 * t;
            // h1 and h2 weigh the values, h3 and h4 the slopes. Halfway, at t = 0.5, they are 0.5,
            // 0.5, 0.125 and -0.125, so values 0 and 10 with flat slopes give 5.
            const float h2 = 3 * t2 - 2 * t3, h1 = 1 - h2, h4 = t3 - t2, h3 = h4 - t2 + t;
            return h1 * a.value + h2 * b.value + h3 * outgoing(k, at) + h4 * incoming(k, at);
        }
        }
    }
};

} // namespace

// There are two kinds of failure. False means the reader has lost its place, so nothing after this
// motion can be read. True with damaged set means that this motion is to be dropped, but the
// reader stands at the start of the next. Both give a reason.
bool readEnvelopeMotion(ByteReader& r, const BoneNames& bones, KeyBudget& budget, Motion& out, bool& damaged,
                        std::string& reason)
{
    damaged = false;
    const char* name;
    size_t nameLength;
    uint32_t start = 0, end = 0;
    float fps = 0;
    uint16_t version = 0, bonePart = 0, boneCount = 0;
    uint8_t flags = 0;
    float speed = 0, accrue = 0, falloff = 0, power = 0;
    if (!readName(r, name, nameLength) || !readU32(r, start) || !readU32(r, end) || !readF32(r, fps) ||
        !readU16(r, version))
        return failLoad(reason, "motion header runs past the end of its data");
    out = Motion();
    out.name = std::string(name, nameLength);
    // The length of an unknown layout can't be told, so the motion can't be skipped either, and
    // this is false rather than damaged.
    if (version < 6 || version > 7)
        return failLoad(reason, "motion '%s' is of version %u, which has another layout", nameOf(name, nameLength).c_str(),
                        unsigned(version));
    // The four floats are speed, accrue, falloff, power here; the OGF parameters store them as
    // speed, power, accrue, falloff.
    if (!readU8(r, flags) || !readU16(r, bonePart) || !readF32(r, speed) || !readF32(r, accrue) ||
        !readF32(r, falloff) || !readF32(r, power) || !readU16(r, boneCount))
        return failLoad(reason, "motion '%s' runs past the end of its data", nameOf(name, nameLength).c_str());
    out.frameStart = float(start);
    out.frameEnd = float(end);
    out.fps = fps;
    out.flags = flags;
    // 0xFFFF in the file stands for no single part and becomes -1.
    out.bonePart = bonePart == 0xFFFF ? -1 : int32_t(bonePart);
    out.speed = speed;
    out.accrue = accrue;
    out.falloff = falloff;
    out.power = power;
    // A bad rate or range marks the motion as damaged but doesn't return: the bones and markers
    // still have to be read to find where the next motion begins. Start and end may be equal,
    // which is a motion of one frame.
    const bool usable = std::isfinite(fps) && fps > 0 && fps <= 1000 && end >= start;
    if (!usable) {
        damaged = true;
        failLoad(reason, "motion '%s' has frames %u to %u at %g frames a second", nameOf(name, nameLength).c_str(),
                 unsigned(start), unsigned(end), double(fps));
    }

    // Kept outside the bone loop so the storage is reused. readEnvelope resizes and refills each
    // of the six for every bone.
    std::vector<EnvelopeKey> channels[6];
    std::vector<float> frames;
    size_t unmatched = 0;
    std::string firstUnmatched;
    for (uint32_t b = 0; b < boneCount; ++b) {
        const char* boneName;
        size_t boneNameLength;
        uint8_t boneFlags = 0;
        if (!readName(r, boneName, boneNameLength) || !readU8(r, boneFlags))
            return failLoad(reason, "motion '%s' runs past the end of its data", nameOf(name, nameLength).c_str());
        // All six channels are read before anything is decided about the bone, since the bytes
        // must be consumed either way. Without a usable rate the keys get thrown away, so the 1
        // passed in its place doesn't affect a result.
        for (auto& channel : channels)
            if (!readEnvelope(r, usable ? fps : 1, channel))
                return failLoad(reason, "motion '%s': bone '%s' runs past the end of its data",
                                nameOf(name, nameLength).c_str(), nameOf(boneName, boneNameLength).c_str());
        if (damaged)
            continue;
        const int32_t bone = bones.find(boneName, boneNameLength);
        if (bone < 0) {
            // Remembers the first unknown name alone, as the example for the message at the end.
            if (!unmatched++)
                firstUnmatched = std::string(boneName, boneNameLength);
            continue;
        }
        // Key frames must rise within each channel; every value finite.
        for (const auto& channel : channels) {
            for (size_t k = 0; k < channel.size() && !damaged; ++k) {
                const EnvelopeKey& key = channel[k];
                // Equal frames are allowed, as a channel may jump at one frame. The limit of 1e7
                // lies below 2^24 = 16777216, up to which a float holds each whole number, so
                // whole frames stay exact and the conversion to a count below is sound.
                if (!std::isfinite(key.frame) || !std::isfinite(key.value) || std::fabs(key.frame) > 1e7f ||
                    (k && key.frame < channel[k - 1].frame)) {
                    damaged = true;
                    failLoad(reason, "motion '%s': bone '%s' has keys out of order or not numbers",
                             nameOf(name, nameLength).c_str(), nameOf(boneName, boneNameLength).c_str());
                }
            }
        }
        if (damaged)
            continue;
        // The frames to key: every channel key, and every whole frame of a curved stretch
        // inside the motion's range (while the budget lasts); a step that changes the value
        // gets a key a frame before it, so the value holds up to the jump.
        // Each channel's frames come out rising; merging them keeps the whole linear.
        frames.clear();
        for (const auto& channel : channels) {
            // Marks where the frames merged so far end and those of this channel begin.
            const size_t merged = frames.size();
            for (size_t k = 0; k < channel.size(); ++k) {
                if (k > 0) {
                    const float from = channel[k - 1].frame, to = channel[k].frame;
                    // A step from 0 at frame 10 to 5 at frame 20 adds frame 19, so the track holds
                    // 0 from 10 to 19 and changes within the last frame. The key is left out if it
                    // would fall on or before the previous one.
                    if (channel[k].shape == shapeStepped) {
                        if (to - 1 > from && channel[k].value != channel[k - 1].value)
                            frames.push_back(to - 1);
                    } else if (curved(channel[k].shape)) {
                        // The first whole frame strictly after one key and the last strictly
                        // before the other, cut to the motion's range. Keys at 2.5 and 6 give 3 to
                        // 5, so n is 3; the keys' own frames are added separately.
                        const float lo = std::max(std::floor(from) + 1, out.frameStart);
                        const float hi = std::min(std::ceil(to) - 1, out.frameEnd);
                        if (hi >= lo) {
                            const size_t n = size_t(hi - lo) + 1;
                            // A stretch is keyed in full or not at all. The budget is shared by
                            // the bones and motions that use it, and setting it to zero stops
                            // later curves as well, even short ones that would still have fitted.
                            if (n <= budget.left) {
                                budget.left -= n;
                                for (size_t f = 0; f < n; ++f)
                                    frames.push_back(lo + float(f));
                            } else {
                                budget.left = 0;
                                budget.ranOut = true;
                            }
                        }
                    }
                }
                // Pushed after the frames that lead up to it, which keeps this channel's part in
                // rising order, as the merge requires.
                frames.push_back(channel[k].frame);
            }
            std::inplace_merge(frames.begin(), frames.begin() + std::ptrdiff_t(merged), frames.end());
        }
        // Removes frames that several channels share. unique drops equal neighbours only, so it
        // depends on the merged order.
        frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
        // A bone whose six channels are all empty still gets one key, holding the rest value 0 in
        // each: no offset and no turn.
        if (frames.empty())
            frames.push_back(out.frameStart);
        BoneTrack track;
        track.bone = bone;
        track.keys.resize(frames.size());
        Channel c[6];
        // New cursors for each bone, since the frames start again from the lowest.
        for (int i = 0; i < 6; ++i)
            c[i] = Channel{&channels[i], 0};
        // The six channels may have keys at different frames, but a BoneKey holds a whole pose, so
        // all six are evaluated at each frame of the merged list.
        for (size_t f = 0; f < frames.size(); ++f) {
            BoneKey& key = track.keys[f];
            const float t = frames[f];
            key.frame = t;
            const float x = c[0].evaluate(t), y = c[1].evaluate(t), z = c[2].evaluate(t);
            // The file stores yaw before pitch, while xrayEulerToQuaternion takes pitch first.
            const float yaw = c[3].evaluate(t), pitch = c[4].evaluate(t), bank = c[5].evaluate(t);
            // Finite keys don't guarantee finite curves: large values with large slopes can
            // overflow between them.
            if (!finite3(x, y, z) || !finite3(yaw, pitch, bank)) {
                damaged = true;
                failLoad(reason, "motion '%s': the curves of bone '%s' run out of the numbers",
                         nameOf(name, nameLength).c_str(), nameOf(boneName, boneNameLength).c_str());
                break;
            }
            key.translation = xrayPosition(x, y, z);
            xrayEulerToQuaternion(pitch, yaw, bank, key.rotation);
        }
        if (damaged)
            continue;
        // Has to wait until all rotations are set, as each is compared with the one before.
        keepRotationsNear(track.keys);
        out.tracks.push_back(std::move(track));
    }
    // Markers aren't kept, but they must be passed over, for a damaged motion too, because the
    // next motion starts right after them. The smallest takes 5 bytes: an empty name's end and a
    // 4-byte count.
    if (version >= 7) {
        uint32_t markers = 0;
        if (!readU32(r, markers) || markers > elementsLeft(r, 5))
            return failLoad(reason, "motion '%s': its markers run past the end of its data", nameOf(name, nameLength).c_str());
        for (uint32_t m = 0; m < markers; ++m) {
            // A marker's name ends at a line feed or a zero.
            const uint8_t* at = r.data + r.pos;
            size_t length = 0;
            const size_t left = bytesLeft(r);
            while (length < left && at[length] != '\n' && at[length] != 0)
                ++length;
            uint32_t intervals = 0;
            // Reaching the end of the data without a line feed or zero means the name isn't
            // closed. The + 1 passes the closing byte itself; each interval is 8 bytes.
            if (length == left || !skipBytes(r, length + 1) || !readU32(r, intervals) || intervals > elementsLeft(r, 8))
                return failLoad(reason, "motion '%s': marker %u runs past the end of its data",
                                nameOf(name, nameLength).c_str(), unsigned(m));
            skipBytes(r, size_t(intervals) * 8);
        }
    }
    // Reached with damaged still false only if no earlier fault was found, so a more exact reason
    // from above isn't overwritten.
    if (!damaged && out.tracks.empty()) {
        damaged = true;
        if (unmatched)
            failLoad(reason, "motion '%s' keys no bone of this skeleton (such as '%s')", nameOf(name, nameLength).c_str(),
                     printable(firstUnmatched).c_str());
        else
            failLoad(reason, "motion '%s' keys no bone", nameOf(name, nameLength).c_str());
    }
    return true;
}

// Adds the usable motions to detail and returns how many. The skeleton must be in place first,
// since tracks are matched to bones by name while reading.
size_t readEnvelopeMotions(ByteReader& r, ModelDetail& detail, KeyBudget& budget, const char* source)
{
    uint32_t count = 0;
    if (!readU32(r, count)) {
        addNote(detail, std::string(source) + ": motion list has no count");
        return 0;
    }
    const BoneNames bones(detail);
    size_t added = 0;
    for (uint32_t m = 0; m < count; ++m) {
        Motion motion;
        bool damaged = false;
        std::string reason;
        // Motions have no length field, so once one can't be read to its end the start of the next
        // is unknown. With 10 motions and a failure at m = 3, the note counts 10 - 3 - 1 = 6 after
        // it.
        if (!readEnvelopeMotion(r, bones, budget, motion, damaged, reason)) {
            addNote(detail, std::string(source) + ": " + reason + "; it and the " + std::to_string(count - m - 1) +
                                " motions after it left out");
            break;
        }
        // Here the reader stands at the next motion, so just this one is lost.
        if (damaged) {
            addNote(detail, std::string(source) + ": " + reason + ": left out");
            continue;
        }
        detail.motions.push_back(std::move(motion));
        ++added;
    }
    if (budget.ranOut)
        addNote(detail, std::string(source) + ": more curves than the file's size allows keys for: some are keyed at "
                                              "their own keys only, in straight lines between them");
    return added;
}

// ---- OGF motions (an OGF's own, .omf files) ----

namespace {

struct OgfMotionParams {
    std::string name;
    uint32_t flags = 0;
    int32_t bonePart = -1;
    float speed = 1, power = 1, accrue = 2, falloff = 2;
};

struct OgfParams {
    std::vector<OgfMotionParams> motions;
    // Gives an index into motions. The first motion of a name keeps it.
    std::unordered_map<std::string, size_t> byName;
    // The file's bones the parts list: index and name ("" when listed by index only), sorted
    // by index, one entry an index. A motion keys as many bones as are listed, by index.
    std::vector<std::pair<uint32_t, std::string>> boneNames;
    std::vector<std::vector<uint32_t>> parts;   // per part, file bone indices
    std::vector<std::string> partNames;
};

// Takes the reader by value, so the caller's position doesn't move. With version0 the data has no
// version field and version stays 0, which selects the plain index layout for bones below.
bool readOgfParams(ByteReader p, bool version0, OgfParams& out, std::string& reason)
{
    uint16_t version = 0, parts = 0;
    if (!version0 && !readU16(p, version))
        return failLoad(reason, "motion parameters have no version");
    if (!version0 && (version < 1 || version > 4))
        return failLoad(reason, "motion parameters are of version %u, which has another layout", unsigned(version));
    if (!readU16(p, parts))
        return failLoad(reason, "motion parameters have no bone parts");
    for (uint32_t part = 0; part < parts; ++part) {
        const char* name;
        size_t length;
        uint16_t bones = 0;
        // The bound uses the least a listed bone can take: one byte for an empty name in version
        // 2, otherwise the 4 bytes of an index.
        if (!readName(p, name, length) || !readU16(p, bones) || bones > elementsLeft(p, version == 2 ? 1 : 4))
            return failLoad(reason, "bone part %u runs past the motion parameters", unsigned(part));
        out.partNames.emplace_back(name, length);
        out.parts.emplace_back();
        for (uint32_t b = 0; b < bones; ++b) {
            const char* boneName = "";
            size_t boneLength = 0;
            uint32_t id = 0;
            bool ok = true;
            // Entries hold a name and an index from version 3 on, a name alone in version 2, and
            // an index alone before that. An entry without a name keeps "", which readOgfMotions
            // reads as a match by index.
            if (version >= 3)
                ok = readName(p, boneName, boneLength) && readU32(p, id);
            else if (version == 2) {
                ok = readName(p, boneName, boneLength);
                id = b;
            } else
                ok = readU32(p, id);
            if (!ok)
                return failLoad(reason, "bone part %u runs past the motion parameters", unsigned(part));
            if (id > 0xFFFF)
                return failLoad(reason, "bone part %u names bone %u", unsigned(part), unsigned(id));
            out.boneNames.emplace_back(id, std::string(boneName, boneLength));
            out.parts.back().push_back(id);
        }
    }
    // Stable, so if a bone is listed in several parts, the erase below keeps its first entry.
    // readOgfMotions searches this table by index and depends on the order.
    std::stable_sort(out.boneNames.begin(), out.boneNames.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    out.boneNames.erase(std::unique(out.boneNames.begin(), out.boneNames.end(),
                                    [](const auto& a, const auto& b) { return a.first == b.first; }),
                        out.boneNames.end());
    uint16_t motions = 0;
    if (!readU16(p, motions) || motions > elementsLeft(p, 29))
        return failLoad(reason, "motion parameters: %u motions run past their end", unsigned(motions));
    for (uint32_t m = 0; m < motions; ++m) {
        OgfMotionParams mp;
        const char* name;
        size_t length;
        uint16_t part = 0, id = 0;
        if (!readName(p, name, length) || !readU32(p, mp.flags) || !readU16(p, part) || !readU16(p, id) ||
            !readF32(p, mp.speed) || !readF32(p, mp.power) || !readF32(p, mp.accrue) || !readF32(p, mp.falloff))
            return failLoad(reason, "motion parameters %u run past their end", unsigned(m));
        mp.name.assign(name, length);
        mp.bonePart = part == 0xFFFF ? -1 : int32_t(part);
        // Version 4 ends each motion with its marks, laid out like the markers of an envelope
        // motion. They are passed over so that the next motion's name is found.
        if (version == 4) {
            uint32_t marks = 0;
            if (!readU32(p, marks) || marks > elementsLeft(p, 5))
                return failLoad(reason, "motion parameters %u: marks run past their end", unsigned(m));
            for (uint32_t k = 0; k < marks; ++k) {
                const uint8_t* at = p.data + p.pos;
                size_t n = 0;
                const size_t left = bytesLeft(p);
                while (n < left && at[n] != '\n' && at[n] != 0)
                    ++n;
                uint32_t intervals = 0;
                if (n == left || !skipBytes(p, n + 1) || !readU32(p, intervals) || intervals > elementsLeft(p, 8))
                    return failLoad(reason, "motion parameters %u: mark %u runs past their end", unsigned(m), unsigned(k));
                skipBytes(p, size_t(intervals) * 8);
            }
        } else if (version0) {
            skipBytes(p, 1); // a no-loop flag
        }
        // Must come before the push: the current size is the index the motion is about to get, and
        // mp.name is gone once mp has been moved.
        out.byName.emplace(mp.name, out.motions.size());
        out.motions.push_back(std::move(mp));
    }
    return true;
}

void toModelQuaternion(const uint8_t* q, float out[4])
{
    // Stored as the inverse of the rotation in the file's space, x, y, z, w at 1/32767; with y
    // mirrored that is x, -y, z, w.
    const float s = 1.0f / 32767.0f;
    // The cast to int16_t restores the sign. Stored values 0, 23170, 0, 23170 become 0, -0.7071,
    // 0, 0.7071, a quarter turn about y.
    out[0] = float(int16_t(loadU16(q))) * s;
    out[1] = -float(int16_t(loadU16(q + 2))) * s;
    out[2] = float(int16_t(loadU16(q + 4))) * s;
    out[3] = float(int16_t(loadU16(q + 6))) * s;
    // Rounding to 16 bits leaves the length slightly off 1; this restores it and turns four zeros
    // into the identity.
    normalize(out);
}

// One motion's keys for `bones` file bones. False when the bytes run out (a reason given).
bool readOgfMotionKeys(ByteReader& p, uint32_t length, uint32_t keyVersion, size_t bones,
                       const std::vector<int32_t>& boneOf, Motion& motion, std::string& reason)
{
    // Bones follow each other with no sizes or names, so each is read in full, even one this
    // skeleton lacks. A wrong bone count or key version would misread everything after it.
    for (size_t b = 0; b < bones; ++b) {
        uint8_t flags = 0;
        if (!readU8(p, flags))
            return failLoad(reason, "keys of bone %zu run past the motion", b);
        // In key version 1 any non-zero flag byte means moving translation; otherwise bit 0 says
        // so. Bits 1 and 2, a fixed rotation and 16-bit translation keys, count in version 2 only.
        const bool translated = keyVersion == 1 ? flags != 0 : (flags & 1) != 0;
        const bool rotationFixed = keyVersion == 2 && (flags & 2);
        const bool wide = keyVersion == 2 && (flags & 4);
        // A fixed rotation is stored as a single key without the checksum that goes before a full
        // set.
        const size_t rotationKeys = rotationFixed ? 1 : length;
        if (!rotationFixed && !skipBytes(p, 4)) // a checksum
            return failLoad(reason, "keys of bone %zu run past the motion", b);
        const uint8_t* rotations = peekBytes(p, rotationKeys * 8);
        if (!rotations || rotationKeys > elementsLeft(p, 8))
            return failLoad(reason, "rotation keys of bone %zu run past the motion", b);
        skipBytes(p, rotationKeys * 8);
        size_t translationKeys = 1;
        const uint8_t* translations = nullptr;
        float size[3] = {0, 0, 0}, init[3] = {0, 0, 0};
        const size_t keyBytes = wide ? 6 : 3;
        // Moving translation is stored as a checksum, the packed keys, then the scale and offset
        // needed to unpack them. A fixed one is just the offset, read into init below.
        if (translated) {
            translationKeys = length;
            if (!skipBytes(p, 4) || translationKeys > elementsLeft(p, keyBytes))
                return failLoad(reason, "translation keys of bone %zu run past the motion", b);
            translations = peekBytes(p, translationKeys * keyBytes);
            skipBytes(p, translationKeys * keyBytes);
            if (!readVec3(p, size) || !readVec3(p, init))
                return failLoad(reason, "translation range of bone %zu runs past the motion", b);
        } else if (!readVec3(p, init)) {
            return failLoad(reason, "translation of bone %zu runs past the motion", b);
        }
        if (!finite3(size[0], size[1], size[2]) || !finite3(init[0], init[1], init[2]))
            return failLoad(reason, "translation of bone %zu is not a number", b);
        // Tested after the bone's bytes have been consumed, so skipping it leaves the reader at
        // the next bone.
        const int32_t bone = b < boneOf.size() ? boneOf[b] : -1;
        if (bone < 0)
            continue;
        BoneTrack track;
        track.bone = bone;
        // Each count is 1 or length. A fixed rotation with 40 translation keys gives 40 keys,
        // which all take rotation 0.
        const size_t keys = std::max(rotationKeys, translationKeys);
        track.keys.resize(keys);
        for (size_t k = 0; k < keys; ++k) {
            BoneKey& key = track.keys[k];
            key.frame = float(k);
            toModelQuaternion(rotations + 8 * (rotationKeys == 1 ? 0 : k), key.rotation);
            float t[3] = {init[0], init[1], init[2]};
            // Non-null means there is one packed key a frame, so k stays inside them. Otherwise t
            // keeps the fixed offset.
            if (translations) {
                const uint8_t* q = translations + keyBytes * k;
                for (int i = 0; i < 3; ++i) {
                    const float packed = wide ? float(int16_t(loadU16(q + 2 * i))) : float(int8_t(q[i]));
                    // A packed value of 64 with size 0.01 and init 1 gives 1.64.
                    t[i] = packed * size[i] + init[i];
                }
                if (!finite3(t[0], t[1], t[2]))
                    return failLoad(reason, "translation of bone %zu runs out of the numbers", b);
            }
            key.translation = xrayPosition(t[0], t[1], t[2]);
        }
        keepRotationsNear(track.keys);
        motion.tracks.push_back(std::move(track));
    }
    return true;
}

} // namespace

// Adds the motions of one chunk to detail and returns how many. If skeletonBones is given, it maps
// the file's bone numbers to ours directly; if empty, the map is made from the bone lists in
// params. One bad motion is noted and left out, while bad parameters stop the whole read.
size_t readOgfMotions(const ByteReader& motions, const ByteReader* params, bool paramsVersion0, uint32_t keyVersion,
                      const std::vector<int32_t>& skeletonBones, ModelDetail& detail, const char* source)
{
    const std::string from(source);
    OgfParams table;
    std::string reason;
    // Nothing has been added to detail yet, so a failure here leaves the model as it was, apart
    // from the note.
    if (params && !readOgfParams(*params, paramsVersion0, table, reason)) {
        addNote(detail, from + ": " + reason + ": motions left out");
        return 0;
    }
    // Which of our bones each file bone is.
    std::vector<int32_t> boneOf = skeletonBones;
    if (boneOf.empty()) {
        const BoneNames names(detail);
        boneOf.assign(table.boneNames.size(), -1);
        size_t missing = 0;
        std::string firstMissing;
        for (size_t b = 0; b < table.boneNames.size(); ++b) {
            // Bone b of the motions is the one the parts list under index b.
            auto it = std::lower_bound(table.boneNames.begin(), table.boneNames.end(), uint32_t(b),
                                       [](const auto& entry, uint32_t id) { return entry.first < id; });
            const std::string name = it != table.boneNames.end() && it->first == b ? it->second : std::string();
            // A bone listed without a name is matched by number, provided the skeleton has that
            // many bones; a named one is matched by name alone. Bones that end as -1 are still
            // read from each motion, then dropped.
            boneOf[b] = name.empty() ? (b < detail.bones.size() ? int32_t(b) : -1) : names.find(name.data(), name.size());
            if (boneOf[b] < 0 && !missing++)
                firstMissing = name.empty() ? "#" + std::to_string(b) : name;
        }
        if (missing)
            addNote(detail, from + ": " + std::to_string(missing) + " of its bones (such as '" + firstMissing +
                                "') are not in this skeleton; their keys are left out");
    }
    // Bone parts of the skeleton, where the model has none of its own.
    if (detail.boneParts.empty() && !table.partNames.empty()) {
        // The parts list file bones, so they go through boneOf to reach ours, and those without a
        // match are passed over. Where a bone is in several parts, the last one stays.
        detail.boneParts = table.partNames;
        for (size_t part = 0; part < table.parts.size(); ++part)
            for (uint32_t b : table.parts[part])
                if (b < boneOf.size() && boneOf[b] >= 0)
                    detail.bones[size_t(boneOf[b])].part = int32_t(part);
    }
    // A motion doesn't say how many bones it keys, so the count has to come from the skeleton or
    // from the parts.
    const size_t fileBones = skeletonBones.empty() ? table.boneNames.size() : skeletonBones.size();
    size_t added = 0;
    uint32_t count = 0;
    bool counted = false;
    size_t index = 0;
    walkChunks(motions, 0, motions.size, reason, [&](const ChunkHeader& header, ByteReader& p) {
        // Chunk 0 holds the motion count; the other chunks hold one motion each. The callback
        // returns true even on a bad motion, so the walk goes on to the next.
        if (header.id == 0) {
            counted = readU32(p, count);
            return true;
        }
        // Advanced before anything can fail, so an unreadable motion doesn't shift the later ones
        // against the parameter table.
        const size_t m = index++;
        Motion motion;
        const char* name;
        size_t nameLength;
        uint32_t length = 0;
        std::string why;
        if (!readName(p, name, nameLength) || !readU32(p, length)) {
            addNote(detail, from + ": motion " + std::to_string(m) + " has no name and length: left out");
            return true;
        }
        motion.name.assign(name, nameLength);
        auto it = table.byName.find(motion.name);
        // Parameters are found by name first, with exact case, and by position if the name is
        // unknown. With neither, the motion keeps the defaults of Motion.
        const OgfMotionParams* mp = it != table.byName.end() ? &table.motions[it->second]
                                    : m < table.motions.size() ? &table.motions[m] : nullptr;
        if (mp) {
            if (motion.name.empty())
                motion.name = mp->name;
            motion.flags = mp->flags;
            motion.bonePart = mp->bonePart;
            motion.speed = mp->speed;
            motion.power = mp->power;
            motion.accrue = mp->accrue;
            motion.falloff = mp->falloff;
        }
        // The keys are one a frame and no rate is read from the chunk, so 30 frames a second is
        // set here. 31 frames run from 0 to 30, which is one second.
        motion.fps = 30;
        motion.frameStart = 0;
        motion.frameEnd = length ? float(length - 1) : 0;
        // The test for zero comes first because readOgfMotionKeys needs at least one frame; the
        // message below tells the two cases apart in the same way.
        if (length == 0 || !readOgfMotionKeys(p, length, keyVersion, fileBones, boneOf, motion, why)) {
            addNote(detail, from + ": motion '" + motion.name + "': " + (length ? why : "has no frames") + ": left out");
            return true;
        }
        if (motion.tracks.empty()) {
            addNote(detail, from + ": motion '" + motion.name + "' keys no bone of this skeleton: left out");
            return true;
        }
        detail.motions.push_back(std::move(motion));
        ++added;
        return true;
    });
    if (!reason.empty())
        addNote(detail, from + ": motions chunk: " + reason);
    // A wrong count is reported but costs nothing: the chunks decide what is read.
    if (counted && count != index)
        addNote(detail, from + ": motions chunk counts " + std::to_string(count) + " motions and holds " +
                            std::to_string(index));
    return added;
}

// ---- Bones ----

namespace {

// The physics block the IK data and the object bone chunks share the head of: shape and
// joint. Only what the record keeps is returned; the rest is passed over.
constexpr size_t shapeBytes = 2 + 2 + 15 * 4 + 4 * 4 + 8 * 4; // type, flags, box, sphere, cylinder
// Comes to 60 bytes, which with the shape's 112 makes 172 to pass over for each bone.
constexpr size_t jointBytes = 4 + 3 * 4 * 4 + 2 * 4;           // type, limits, spring, damping

} // namespace

// Fills detail.bones from the names chunk and, if there is one, the IK chunk. False means no
// skeleton. Trouble in the IK data alone is noted and leaves the bones concerned with the default
// pose of FileBone.
bool readOgfBones(const ByteReader& names, const ByteReader* ik, bool ikVersioned, ModelDetail& detail,
                  std::vector<int32_t>& order)
{
    ByteReader p = names;
    uint32_t count = 0;
    // A bone takes at least 62 bytes: two empty names with their ends and the 60 bytes passed over
    // below. Checking this first bounds the allocation of bones.
    if (!readU32(p, count) || count > elementsLeft(p, 62)) {
        addNote(detail, "bone names chunk: its bone count runs past the chunk: skeleton left out");
        return false;
    }
    std::vector<FileBone> bones(count);
    for (uint32_t b = 0; b < count; ++b) {
        const char *name, *parent;
        size_t nameLength, parentLength;
        if (!readName(p, name, nameLength) || !readName(p, parent, parentLength) || !skipBytes(p, 60)) {
            addNote(detail, "bone names chunk: bone " + std::to_string(b) + " runs past the chunk: skeleton left out");
            return false;
        }
        bones[b].name.assign(name, nameLength);
        bones[b].parentName.assign(parent, parentLength);
    }
    if (ik) {
        ByteReader q = *ik;
        bool ok = true;
        // The IK records carry no bone names; record b belongs to bone b of the names chunk. This
        // must therefore run before placeBones reorders anything.
        for (uint32_t b = 0; b < count && ok; ++b) {
            uint32_t version = 0;
            const char* material;
            size_t materialLength;
            float rotation[3], position[3], mass = 0, center[3];
            // The && chain reads the fields in file order and stops at the first that fails.
            // Without a version field version stays 0; version 1 has 4 more bytes, so 188 are
            // skipped instead of 184.
            ok = (!ikVersioned || readU32(q, version)) && version <= 1 && readName(q, material, materialLength) &&
                 skipBytes(q, shapeBytes + jointBytes + 4 + 8 + (version ? 4 : 0)) && readVec3(q, rotation) &&
                 readVec3(q, position) && readF32(q, mass) && readVec3(q, center);
            if (!ok)
                break;
            // The record has been read in full by now, so the next bone can go on. This one also
            // keeps its default material and mass.
            if (!finite3(rotation[0], rotation[1], rotation[2]) || !finite3(position[0], position[1], position[2])) {
                addNote(detail, "IK data: bone '" + bones[b].name + "' has a rest pose that is not a number: left at rest");
                continue;
            }
            bones[b].gameMaterial.assign(material, materialLength);
            bones[b].mass = mass;
            bones[b].position = xrayPosition(position[0], position[1], position[2]);
            xrayEulerToQuaternion(rotation[0], rotation[1], rotation[2], bones[b].rotation);
        }
        if (!ok)
            addNote(detail, "IK data chunk runs out before its bones do: the rest of the rest pose left at the origin");
    } else {
        addNote(detail, "no IK data: bones without a rest pose");
    }
    return placeBones(bones, detail, order);
}

// Chunks are nested: one for each bone, and inside it one for each group of properties. weightMaps
// ends up parallel to detail.bones.
bool readObjectBones(const ByteReader& chunk, ModelDetail& detail, std::vector<std::string>& weightMaps)
{
    std::vector<FileBone> bones;
    std::string reason;
    const bool walked = walkChunks(chunk, 0, chunk.size, reason, [&](const ChunkHeader&, ByteReader& boneChunk) {
        FileBone bone;
        bool named = false;
        std::string why;
        walkChunks(boneChunk, 0, boneChunk.size, why, [&](const ChunkHeader& h, ByteReader& p) {
            if (h.id == 0x0002) {
                const char *name, *parent, *map;
                size_t nameLength, parentLength, mapLength;
                // All three names must be readable, or the bone counts as unnamed and is dropped:
                // without a name it can't be placed or be a parent.
                if (readName(p, name, nameLength) && readName(p, parent, parentLength) && readName(p, map, mapLength)) {
                    bone.name.assign(name, nameLength);
                    bone.parentName.assign(parent, parentLength);
                    bone.weightMap.assign(map, mapLength);
                    named = true;
                }
            } else if (h.id == 0x0003) {
                float offset[3], rotate[3], length = 0;
                // Position and rotation are set together or not at all. A length that isn't a
                // number costs the length alone, which becomes 0.
                if (readVec3(p, offset) && readVec3(p, rotate) && readF32(p, length) &&
                    finite3(offset[0], offset[1], offset[2]) && finite3(rotate[0], rotate[1], rotate[2])) {
                    bone.position = xrayPosition(offset[0], offset[1], offset[2]);
                    xrayEulerToQuaternion(rotate[0], rotate[1], rotate[2], bone.rotation);
                    bone.length = std::isfinite(length) ? length : 0;
                }
            } else if (h.id == 0x0004) {
                const char* material;
                size_t length;
                if (readName(p, material, length))
                    bone.gameMaterial.assign(material, length);
            } else if (h.id == 0x0007) {
                readF32(p, bone.mass);
            }
            return true;
        });
        if (!named) {
            addNote(detail, "bone " + std::to_string(bones.size()) + " has no name: left out");
            return true;
        }
        bones.push_back(std::move(bone));
        return true;
    });
    // A broken walk isn't fatal: the bones gathered up to that point still go on to placeBones.
    if (!walked)
        addNote(detail, "bones chunk: " + reason);
    std::vector<int32_t> order;
    if (!placeBones(bones, detail, order))
        return false;
    weightMaps.assign(detail.bones.size(), std::string());
    // bones is in file order and detail.bones in placed order, so the map names must go through
    // order. placeBones has succeeded here, so no entry is -1.
    for (size_t i = 0; i < bones.size(); ++i)
        weightMaps[size_t(order[i])] = bones[i].weightMap;
    return true;
}

// Replaces the model's bone parts. Everything is gathered in locals first, so a return on bad data
// leaves the parts it already had. named tells whether members are listed by bone name or by
// index.
void readBoneParts(ByteReader p, bool named, ModelDetail& detail, const char* source)
{
    uint32_t parts = 0;
    if (!readU32(p, parts) || parts > elementsLeft(p, 5)) {
        addNote(detail, std::string(source) + ": bone parts run past their chunk: left out");
        return;
    }
    if (parts == 0) {
        addNote(detail, std::string(source) + ": no bone parts; the skeleton keeps its own");
        return;
    }
    std::vector<std::string> partNames;
    std::vector<std::pair<int32_t, int32_t>> members; // bone, part
    for (uint32_t part = 0; part < parts; ++part) {
        const char* name;
        size_t length;
        uint32_t bones = 0;
        if (!readName(p, name, length) || !readU32(p, bones) || bones > elementsLeft(p, named ? 1 : 4)) {
            addNote(detail, std::string(source) + ": bone part " + std::to_string(part) + " runs past its chunk: parts left out");
            return;
        }
        partNames.emplace_back(name, length);
        for (uint32_t b = 0; b < bones; ++b) {
            int32_t bone = -1;
            if (named) {
                const char* boneName;
                size_t boneLength;
                if (!readName(p, boneName, boneLength)) {
                    addNote(detail, std::string(source) + ": bone part '" + partNames.back() + "' runs past its chunk: parts left out");
                    return;
                }
                bone = findBone(detail, boneName, boneLength);
            } else {
                uint32_t id = 0;
                // Needs no check: the test on bones above made sure that 4 bytes are left for each
                // index.
                readU32(p, id);
                bone = id < detail.bones.size() ? int32_t(id) : -1;
            }
            if (bone >= 0)
                members.emplace_back(bone, int32_t(part));
        }
    }
    detail.boneParts = std::move(partNames);
    // Clears the old parts, so a bone the new list doesn't name ends up in none. If a bone is
    // listed twice, the later part wins below.
    for (Bone& bone : detail.bones)
        bone.part = -1;
    for (const auto& m : members)
        detail.bones[size_t(m.first)].part = m.second;
}

// Applies material, mass and bone parts to a skeleton that is already loaded; it adds no bones.
// Changes go straight into detail as the chunks are walked.
bool readBonesFile(const ByteReader& file, ModelDetail& detail, std::string& reason)
{
    // Set once a bone name or a parts chunk turns up, even if no bone matches. It separates a
    // bones file for another skeleton, which is accepted with a note, from some other kind of
    // file.
    bool any = false;
    size_t matched = 0, unmatched = 0;
    std::string why;
    const bool walked = walkChunks(file, 0, file.size, why, [&](const ChunkHeader& header, ByteReader& payload) {
        if (header.id == 0x0923) {
            readBoneParts(payload, true, detail, "bone parts");
            any = true;
            return true;
        }
        // One chunk a bone: its definition names it, the rest sets its properties.
        int32_t bone = -1;
        bool named = false;
        std::string inner;
        walkChunks(payload, 0, payload.size, inner, [&](const ChunkHeader& h, ByteReader& p) {
            if (h.id == 0x0002) {
                const char* name;
                size_t length;
                if (readName(p, name, length)) {
                    named = true;
                    bone = findBone(detail, name, length);
                }
            } else if (bone >= 0 && h.id == 0x0004) {
                const char* material;
                size_t length;
                if (readName(p, material, length))
                    detail.bones[size_t(bone)].gameMaterial.assign(material, length);
            } else if (bone >= 0 && h.id == 0x0007) {
                float mass = 0;
                // A mass that isn't a finite number leaves the one the bone already has.
                if (readF32(p, mass) && std::isfinite(mass))
                    detail.bones[size_t(bone)].mass = mass;
            }
            return true;
        });
        if (named) {
            any = true;
            (bone >= 0 ? matched : unmatched)++;
        }
        return true;
    });
    // A walk that breaks off after something was recognised still counts as success, since what
    // came before it is already applied.
    if (!walked && !any)
        return failLoad(reason, "not a bones file: %s", why.c_str());
    if (!any)
        return failLoad(reason, "the file names no bone and no bone part");
    if (unmatched)
        addNote(detail, "bones file: " + std::to_string(unmatched) + " of its bones are not in this skeleton");
    return true;
}
