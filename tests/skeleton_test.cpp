// Skeletons and motions of the X-Ray readers: built files for each layout and its faults, and
// the real files another program wrote.
#include <cmath>

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "loaders/skeleton.h"
#include "loaders/xray_skeleton.h"
#include "tests/support/fixtures.h"
#include "tools/samples/byte_writer.h"
#include "tools/samples/xray_files.h"

using namespace xray;

namespace {

// A quarter turn is handy for hand-checked results: its quaternion has sin(45°) = cos(45°) =
// sqrt(0.5) on the axis and in w, and zeros elsewhere.
constexpr float halfPi = 1.57079632679f;

// ---- independent arithmetic ----

using Mat3 = std::array<std::array<double, 3>, 3>;

// With column vectors, as apply uses them, mul(a, b) turns by b first and by a second, so the
// order of the arguments matters.
Mat3 mul(const Mat3& a, const Mat3& b)
{
    // The braces zero the matrix; the loops below add into it and would otherwise start from
    // garbage.
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i][j] += a[i][k] * b[k][j];
    return r;
}
// Counterclockwise turns for column vectors: a positive angle takes y towards z here, z towards x
// in rotY, and x towards y in rotZ. The signs of every expected rotation rest on this.
Mat3 rotX(double t) { return Mat3{{{1, 0, 0}, {0, std::cos(t), -std::sin(t)}, {0, std::sin(t), std::cos(t)}}}; }
Mat3 rotY(double t) { return Mat3{{{std::cos(t), 0, std::sin(t)}, {0, 1, 0}, {-std::sin(t), 0, std::cos(t)}}}; }
Mat3 rotZ(double t) { return Mat3{{{std::cos(t), -std::sin(t), 0}, {std::sin(t), std::cos(t), 0}, {0, 0, 1}}}; }

