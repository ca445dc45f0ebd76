// Posed vertices against a computation of their own: quaternions applied to points in double,
// bone by bone up the chain, and linear blend skinning as a weighted sum of whole points, so
// no matrix code of the library is shared with the expectation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/pose.h"

namespace {

struct Q {
    double x, y, z, w;
};
struct P {
    double x, y, z;
};

Q axisAngle(double ax, double ay, double az, double degrees)
{
    const double half = degrees * M_PI / 360.0;
    const double s = std::sin(half), length = std::sqrt(ax * ax + ay * ay + az * az);
    return {ax / length * s, ay / length * s, az / length * s, std::cos(half)};
}

P rotate(const Q& q, const P& p)
{
    // p' = q p q*, written out through t = 2 (q.xyz x p).
    const double tx = 2 * (q.y * p.z - q.z * p.y), ty = 2 * (q.z * p.x - q.x * p.z), tz = 2 * (q.x * p.y - q.y * p.x);
    return {p.x + q.w * tx + (q.y * tz - q.z * ty), p.y + q.w * ty + (q.z * tx - q.x * tz),
            p.z + q.w * tz + (q.x * ty - q.y * tx)};
}

Q conjugate(const Q& q) { return {-q.x, -q.y, -q.z, q.w}; }

struct Local {
    P t;
    Q r;
};

// Bone space of `bone` to model space, applied to p.
P toModel(const std::vector<int>& parents, const std::vector<Local>& locals, int bone, P p)
{
    for (int b = bone; b >= 0; b = parents[size_t(b)]) {
        p = rotate(locals[size_t(b)].r, p);
        p = {p.x + locals[size_t(b)].t.x, p.y + locals[size_t(b)].t.y, p.z + locals[size_t(b)].t.z};
    }
    return p;
}

P toBone(const std::vector<int>& parents, const std::vector<Local>& locals, int bone, P p)
{
    std::vector<int> chain;
    for (int b = bone; b >= 0; b = parents[size_t(b)])
        chain.push_back(b);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Local& l = locals[size_t(*it)];
        p = rotate(conjugate(l.r), P{p.x - l.t.x, p.y - l.t.y, p.z - l.t.z});
    }
    return p;
}

void setRotation(float out[4], const Q& q)
{
    out[0] = float(q.x);
    out[1] = float(q.y);
    out[2] = float(q.z);
    out[3] = float(q.w);
}

// Root at (1, 0, 0) turned 30 degrees about y; a child 2 along its parent's x, turned 20
// degrees about z; the motion turns the root about z from 0 to 90 degrees over frames 10..20
// and moves the child's rest offset from 2 to 4 along x. The child's key at 10 and 20 only.
struct Rig {
    ModelDetail detail;
    std::vector<int> parents{-1, 0};
    std::vector<Local> rest;
    Rig()
    {
        detail.bones.resize(2);
        detail.bones[0].name = "root";
        detail.bones[0].restPosition = {1, 0, 0};
        detail.bones[1].name = "child";
        detail.bones[1].parent = 0;
        detail.bones[1].restPosition = {2, 0, 0};
        rest = {{{1, 0, 0}, axisAngle(0, 1, 0, 30)}, {{2, 0, 0}, axisAngle(0, 0, 1, 20)}};
        setRotation(detail.bones[0].restRotation, rest[0].r);
        setRotation(detail.bones[1].restRotation, rest[1].r);
        Motion motion;
        motion.name = "turn";
        motion.frameStart = 10;
        motion.frameEnd = 20;
        BoneTrack root{0, {}}, child{1, {}};
        for (float frame : {10.0f, 20.0f}) {
            BoneKey key;
            key.frame = frame;
            key.translation = {1, 0, 0};
            setRotation(key.rotation, axisAngle(0, 0, 1, frame == 10 ? 0 : 90));
            root.keys.push_back(key);
            key.translation = {frame == 10 ? 2.0f : 4.0f, 0, 0};
            setRotation(key.rotation, rest[1].r);
            child.keys.push_back(key);
        }
        motion.tracks = {root, child};
        detail.motions.push_back(motion);
    }
    // The locals the motion should give at `frame`.
    std::vector<Local> posed(double frame) const
    {
        const double t = std::min(1.0, std::max(0.0, (frame - 10) / 10));
        return {{{1, 0, 0}, axisAngle(0, 0, 1, 90 * t)}, {{2 + 2 * t, 0, 0}, rest[1].r}};
    }
};

P expectedPosition(const Rig& rig, const std::vector<Local>& pose, const VertexWeights& w, P bind)
{
    double total = 0;
    P sum{0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const double weight = w.weights[k];
        if (!(weight > 0) || w.bones[k] >= rig.parents.size())
            continue;
        const int bone = w.bones[k];
        const P moved = toModel(rig.parents, pose, bone, toBone(rig.parents, rig.rest, bone, bind));
        sum = {sum.x + weight * moved.x, sum.y + weight * moved.y, sum.z + weight * moved.z};
        total += weight;
    }
    if (!(total > 0))
        return bind;
    return {sum.x / total, sum.y / total, sum.z / total};
}

VertexWeights weightsOf(std::initializer_list<std::pair<uint16_t, float>> influences)
{
    VertexWeights w;
    int k = 0;
    for (const auto& [bone, weight] : influences) {
        w.bones[k] = bone;
        w.weights[k] = weight;
        ++k;
    }
    return w;
}

} // namespace

TEST(Pose, RestMatricesPlaceEachBoneAtItsChain)
{
    Rig rig;
    std::vector<Mat4> world;
    restMatrices(rig.detail.bones, world);
    ASSERT_EQ(world.size(), 2u);
    for (int bone = 0; bone < 2; ++bone) {
        const P head = toModel(rig.parents, rig.rest, bone, P{0, 0, 0});
        EXPECT_NEAR(world[size_t(bone)].m[12], head.x, 1e-5);
        EXPECT_NEAR(world[size_t(bone)].m[13], head.y, 1e-5);
        EXPECT_NEAR(world[size_t(bone)].m[14], head.z, 1e-5);
        const P tip = toModel(rig.parents, rig.rest, bone, P{1, 0, 0});
        EXPECT_NEAR(world[size_t(bone)].m[0] + world[size_t(bone)].m[12], tip.x, 1e-5);
        EXPECT_NEAR(world[size_t(bone)].m[1] + world[size_t(bone)].m[13], tip.y, 1e-5);
    }
    std::vector<Mat4> inverse;
    inverseBindMatrices(rig.detail.bones, inverse);
    const Mat4 product = multiply(world[1], inverse[1]);
    const Mat4 identity = identityMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product.m[i], identity.m[i], 1e-5);
}

TEST(Pose, SkinnedVerticesFollowTheMotionAtChosenFrames)
{
    Rig rig;
    const std::vector<P> bind = {{3, 1, 0.5}, {1.5, -0.5, 2}, {4, 2, -1}, {0, 0, 0}, {2, 2, 2}, {5, 0, 1}};
    // One bone; two bones summing to 1; weights summing to 2 (normalised); all zero (stays);
    // a bone past the skeleton next to a real one; a NaN weight.
    const std::vector<VertexWeights> weights = {
        weightsOf({{1, 1.0f}}),
        weightsOf({{0, 0.25f}, {1, 0.75f}}),
        weightsOf({{0, 1.0f}, {1, 1.0f}}),
        weightsOf({{0, 0.0f}, {1, 0.0f}}),
        weightsOf({{7, 1.0f}, {0, 0.5f}}),
        weightsOf({{1, NAN}, {0, 1.0f}}),
    };
    std::vector<MeshVertex> vertices;
    std::vector<Vec3> normals;
    for (const P& p : bind) {
        vertices.push_back({float(p.x), float(p.y), float(p.z), 0.25f, 0.75f});
        normals.push_back({0, 0, 1});
    }
    std::vector<MeshVertex> out(vertices.size());
    std::vector<Vec3> outNormals(vertices.size());
    // Before the first key, the first key; between keys; at a key; after the last, the last.
    for (float frame : {0.0f, 10.0f, 12.5f, 15.0f, 17.25f, 20.0f, 40.0f}) {
        SCOPED_TRACE(frame);
        std::vector<Mat4> skin;
        poseSkinMatrices(rig.detail, 0, frame, skin);
        skinVertices(vertices.data(), normals.data(), weights.data(), uint32_t(vertices.size()), skin, out.data(),
                     outNormals.data());
        const std::vector<Local> pose = rig.posed(frame);
        for (size_t v = 0; v < bind.size(); ++v) {
            SCOPED_TRACE(v);
            const P expected = expectedPosition(rig, pose, weights[v], bind[v]);
            EXPECT_NEAR(out[v].x, expected.x, 1e-4);
            EXPECT_NEAR(out[v].y, expected.y, 1e-4);
            EXPECT_NEAR(out[v].z, expected.z, 1e-4);
            EXPECT_EQ(out[v].u, 0.25f);
            EXPECT_EQ(out[v].v, 0.75f);
            const Vec3 n = outNormals[v];
            EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0, 1e-5);
        }
        // A vertex on the child alone turns its normal with the whole chain.
        const P turned = rotate(pose[0].r, rotate(pose[1].r, rotate(conjugate(rig.rest[1].r),
                                                                        rotate(conjugate(rig.rest[0].r), P{0, 0, 1}))));
        EXPECT_NEAR(outNormals[0].x, turned.x, 1e-5);
        EXPECT_NEAR(outNormals[0].y, turned.y, 1e-5);
        EXPECT_NEAR(outNormals[0].z, turned.z, 1e-5);
    }
}