std::array<double, 3> apply(const Mat3& m, std::array<double, 3> v)
{
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// v rotated by the unit quaternion q (x, y, z, w).
std::array<double, 3> rotate(const float q[4], std::array<double, 3> v)
{
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // This form holds for unit length alone and nothing is normalized here, so a quaternion of the
    // wrong length shows up as a wrong vector instead of being hidden.
    const Mat3 m{{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                  {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                  {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
    return apply(m, v);
}

// Compares after flipping the expected value onto the side of q by the sign of their dot product.
// For example, q = (0, 0, 0, -1) against (0, 0, 0, 1) gives a dot of -1, so w is compared with -1
// and passes.
void expectQuat(const float* q, float x, float y, float z, float w, float tolerance = 1e-4f)
{
    // q and -q are the same rotation.
    const float sign = q[0] * x + q[1] * y + q[2] * z + q[3] * w < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(q[0], sign * x, tolerance);
    EXPECT_NEAR(q[1], sign * y, tolerance);
    EXPECT_NEAR(q[2], sign * z, tolerance);
    EXPECT_NEAR(q[3], sign * w, tolerance);
}

// ---- envelope motions ----

struct EnvKey {
    // Times are in seconds, not frames; the frame is seconds times the motion's rate. Values are
    // in the file's space, before y is mirrored, and angles are in radians.
    float value, seconds;
    uint8_t shape = 3;   // linear
};
using Channels = std::array<std::vector<EnvKey>, 6>;   // x, y, z, yaw, pitch, bank

// Writes one bare motion record. The caller supplies what surrounds it: a u32 count for a list, or
// a chunk for a single motion file.
ByteWriter envelopeMotion(const std::string& name, uint32_t start, uint32_t end, float fps,
                          const std::vector<std::pair<std::string, Channels>>& bones, uint16_t version = 6)
{
    ByteWriter w;
    w.cstr(name).u32(start).u32(end).f32(fps).u16(version);
    w.u8(0).u16(0xFFFF).f32(1).f32(2).f32(2).f32(1);
    w.u16(uint16_t(bones.size()));
    for (const auto& bone : bones) {
        w.cstr(bone.first).u8(0);
        for (const auto& channel : bone.second) {
            // All six channels are written for each bone, an unset one with a key count of 0,
            // since the layout has no way to leave a channel out.
            w.u8(1).u8(1).u16(uint16_t(channel.size()));
            for (const EnvKey& k : channel) {
                w.f32(k.value).f32(k.seconds).u8(k.shape);
                // A stepped key ends at its shape byte, so it takes 9 bytes where the others take
                // 23. A reader that misses this loses its place in all that follows.
                if (k.shape != 4)
                    for (int i = 0; i < 7; ++i)
                        w.u16(32768);   // tension, continuity, bias and tangents all (nearly) 0
            }
        }
    }
    // Version 7 puts a further block after the bones. A reader that ignores it decodes the same
    // keys but stops short of the end, which throws off the next motion of a list.
    if (version >= 7)
        w.u32(1).text("step\n").u32(1).f32(0).f32(1);
    return w;
}

// Builds a plain chain for tests that need bone names but no model file: each bone hangs from the
// one before it, and its other fields keep their defaults.
ModelDetail skeletonOf(const std::vector<std::string>& names)
{
    ModelDetail detail;
    for (size_t i = 0; i < names.size(); ++i) {
        Bone bone;
        bone.name = names[i];
        // The first bone gets -1, which marks a root; the second gets 0, and so on, so a parent
        // stands before its child.
        bone.parent = int32_t(i) - 1;
        detail.bones.push_back(bone);
    }
    return detail;
}

// Finds a key by its frame with a small tolerance, because frames computed from seconds need not
// be exact floats. The result points into the track and is null when no key sits on that frame.
const BoneKey* keyAt(const BoneTrack& track, float frame)
{
    for (const BoneKey& key : track.keys)
        if (std::fabs(key.frame - frame) < 1e-4f)
            return &key;
    return nullptr;
}

// ---- OGF skinned models ----

// Two bones listed child first (so the reader must reorder), IK rest pose, vertex records of
// two links; one motion of two frames.
struct SkinnedOgf {
    // Makes "root" name "child" as its parent, so that neither bone has a root above it.
    bool cycle = false;
    // Counted in the file's bone order, where 0 is "child" and 1 is "root"; 2 and above name no
    // bone.
    uint16_t farBone = 1;          // the second link of vertex 0
    // The key data holds two frames whatever this says, so a larger claim makes the reader run out
    // of keys.
    uint32_t motionLength = 2;     // frames the motion claims
    // Leaves out the IK record of the second bone, "root".
    bool cutIk = false;
    // Left empty, no chunk 19 is written at all.
    std::string reference;         // a motion reference (chunk 19)
};

// The order of these records sets the bone numbers that the vertex links, the IK records and the
// motion parameters use. The reader has to translate them once it has put "root" first.
ByteWriter ogfBoneNames(bool cycle)
{
    ByteWriter w;
    w.u32(2);
    w.cstr("child").cstr("root").zeros(60);
    w.cstr("root").cstr(cycle ? "child" : "").zeros(60);
    return w;
}

// These records carry no bone names and are matched by position, so they must follow the order of
// ogfBoneNames: "child", then "root".
ByteWriter ogfIk(bool cut)
{
    ByteWriter w;
    auto bone = [&w](Float3 rotation, Float3 position) {
        w.u32(1).cstr("flesh").zeros(112 + 60 + 4 + 8 + 4);
        w.f32(rotation.x).f32(rotation.y).f32(rotation.z).f32(position.x).f32(position.y).f32(position.z);
        // The 7 comes back as the bone's mass in the tests.
        w.f32(7).zeros(12);
    };
    bone({0, halfPi, 0}, {0, 1, 0}); // child: a quarter turn about y, one up
    if (!cut)
        bone({0, 0, 0}, {1, 2, 3});
    return w;
}

// Params (version 4) naming the file's bones "child" (0) and "root" (1), and one motion.
ByteWriter ogfParams(const std::string& motion)
{
    ByteWriter w;
    // One bone part, "all", lists both bones with their file numbers. The motion tracks come in
    // that numbering, not in the order of the finished skeleton.
    w.u16(4).u16(1).cstr("all").u16(2).cstr("child").u32(0).cstr("root").u32(1);
    // The four floats all differ, so reading one in another's place is noticed: the first, 1.5, is
    // the speed and the last, 3, the falloff. The 5 after the name is the flags.
    w.u16(1).cstr(motion).u32(5).u16(0).u16(0).f32(1.5f).f32(1).f32(2).f32(3).u32(0);
    return w;
}

// child: rotation keys only; root: rotation and 16-bit translation keys.
ByteWriter ogfMotions(const std::string& name, uint32_t length)
{
    ByteWriter motion;
    motion.cstr(name).u32(length);
    // With neither flag bit set, the track has a rotation for each frame and, after them, one
    // float translation that holds for the whole motion.
    motion.u8(0).u32(0);                                        // child: rotations, fixed translation
    motion.u16(0).u16(0).u16(0).u16(32767);                     // identity
    // Components are scaled by 32767, so 23170 / 32767 = 0.7071, the sine and cosine of 45°.
    motion.u16(0).u16(23170).u16(0).u16(23170);                 // a quarter turn about y
    motion.f32(0).f32(1).f32(0);
    // Bit 1 says that translation keys follow the rotations, and bit 4 that they are 16-bit
    // values. The scale and offset after the keys turn them back into positions.
    motion.u8(1 | 4).u32(0);                                    // root: rotations, 16-bit translations
    motion.u16(0).u16(0).u16(0).u16(32767).u16(23170).u16(0).u16(0).u16(23170);
    // The numbers are signed, so 65535 is -1; a reader taking them as unsigned would put the
    // second key's z far off.
    motion.u32(0).u16(0).u16(0).u16(0).u16(100).u16(200).u16(65535);  // (0,0,0) and (100,200,-1)
    // A position is key * size + init. The second key gives x = 100 * 0.01 + 1 = 2, y = 200 * 0.01
    // + 2 = 4 and z = -1 * 1 + 3 = 2, before y is mirrored.
    motion.f32(0.01f).f32(0.01f).f32(1).f32(1).f32(2).f32(3);    // size, then init
    ByteWriter w;
    // Chunk 0 holds the number of motions and the motions themselves start at chunk 1, so motion 0
    // of the parameters is found in chunk 1.
    w.chunk(0, ByteWriter().u32(1));
    w.chunk(1, motion);
    return w;
}

// Builds the whole model: one child mesh with two-link vertices, then the skeleton and motion
// chunks beside it. Each field of the recipe changes one place, so a test can spoil a single part
// and expect the others to survive.
std::vector<uint8_t> skinnedOgf(const SkinnedOgf& recipe)
{
    std::vector<OgfVertex> vertices = {
        {{0, 0, 0}, {0, 1, 0}, 0, 0}, {{1, 0, 0}, {0, 1, 0}, 1, 0}, {{0, 1, 0}, {0, 1, 0}, 0, 1}};
    ByteWriter records = ogfVertices(0x240E3300, 64, 4, 16, 56, 60, vertices);
    // Links: vertex 0 child and farBone at 0.25, vertex 1 root alone, vertex 2 child twice.
    const uint16_t links[3][2] = {{0, recipe.farBone}, {1, 1}, {0, 0}};
    // The stored weight belongs to the second link and the first gets the remainder. Where both
    // links name one bone, 0.5 and 0.5 must add up to 1 on it.
    const float weights[3] = {0.25f, 0.5f, 0.5f};
    for (int v = 0; v < 3; ++v) {
        // The first record starts after 8 bytes of chunk header data and each takes 64, so vertex
        // 1 is at 72. The link numbers open the record, low byte first, and the weight lies 52
        // bytes in.
        const size_t at = 8 + size_t(v) * 64;
        records.bytes[at] = uint8_t(links[v][0]);
        records.bytes[at + 1] = uint8_t(links[v][0] >> 8);
        records.bytes[at + 2] = uint8_t(links[v][1]);
        records.bytes[at + 3] = uint8_t(links[v][1] >> 8);
        uint32_t bits;
        // patchU32 takes an integer, so the float's bits are copied over unchanged; a cast would
        // turn 0.25 into 0.
        std::memcpy(&bits, &weights[v], 4);
        records.patchU32(at + 52, bits);
    }
    ByteWriter child;
    child.chunk(1, ogfHeader44({0, 0, 0}, {1, 1, 1}, 1));
    child.chunk(2, ogfTexture("skin", "models\\model"));
    child.chunk(3, records);
    child.chunk(4, ogfIndices({0, 1, 2}));
    ByteWriter w;
    w.chunk(1, ogfHeader44({0, 0, 0}, {1, 1, 1}, 1));
    w.chunk(9, ByteWriter().chunk(0, child));
    w.chunk(13, ogfBoneNames(recipe.cycle));
    // The name here and the one in the parameters chunk have to agree, as together they describe
    // one motion.
    w.chunk(14, ogfMotions("walk", recipe.motionLength));
    w.chunk(15, ogfParams("walk"));
    w.chunk(16, ogfIk(recipe.cutIk));
    if (!recipe.reference.empty())
        w.chunk(19, ByteWriter().cstr(recipe.reference));
    return w.bytes;
}

// Looks for a part of the text, so tests can check what a note is about without fixing its full
// wording. Upper and lower case count as different.
bool hasNote(const ModelDetail& detail, const std::string& part)
{
    for (const std::string& note : detail.notes)
        if (note.find(part) != std::string::npos)
            return true;
    return false;
}

// Joins the notes for failure messages, so that a failed check shows what the reader had to say
// about the file.
std::string notesOf(const ModelDetail& detail)
{
    std::string out;
    for (const std::string& note : detail.notes)
        out += note + "\n";
    return out;
}

} // namespace

TEST(Skeleton, EulerAnglesTurnAsTheFileSpaceDoesMirrored)
{
    // The file's rotation is Ry(yaw) Rx(pitch) Rz(bank) in its own space; the model mirrors y.
    const Mat3 mirror{{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}};
    // The first three cases turn about one axis each, which pins a wrong sign or swapped argument
    // to its axis; the last two mix all three and so test the order. The arguments are pitch, yaw,
    // bank.
    const float cases[][3] = {{0.3f, 0, 0}, {0, 0.7f, 0}, {0, 0, -1.1f}, {0.4f, -1.3f, 2.2f}, {-2.9f, 0.2f, 0.6f}};
    for (const auto& c : cases) {
        float q[4];
        xrayEulerToQuaternion(c[0], c[1], c[2], q);
        const Mat3 file = mul(rotY(c[1]), mul(rotX(c[0]), rotZ(c[2])));
        // The mirror is its own inverse, so it stands on both sides. It reverses turns about x and
        // z but leaves yaw alone: a pitch of 0.3 becomes -0.3, while a yaw of 0.7 stays 0.7.
        const Mat3 model = mul(mirror, mul(file, mirror));
        // Two axes already fix a rotation; the third vector, off the axes, has to agree with them.
        for (const auto& v : {std::array<double, 3>{1, 0, 0}, {0, 1, 0}, {0.3, -0.5, 0.8}}) {
            const auto expected = apply(model, v);
            const auto got = rotate(q, v);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(got[i], expected[i], 1e-5) << c[0] << " " << c[1] << " " << c[2];
        }
    }
}

TEST(Skeleton, BonesArePutInParentOrder)
{
    ModelDetail detail;
    std::vector<int32_t> order;
    std::vector<FileBone> bones(4);
    bones[0].name = "hand", bones[0].parentName = "ARM";   // parents matched without regard to case
    bones[1].name = "arm", bones[1].parentName = "spine";
    bones[2].name = "spine";
    bones[3].name = "tail", bones[3].parentName = "nobody";
    // On success, order maps a file's bone number to its place in detail.bones, so order[0] is
    // where "hand" went.
    ASSERT_TRUE(placeBones(bones, detail, order));
    ASSERT_EQ(detail.bones.size(), 4u);
    // Every parent lies before its child, with -1 for a root, so poses can be worked out in one
    // pass from front to back.
    for (size_t i = 0; i < detail.bones.size(); ++i)
        EXPECT_LT(detail.bones[i].parent, int32_t(i));
    EXPECT_EQ(detail.bones[size_t(order[0])].parent, order[1]);
    EXPECT_EQ(detail.bones[size_t(order[1])].parent, order[2]);
    // A bone whose parent does not exist becomes a root instead of failing the skeleton, and a
    // note tells of the missing name.
    EXPECT_EQ(detail.bones[size_t(order[3])].parent, -1);
    EXPECT_TRUE(hasNote(detail, "nobody"));

    // A cycle and a repeated name leave no skeleton.
    bones[2].parentName = "hand";
    // Now "hand" hangs from "arm", "arm" from "spine" and "spine" from "hand". The bones placed by
    // the earlier call must go as well, not linger as a stale skeleton.
    EXPECT_FALSE(placeBones(bones, detail, order));
    EXPECT_TRUE(detail.bones.empty());
    // The cycle is undone first, so that the repeated name alone can cause the next failure.
    // "Spine" and "spine" clash because names ignore case.
    bones[2].parentName = "";
    bones[3].name = "Spine";
    EXPECT_FALSE(placeBones(bones, detail, order));
    EXPECT_TRUE(hasNote(detail, "two bones"));
}

TEST(Skeleton, EnvelopeShapesDecodeToKeys)
{
    // Frames at 10 a second. x: linear 0 -> 2 over frames 0..10; y: a step at frame 10;
    // z: a curve through 0, 10, 0 at frames 0, 10, 20; yaw constant; a second bone unknown.
    Channels channels;
    channels[0] = {{0, 0}, {2, 1}};
    // A key's shape governs the span that leads up to it: the step on the second key holds 5 until
    // frame 10 and then jumps to 7.
    channels[1] = {{5, 0}, {7, 1, 4}};
    channels[2] = {{0, 0, 0}, {10, 1, 0}, {0, 2, 0}};
    channels[3] = {{halfPi, 0}};
    // "Bone" has to match the skeleton's "bone". The channels of "ghost" must still be read
    // through, though they give no track, or the reader would not end at the end of the data.
    const ByteWriter file = envelopeMotion("act", 0, 20, 10, {{"Bone", channels}, {"ghost", channels}}, 7);
    ModelDetail detail = skeletonOf({"bone"});
    const BoneNames names(detail);
    KeyBudget budget(file.bytes.size());
    ByteReader r = makeReader(file.bytes.data(), file.bytes.size());
    Motion motion;
    // Starts out true so that the check below proves the reader sets it, rather than leaving it
    // alone.
    bool damaged = true;
    std::string reason;
    ASSERT_TRUE(readEnvelopeMotion(r, names, budget, motion, damaged, reason)) << reason;
    EXPECT_FALSE(damaged) << reason;
    EXPECT_TRUE(atEnd(r));
    EXPECT_EQ(motion.name, "act");
    EXPECT_EQ(motion.frameEnd, 20);
    EXPECT_EQ(motion.fps, 10);
    ASSERT_EQ(motion.tracks.size(), 1u);
    const BoneTrack& track = motion.tracks[0];
    EXPECT_EQ(track.bone, 0);
    // Several channels have keys at frames 0 and 10, yet each frame may appear once. Strictly
    // rising frames show that the channels were merged.
    for (size_t k = 1; k < track.keys.size(); ++k)
        EXPECT_GT(track.keys[k].frame, track.keys[k - 1].frame);
    // The curve is keyed at every whole frame; the Hermite value halfway between its first
    // two keys with slopes 10 (out of the first key) and 0 (into the peak) is 6.25.
    const BoneKey* mid = keyAt(track, 5);
    ASSERT_NE(mid, nullptr);
    // The Hermite sum is 0.5 * 0 + 0.5 * 10 + 0.125 * 10 - 0.125 * 0 = 6.25. The tolerance is
    // wider here because the stored curve parameters are not exactly 0.
    EXPECT_NEAR(mid->translation.z, 6.25f, 0.02f);
    EXPECT_NEAR(mid->translation.x, 1.0f, 1e-5f);     // linear
    EXPECT_NEAR(mid->translation.y, -5.0f, 1e-5f);    // held, y mirrored
    // The last whole frame before the step needs a key of its own, still at the old value; without
    // it, interpolation would slide from 5 to 7 instead of jumping.
    const BoneKey* beforeStep = keyAt(track, 9);
    ASSERT_NE(beforeStep, nullptr);
    EXPECT_NEAR(beforeStep->translation.y, -5.0f, 1e-5f);
    EXPECT_NEAR(keyAt(track, 10)->translation.y, -7.0f, 1e-5f);
    EXPECT_NEAR(keyAt(track, 20)->translation.z, 0.0f, 1e-5f);
    expectQuat(mid->rotation, 0, std::sqrt(0.5f), 0, std::sqrt(0.5f));
}

TEST(Skeleton, DamagedEnvelopeMotionsFailAloneInTheirList)
{
    Channels channels;
    channels[0] = {{0, 0}, {1, 1}};
    Channels backwards;
    // The second key is earlier than the first, which leaves no span to interpolate over.
    backwards[0] = {{0, 1}, {1, 0}};
    ByteWriter list;
    list.u32(5);
    list.raw(envelopeMotion("good", 0, 10, 30, {{"bone", channels}}));
    list.raw(envelopeMotion("no rate", 0, 10, 0, {{"bone", channels}}));
    list.raw(envelopeMotion("backwards", 0, 10, 30, {{"bone", backwards}}));
    list.raw(envelopeMotion("stranger", 0, 10, 30, {{"someone", channels}}));
    ByteWriter cut = envelopeMotion("cut", 0, 10, 30, {{"bone", channels}});
    // The cut motion stands last because nothing after it could be found again. The faulty ones
    // before it are whole in length, so the reader can step past them to the next.
    cut.bytes.resize(cut.bytes.size() - 3);
    list.raw(cut);
    ModelDetail detail = skeletonOf({"bone"});
    ByteReader r = makeReader(list.bytes.data(), list.bytes.size());
    KeyBudget budget(list.bytes.size());
    // The returned count is of motions added, not of the 5 the list claims.
    EXPECT_EQ(readEnvelopeMotions(r, detail, budget, "motions"), 1u);
    ASSERT_EQ(detail.motions.size(), 1u);
    EXPECT_EQ(detail.motions[0].name, "good");
    for (const char* part : {"no rate", "backwards", "stranger", "cut"})
        EXPECT_TRUE(hasNote(detail, part)) << part << "\n" << notesOf(detail);
}

TEST(Skeleton, CurveSamplingStaysWithinItsBudget)
{
    // Two curved keys a million frames apart: sampling every frame would be 44 MB of keys.
    Channels channels;
    // 1e6 / 30 seconds at 30 frames a second puts the second key at frame 1000000.
    channels[0] = {{0, 0, 0}, {1, 1e6f / 30, 0}};
    const ByteWriter file = envelopeMotion("long", 0, 1000000, 30, {{"bone", channels}});
    ModelDetail detail = skeletonOf({"bone"});
    ByteReader r = makeReader(file.bytes.data(), file.bytes.size());
    KeyBudget budget(file.bytes.size());
    // The list reader expects a count in front, so the motion is wrapped again and the reader set
    // on the new bytes. The budget keeps the size of the bare motion.
    std::vector<uint8_t> list = ByteWriter().u32(1).raw(file).bytes;
    r = makeReader(list.data(), list.size());
    ASSERT_EQ(readEnvelopeMotions(r, detail, budget, "motions"), 1u);
    // The motion is kept, not refused: past the budget it falls back to the keys in the file, far
    // fewer than 16384, and a note says so.
    EXPECT_LE(detail.motions[0].tracks[0].keys.size(), size_t(1) << 14);
    EXPECT_TRUE(hasNote(detail, "own keys only")) << notesOf(detail);
}

TEST(Skeleton, SkinnedOgfCarriesBonesWeightsAndMotions)
{
    LoadOutcome out = loadWithDetail(skinnedOgf({}), "model.ogf");
    ASSERT_TRUE(out.model) << out.reason;
    const ModelDetail& d = out.detail;
    ASSERT_EQ(d.bones.size(), 2u) << notesOf(d);
    EXPECT_EQ(d.bones[0].name, "root");
    EXPECT_EQ(d.bones[1].name, "child");
    EXPECT_EQ(d.bones[1].parent, 0);
    EXPECT_EQ(d.bones[1].gameMaterial, "flesh");
    EXPECT_EQ(d.bones[1].mass, 7);
    EXPECT_NEAR(d.bones[0].restPosition.y, -2, 1e-6);   // mirrored like the vertices
    EXPECT_NEAR(d.bones[1].restPosition.y, -1, 1e-6);
    expectQuat(d.bones[1].restRotation, 0, std::sqrt(0.5f), 0, std::sqrt(0.5f));

    ASSERT_EQ(d.meshes.size(), 1u);
    const std::vector<VertexWeights>& w = d.meshes[0].weights;
    ASSERT_EQ(w.size(), 3u);
    // Vertex 0: the stored weight is the second link's (root, 0.25); child takes the rest.
    EXPECT_EQ(w[0].bones[0], 1);
    // 1 - 0.25 = 0.75 for the first link. The links are file numbers 0 and 1, which have become
    // bones 1 and 0.
    EXPECT_FLOAT_EQ(w[0].weights[0], 0.75f);
    EXPECT_EQ(w[0].bones[1], 0);
    EXPECT_FLOAT_EQ(w[0].weights[1], 0.25f);
    // One bone named twice counts once with everything.
    EXPECT_EQ(w[1].bones[0], 0);
    EXPECT_FLOAT_EQ(w[1].weights[0], 1);
    EXPECT_FLOAT_EQ(w[1].weights[1], 0);
    EXPECT_EQ(w[2].bones[0], 1);
    EXPECT_FLOAT_EQ(w[2].weights[0], 1);

    ASSERT_EQ(d.motions.size(), 1u) << notesOf(d);
    const Motion& m = d.motions[0];
    EXPECT_EQ(m.name, "walk");
    EXPECT_EQ(m.frameStart, 0);
    // Two frames are numbered 0 and 1, so the end is the length less one.
    EXPECT_EQ(m.frameEnd, 1);
    // The built file states no rate; 30 is what the reader supplies for this format.
    EXPECT_EQ(m.fps, 30);
    EXPECT_EQ(m.flags, 5u);
    EXPECT_EQ(m.speed, 1.5f);
    EXPECT_EQ(m.falloff, 3);
    EXPECT_EQ(m.bonePart, 0);
    ASSERT_EQ(d.boneParts, std::vector<std::string>{"all"});
    ASSERT_EQ(m.tracks.size(), 2u);
    // Tracks are told apart by their bone, so the test does not depend on the order they come in.
    for (const BoneTrack& t : m.tracks) {
        ASSERT_EQ(t.keys.size(), 2u);
        expectQuat(t.keys[0].rotation, 0, 0, 0, 1);
        if (t.bone == 1) {
            // Stored as the inverse turn about y; mirroring y keeps the inverse: -y.
            expectQuat(t.keys[1].rotation, 0, -std::sqrt(0.5f), 0, std::sqrt(0.5f));
            // The child's single translation is repeated in its keys, with y = 1 mirrored to -1.
            EXPECT_NEAR(t.keys[1].translation.y, -1, 1e-6);
        } else {
            EXPECT_EQ(t.bone, 0);
            // The stored turn about x is undone once for being an inverse and once by the mirror,
            // which reverses turns about x, so the positive quarter turn comes back.
            expectQuat(t.keys[1].rotation, std::sqrt(0.5f), 0, 0, std::sqrt(0.5f));
            EXPECT_NEAR(t.keys[0].translation.x, 1, 1e-5);
            EXPECT_NEAR(t.keys[1].translation.x, 2, 1e-5);    // 100 * 0.01 + 1
            EXPECT_NEAR(t.keys[1].translation.y, -4, 1e-5);   // -(200 * 0.01 + 2)
            EXPECT_NEAR(t.keys[1].translation.z, 2, 1e-5);    // -1 * 1 + 3
        }
    }
}

TEST(Skeleton, DamagedOgfSkeletonPartsFailThemselvesNotTheModel)
{
    struct Case {
        const char* what;
        SkinnedOgf recipe;
        size_t bones, motions;
        const char* note;
    };
    // Recipe fields go in order: cycle, farBone, motionLength, cutIk, reference. A bone cycle also
    // costs the motion, as its tracks have no bones to belong to, while the other faults cost just
    // the part they sit in.
    const Case cases[] = {
        {"keys run short", {false, 1, 100, false, ""}, 2, 0, "run past"},
        {"bones in a cycle", {true, 1, 2, false, ""}, 0, 0, "ancestor"},
        {"a weight names no bone", {false, 9, 2, false, ""}, 2, 1, "vertex weights"},
        {"IK data cut", {false, 1, 2, true, ""}, 2, 1, "IK data"},
        {"reference not found", {false, 1, 2, false, "actors\\missing"}, 2, 1, "not found"},
    };
    for (const Case& c : cases) {
        LoadOutcome out = loadWithDetail(skinnedOgf(c.recipe), "model.ogf");
        ASSERT_TRUE(out.model) << c.what << ": " << out.reason;
        EXPECT_EQ(out.detail.bones.size(), c.bones) << c.what;
        EXPECT_EQ(out.detail.motions.size(), c.motions) << c.what << "\n" << notesOf(out.detail);
        EXPECT_TRUE(hasNote(out.detail, c.note)) << c.what << "\n" << notesOf(out.detail);
        // Weights refer to bones by index, so they may not outlive a skeleton that was dropped.
        if (c.bones == 0) {
            EXPECT_TRUE(out.detail.meshes.empty() || out.detail.meshes[0].weights.empty()) << c.what;
        }
    }
}

TEST(Skeleton, MotionReferencesAreFoundLikeCompanions)
{
    // A motion file uses the same two chunks as a skinned model, so the same builders serve for
    // both.
    ByteWriter omf;
    omf.chunk(14, ogfMotions("run", 2));
    omf.chunk(15, ogfParams("run"));
    SkinnedOgf recipe;
    // References come with backslashes and without an extension; the reader has to turn this one
    // into actors/run_anims.omf under a fitting folder.
    recipe.reference = "actors\\run_anims";
    const std::vector<std::pair<std::string, std::string>> places = {
        {"gamedata/meshes/actors/hero.ogf", "gamedata/meshes/actors/run_anims.omf"},   // beside the model
        {"gamedata/meshes/actors/hero.ogf", "gamedata/meshes/actors/run_anims.omf"},
        {"game/meshes/hero.ogf", "game/anims/actors/run_anims.omf"},                  // anims above
        {"gamedata/meshes/actors/soldier/hero.ogf", "gamedata/meshes/actors/run_anims.omf"},
    };
    for (const auto& place : places) {
        LoadOutcome out = loadWithDetail(skinnedOgf(recipe), place.first, {{place.second, omf.bytes}});
        ASSERT_TRUE(out.model) << out.reason;
        // The model's own "walk" comes first and the referenced "run" is added behind it.
        ASSERT_EQ(out.detail.motions.size(), 2u) << place.second << "\n" << notesOf(out.detail);
        EXPECT_EQ(out.detail.motions[1].name, "run");
        EXPECT_EQ(out.detail.motions[1].tracks.size(), 2u);
    }
    // The engine's names ignore case; unpacked archives are in lower case.
    recipe.reference = "Actors\\Run_Anims";
    {
        LoadOutcome out = loadWithDetail(skinnedOgf(recipe), "g/meshes/hero.ogf", {{"g/meshes/actors/run_anims.omf", omf.bytes}});
        ASSERT_TRUE(out.model);
        EXPECT_EQ(out.detail.motions.size(), 2u) << notesOf(out.detail);
    }
    // A reference that climbs out of the tree is not looked for.
    recipe.reference = "..\\..\\secret";
    // From a/meshes, two steps up lead exactly to secret.omf, which is supplied. That it adds no
    // motion shows the path was refused and not merely missed.
    LoadOutcome out = loadWithDetail(skinnedOgf(recipe), "a/meshes/hero.ogf", {{"secret.omf", omf.bytes}});
    ASSERT_TRUE(out.model);
    EXPECT_EQ(out.detail.motions.size(), 1u);
}

// A quad bound to two bones through weight maps, with bone parts and one motion.
static std::vector<uint8_t> skinnedObject()
{
    // A quad of two triangles; point 0 and 1 bound to "root", 2 and 3 half to each bone.
    const std::vector<Float3> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Each corner is a point number followed by a reference number; here the two are equal, as
    // every point has one set of references.
    const std::vector<ObjectFace> faces = {{0, 0, 1, 1, 2, 2}, {0, 0, 2, 2, 3, 3}};
    std::vector<ObjectRefEntries> refs;
    for (uint32_t i = 0; i < 4; ++i) {
        ObjectRefEntries r = {{0, i}, {1, i}};
        // The child's map has values for points 2 and 3 alone, so its entries are numbered from 0:
        // point 2 uses entry 0 and point 3 entry 1.
        if (i >= 2)
            r.push_back({2, i - 2});
        refs.push_back(r);
    }
    const std::vector<ObjectMapSpec> maps = {{"uv", 0, false, {0, 0, 1, 0, 1, 1, 0, 1}},
                                             {"w_root", 1, false, {1, 1, 0.5f, 0.5f}},
                                             {"w_child", 1, false, {0.5f, 0.5f}}};
    ByteWriter list;
    list.chunk(0, objectMesh(points, faces, refs, {{"skin", {0, 1}}}, maps));
    auto bone = [](const std::string& name, const std::string& parent, const std::string& map, Float3 offset,
                   Float3 rotate) {
        ByteWriter b;
        b.chunk(0x0001, ByteWriter().u16(2));
        b.chunk(0x0002, ByteWriter().cstr(name).cstr(parent).cstr(map));
        // Offset and rotation are the rest pose, with the x angle as pitch; the 0.5 at the end is
        // the bone's length.
        b.chunk(0x0003, ByteWriter().f32(offset.x).f32(offset.y).f32(offset.z).f32(rotate.x).f32(rotate.y).f32(rotate.z).f32(0.5f));
        b.chunk(0x0004, ByteWriter().cstr("wood"));
        return b;
    };
    ByteWriter bones;
    // The child is listed first and names its weight map in capitals, so both the reordering and
    // matching without regard to case are needed to load this object.
    bones.chunk(0, bone("child", "root", "W_CHILD", {0, 1, 0}, {halfPi, 0, 0}));
    bones.chunk(1, bone("root", "", "w_root", {0, 0, 0}, {0, 0, 0}));
    Channels channels;
    // Channel 1 is y: from 1 to 3 in one second, which at 30 frames a second puts the last key on
    // frame 30.
    channels[1] = {{1, 0}, {3, 1}};
    ByteWriter motions;
    motions.u32(1).raw(envelopeMotion("bend", 0, 30, 30, {{"CHILD", channels}}));
    ByteWriter parts;
    // Parts list their bones by name. "root" is in none, which is how a bone with part -1 comes
    // about.
    parts.u32(1).cstr("upper").u32(1).cstr("child");
    ByteWriter body;
    body.chunk(0x0900, ByteWriter().u16(0x10));
    body.chunk(0x0910, list);
    body.chunk(0x0907, objectSurfaces(0x0907, {{"skin", "models\\model", "tex"}}));
    body.chunk(0x0921, bones);
    body.chunk(0x0916, motions);
    body.chunk(0x0923, parts);
    body.chunk(0x0926, ByteWriter().u32(1).cstr("props\\bend_more"));
    return ByteWriter().chunk(0x7777, body).bytes;
}

TEST(Skeleton, EveryCutOfASkinnedFileLoadsSoundly)
{
    ByteWriter omf;
    omf.chunk(14, ogfMotions("run", 2));
    omf.chunk(15, ogfParams("run"));
    SkinnedOgf recipe;
    // The capital letter brings the lower-case search for references into the sweep as well.
    recipe.reference = "Run";
    EXPECT_EQ(truncationSweep(skinnedOgf(recipe), "meshes/hero.ogf", {{"meshes/run.omf", omf.bytes}}), "");
    EXPECT_EQ(truncationSweep(skinnedObject(), "model.object"), "");
}

TEST(Skeleton, ObjectBonesWeightMapsAndMotions)
{
    LoadOutcome out = loadWithDetail(skinnedObject(), "model.object");
    ASSERT_TRUE(out.model) << out.reason;
    const ModelDetail& d = out.detail;
    ASSERT_EQ(d.bones.size(), 2u) << notesOf(d);
    EXPECT_EQ(d.bones[0].name, "root");
    EXPECT_EQ(d.bones[1].parent, 0);
    EXPECT_EQ(d.bones[1].length, 0.5f);
    EXPECT_EQ(d.bones[1].gameMaterial, "wood");
    EXPECT_EQ(d.bones[1].part, 0);
    EXPECT_EQ(d.bones[0].part, -1);
    EXPECT_NEAR(d.bones[1].restPosition.y, -1, 1e-6);
    expectQuat(d.bones[1].restRotation, -std::sqrt(0.5f), 0, 0, std::sqrt(0.5f));   // pitch, mirrored

    ASSERT_EQ(d.meshes.size(), 1u);
    const Mesh& mesh = out.model->meshes[0];
    ASSERT_EQ(d.meshes[0].weights.size(), mesh.vertexCount);
    for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
        const VertexWeights& w = d.meshes[0].weights[v];
        float root = 0, child = 0;
        for (int s = 0; s < 4; ++s)
            (w.bones[s] == 0 ? root : child) += w.weights[s];
        // Points at y = 1 (mirrored to -1) are shared between the bones.
        const bool upper = mesh.vertices[v].y < -0.5f;
        EXPECT_FLOAT_EQ(root, upper ? 0.5f : 1.0f) << v;
        EXPECT_FLOAT_EQ(child, upper ? 0.5f : 0.0f) << v;
    }
    ASSERT_EQ(d.motions.size(), 1u) << notesOf(d);
    EXPECT_EQ(d.motions[0].name, "bend");
    ASSERT_EQ(d.motions[0].tracks.size(), 1u);
    EXPECT_EQ(d.motions[0].tracks[0].bone, 1);
    EXPECT_NEAR(keyAt(d.motions[0].tracks[0], 30)->translation.y, -3, 1e-5);
    EXPECT_TRUE(hasNote(d, "'props\\bend_more' the model names was not found")) << notesOf(d);

    // The .omf files it names add their motions, matched to its bones by name.
    ByteWriter params;
    // This file knows one bone, "child", as number 0, while the model has it at 1. Only matching
    // by name puts the track on the right bone.
    params.u16(4).u16(1).cstr("all").u16(1).cstr("child").u32(0);
    params.u16(1).cstr("more").u32(0).u16(0).u16(0).f32(1).f32(1).f32(2).f32(2).u32(0);
    ByteWriter motion;
    // Flag 2 stands for a rotation that does not change: one quaternion follows, with no list of
    // keys, and then the fixed translation.
    motion.cstr("more").u32(1).u8(2).u16(0).u16(0).u16(0).u16(32767).f32(0).f32(1).f32(0);
    ByteWriter omf;
    omf.chunk(14, ByteWriter().chunk(0, ByteWriter().u32(1)).chunk(1, motion));
    omf.chunk(15, params);
    LoadOutcome named = loadWithDetail(skinnedObject(), "objects/props/model.object",
                                       {{"objects/props/bend_more.omf", omf.bytes}});
    ASSERT_TRUE(named.model) << named.reason;
    ASSERT_EQ(named.detail.motions.size(), 2u) << notesOf(named.detail);
    EXPECT_EQ(named.detail.motions[1].name, "more");
    ASSERT_EQ(named.detail.motions[1].tracks.size(), 1u);
    EXPECT_EQ(named.detail.motions[1].tracks[0].bone, 1);
}

TEST(Skeleton, MotionFilesAddToALoadedSkeleton)
{
    ModelDetail detail = skeletonOf({"root", "bone"});
    Channels channels;
    channels[0] = {{0, 0}, {1, 1}};
    const ByteWriter motion = envelopeMotion("inside", 0, 30, 30, {{"bone", channels}});
    // A .skl wraps a single motion in a chunk, while a .skls starts with a count. The capital
    // extension must be recognized too, and the last two files fail for different reasons: no
    // known bone, and no readable data.
    const std::map<std::string, std::vector<uint8_t>> files = {
        {"dir/Wave.SKL", ByteWriter().chunk(0x1200, motion).bytes},
        {"dir/list.skls", ByteWriter().u32(2).raw(motion).raw(envelopeMotion("b", 0, 9, 30, {{"root", channels}})).bytes},
        {"dir/strangers.skls", ByteWriter().u32(1).raw(envelopeMotion("x", 0, 9, 30, {{"nobody", channels}})).bytes},
        {"dir/junk.skl", {1, 2, 3}},
    };
    const FileSource source = memoryFiles(files);
    const LoadOptions options = filesFrom(source);
    std::string reason;
    ASSERT_TRUE(loadMotionFile("dir/Wave.SKL", detail, reason, options)) << reason;
    ASSERT_EQ(detail.motions.size(), 1u);
    EXPECT_EQ(detail.motions[0].name, "Wave");   // a .skl's motion is named after its file
    ASSERT_TRUE(loadMotionFile("dir/list.skls", detail, reason, options)) << reason;
    EXPECT_EQ(detail.motions.size(), 3u);
    // The copy serves to show that a failed load changes nothing: motions and notes stay as they
    // were, and the reason is handed back as one line.
    const ModelDetail before = detail;
    for (const char* bad : {"dir/strangers.skls", "dir/junk.skl", "dir/absent.skl"}) {
        reason.clear();
        EXPECT_FALSE(loadMotionFile(bad, detail, reason, options)) << bad;
        EXPECT_FALSE(reason.empty()) << bad;
        EXPECT_EQ(reason.find('\n'), std::string::npos);
        EXPECT_EQ(detail.motions.size(), before.motions.size()) << bad;
        EXPECT_EQ(detail.notes, before.notes) << bad;
    }
    // Motions are bound to bones by name, so without a skeleton even a good file is turned down.
    ModelDetail empty;
    EXPECT_FALSE(loadMotionFile("dir/Wave.SKL", empty, reason, options));
    EXPECT_NE(reason.find("no skeleton"), std::string::npos);
}

// ---- the files another program wrote ----

TEST(SkeletonFixtures, ObjectWithOmfMotions)
{
    const std::string object = fixturePath("skeleton/test_fmt_omf.object");
    const std::string omf = fixturePath("skeleton/test_fmt.omf");
    if (object.empty() || omf.empty())
        GTEST_SKIP() << "no fixtures";
    LoadOutcome out = loadWithDetail(readFileBytes(object), object);
    ASSERT_TRUE(out.model) << out.reason;
    ModelDetail& d = out.detail;
    ASSERT_EQ(d.bones.size(), 2u);
    EXPECT_EQ(d.bones[0].name, "test_omf_bone_01");
    EXPECT_EQ(d.bones[1].name, "test_omf_bone_02");
    EXPECT_EQ(d.bones[1].parent, 0);
    EXPECT_NEAR(d.bones[1].restPosition.y, -2, 1e-5);
    ASSERT_EQ(d.meshes.size(), 1u);
    ASSERT_EQ(d.meshes[0].weights.size(), out.model->meshes[0].vertexCount);
    for (const VertexWeights& w : d.meshes[0].weights)
        EXPECT_NEAR(w.weights[0] + w.weights[1] + w.weights[2] + w.weights[3], 1, 1e-5);

    std::string reason;
    ASSERT_TRUE(loadMotionFile(omf.c_str(), d, reason)) << reason;
    const std::vector<std::pair<std::string, float>> expected = {
        {"test_omf_locrot_1", 5}, {"test_omf_locrot_2", 3}, {"test_omf_only_location", 5}, {"test_omf_only_rotation", 3}};
    // The object brings no motions of its own, so the four here all come from the .omf and keep
    // its order.
    ASSERT_EQ(d.motions.size(), expected.size()) << notesOf(d);
    EXPECT_EQ(d.boneParts, (std::vector<std::string>{"bonepart_first", "bonepart_second"}));
    for (size_t i = 0; i < expected.size(); ++i) {
        const Motion& m = d.motions[i];
        EXPECT_EQ(m.name, expected[i].first);
        EXPECT_EQ(m.frameEnd, expected[i].second);
        ASSERT_EQ(m.tracks.size(), 2u);
        // Every motion starts in the rest pose it was made from (translations within their
        // 8-bit steps).
        for (const BoneTrack& t : m.tracks) {
            const Bone& bone = d.bones[size_t(t.bone)];
            EXPECT_NEAR(t.keys[0].translation.x, bone.restPosition.x, 1e-2) << m.name;
            EXPECT_NEAR(t.keys[0].translation.y, bone.restPosition.y, 1e-2) << m.name;
            EXPECT_NEAR(t.keys[0].translation.z, bone.restPosition.z, 1e-2) << m.name;
            // The looser tolerance leaves room for rotations stored in 16 bits.
            expectQuat(t.keys[0].rotation, bone.restRotation[0], bone.restRotation[1], bone.restRotation[2],
                       bone.restRotation[3], 1e-3f);
        }
    }
    EXPECT_EQ(d.motions[2].flags & 1, 1u);
}

TEST(SkeletonFixtures, SklAndSklsForABoneCalledBone)
{
    const std::string skl = fixturePath("skeleton/test_fmt.skl");
    const std::string skls = fixturePath("skeleton/test_fmt.skls");
    if (skl.empty() || skls.empty())
        GTEST_SKIP() << "no fixtures";
    ModelDetail detail = skeletonOf({"Bone"});
    std::string reason;
    ASSERT_TRUE(loadMotionFile(skl.c_str(), detail, reason)) << reason;
    ASSERT_TRUE(loadMotionFile(skls.c_str(), detail, reason)) << reason;
    ASSERT_EQ(detail.motions.size(), 2u);
    // The .skl takes its name from the file, while motions of a .skls keep the names stored in
    // them.
    EXPECT_EQ(detail.motions[0].name, "test_fmt");
    EXPECT_EQ(detail.motions[1].name, "xact");
    for (const Motion& m : detail.motions) {
        ASSERT_EQ(m.tracks.size(), 1u);
        EXPECT_EQ(m.tracks[0].keys.size(), 3u) << m.name;   // three keys, as the exporter wrote
    }
    ModelDetail other = skeletonOf({"nobone"});
    // The reason must give the bone the file wanted, so a user can tell that the motion belongs to
    // another skeleton.
    EXPECT_FALSE(loadMotionFile(skl.c_str(), other, reason));
    EXPECT_NE(reason.find("Bone"), std::string::npos) << reason;
}

TEST(SkeletonFixtures, BonesFilesSetPropertiesAndParts)
{
    const std::string object = fixturePath("object/test_fmt_bones.object");
    const std::string bones = fixturePath("skeleton/test_fmt.bones");
    const std::string noParts = fixturePath("skeleton/test_fmt_no_boneparts.bones");
    if (object.empty() || bones.empty() || noParts.empty())
        GTEST_SKIP() << "no fixtures";
    LoadOutcome out = loadWithDetail(readFileBytes(object), object);
    ASSERT_TRUE(out.model) << out.reason;
    ModelDetail& d = out.detail;
    ASSERT_EQ(d.bones.size(), 2u);
    EXPECT_EQ(d.bones[0].name, "bone_root");
    EXPECT_EQ(d.bones[1].name, "bone_child");
    EXPECT_EQ(d.boneParts, (std::vector<std::string>{"bone_part_01", "bone_part_02"}));
    std::string reason;
    // The same call takes .bones files, which bring bone properties and parts instead of motions.
    ASSERT_TRUE(loadMotionFile(bones.c_str(), d, reason)) << reason;
    // Still two, not four: the parts of the file take the place of the skeleton's and are not
    // appended.
    EXPECT_EQ(d.boneParts.size(), 2u);
    EXPECT_EQ(d.bones[0].part, 0);
    EXPECT_EQ(d.bones[1].part, 1);
    ASSERT_TRUE(loadMotionFile(noParts.c_str(), d, reason)) << reason;
    EXPECT_EQ(d.boneParts.size(), 2u);   // a file without parts keeps the skeleton's
    EXPECT_TRUE(hasNote(d, "no bone parts"));
}

TEST(SkeletonFixtures, InfoListsBonesAndMotionsBehindItsOption)
{
    const std::string object = fixturePath("skeleton/test_fmt_omf.object");
    if (object.empty())
        GTEST_SKIP() << "no fixtures";
    std::string text, json, plain;
    // The path is put in quotes so that one with spaces stays a single argument.
    ASSERT_EQ(runInfo("--skeleton '" + object + "'", text), 0);
    EXPECT_NE(text.find("bones 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("bone 1 \"test_omf_bone_02\": parent 0 \"test_omf_bone_01\", rest position 0 -2 0\n"),
              std::string::npos)
        << text;
    // The object alone is given, without the .omf beside it, so the count is 0 and still printed.
    EXPECT_NE(text.find("motions 0\n"), std::string::npos) << text;
    ASSERT_EQ(runInfo("--skeleton --json '" + object + "'", json), 0);
    const nlohmann::json j = nlohmann::json::parse(json);
    ASSERT_EQ(j["skeleton"]["bones"].size(), 2u);
    EXPECT_EQ(j["skeleton"]["bones"][1]["parent"], 0);
    EXPECT_EQ(j["skeleton"]["bones"][1]["name"], "test_omf_bone_02");
    ASSERT_EQ(runInfo("--json '" + object + "'", plain), 0);
    // Without the option the key is absent altogether, not present and empty, so readers of the
    // plain output see no change.
    EXPECT_FALSE(nlohmann::json::parse(plain).contains("skeleton"));
}