TEST(Pose, RestAndUnkeyedBonesStayInTheBindPose)
{
    Rig rig;
    // The motion keys only the child: the root keeps its rest.
    rig.detail.motions[0].tracks.erase(rig.detail.motions[0].tracks.begin());
    std::vector<BoneLocal> locals;
    motionLocals(rig.detail, 0, 15, locals);
    EXPECT_EQ(locals[0].translation.x, 1.0f);
    EXPECT_NEAR(locals[0].rotation[1], rig.rest[0].r.y, 1e-7);
    EXPECT_NEAR(locals[1].translation.x, 3.0f, 1e-6);
    // No motion, a motion index past the list: every skinning matrix is the identity.
    for (int motion : {-1, 5}) {
        std::vector<Mat4> skin;
        poseSkinMatrices(rig.detail, motion, 15, skin);
        ASSERT_EQ(skin.size(), 2u);
        for (const Mat4& m : skin)
            for (int i = 0; i < 16; ++i)
                EXPECT_NEAR(m.m[i], identityMatrix().m[i], 1e-5);
    }
}

TEST(Pose, HostileSkeletonsStayBounded)
{
    ModelDetail detail;
    detail.bones.resize(3);
    detail.bones[0].parent = 0;     // itself
    detail.bones[1].parent = 2;     // a later bone
    detail.bones[2].parent = -7;
    detail.bones[2].restRotation[3] = 0;   // a zero quaternion
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(boneParent(detail.bones, i), -1);
        detail.bones[i].restPosition = {float(i), 0, 0};
    }
    Motion motion;
    motion.tracks.push_back({9, {BoneKey{}}});       // a bone past the skeleton
    motion.tracks.push_back({1, {}});                // no keys
    BoneKey a, b;
    a.frame = b.frame = 3;                           // two keys on one frame
    b.translation = {5, 5, 5};
    motion.tracks.push_back({2, {a, b}});
    detail.motions.push_back(motion);
    std::vector<Mat4> world;
    restMatrices(detail.bones, world);
    for (const Mat4& m : world)
        for (float f : m.m)
            EXPECT_TRUE(std::isfinite(f));
    for (float frame : {-1.0f, 3.0f, NAN, INFINITY}) {
        std::vector<Mat4> skin;
        poseSkinMatrices(detail, 0, frame, skin);
        ASSERT_EQ(skin.size(), 3u);
        for (const Mat4& m : skin)
            for (float f : m.m)
                EXPECT_TRUE(std::isfinite(f)) << frame;
    }
}

TEST(Pose, MotionRangeFallsBackToTheKeys)
{
    Motion motion;
    BoneKey key;
    key.frame = 4;
    BoneKey last;
    last.frame = 30;
    motion.tracks.push_back({0, {key, last}});
    float start = 0, end = 0;
    const struct {
        float frameStart, frameEnd, start, end;
    } cases[] = {{0, 24, 0, 24}, {0, 0, 4, 30}, {10, 2, 4, 30}, {NAN, 5, 4, 30}};
    for (const auto& c : cases) {
        motion.frameStart = c.frameStart;
        motion.frameEnd = c.frameEnd;
        motionRange(motion, start, end);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
}
