// The 3DS keyframer section in the detail record: nodes as bones, meshes bound rigidly to their
// nodes, the tracks as a motion whose pose is checked against the keyframer's own arithmetic
// (node matrix, back by the pivot, out of the mesh's frame) done here in doubles.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include <lib3ds/file.h>
#include <lib3ds/node.h>

#include "loaders/three_ds_tree.h"
#include "model/pose.h"
#include "tests/support/fixtures.h"
#include "tests/support/three_ds_rig.h"

namespace {

using namespace rig3ds;
using M4 = std::array<double, 16>;   // row-major

M4 product(const M4& a, const M4& b)
{
    M4 c{};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 4; ++j)
                c[size_t(4 * r + j)] += a[size_t(4 * r + k)] * b[size_t(4 * k + j)];
    return c;
}

M4 identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

M4 translation(double x, double y, double z) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1}; }

M4 scaling(double x, double y, double z) { return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1}; }

// Rodrigues: a turn by `angle` about the unit axis.
M4 turn(double angle, double x, double y, double z)
{
    const double l = std::sqrt(x * x + y * y + z * z);
    x /= l, y /= l, z /= l;
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    return {t * x * x + c,     t * x * y - s * z, t * x * z + s * y, 0, t * x * y + s * z, t * y * y + c,
            t * y * z - s * x, 0,                 t * x * z - s * y, t * y * z + s * x, t * z * z + c, 0,
            0,                 0,                 0,                 1};
}

// A node's local matrix at a key frame or after its keys: the last position and scale key at
// or before it, and every rotation key up to it, each turning by minus its angle after the
// ones before (3DS rotation keys are relative, in the keyframer's sense of turning).
M4 nodeLocal(const RigNode& node, int frame)
{
    std::array<float, 4> position{0, 0, 0, 0}, scale{1, 1, 1, 0};
    M4 rotation = identity();
    for (const Key& k : node.position)
        if (k.frame <= frame)
            position = k.value;
    for (const Key& k : node.scale)
        if (k.frame <= frame)
            scale = k.value;
    for (const Key& k : node.rotation)
        if (k.frame <= frame)
            rotation = product(turn(-k.value[0], k.value[1], k.value[2], k.value[3]), rotation);
    return product(product(translation(position[0], position[1], position[2]), rotation),
                   scaling(scale[0], scale[1], scale[2]));
}

M4 nodeWorld(const std::vector<RigNode>& nodes, const RigNode& node, int frame)
{
    M4 local = nodeLocal(node, frame);
    for (const RigNode& parent : nodes)
        if (parent.id == node.parent)
            return product(nodeWorld(nodes, parent, frame), local);
    return local;
}

// Where the keyframer draws a vertex of `mesh` at `frame`, in the Model's axes.
std::array<double, 3> keyframerPosition(const RigMesh& mesh, const Point& v, int frame)
{
    const std::vector<RigNode> nodes = rigNodes();
    for (const RigNode& node : nodes)
        if (node.object == mesh.name) {
            const M4 m = product(product(nodeWorld(nodes, node, frame),
                                         translation(-node.pivot[0], -node.pivot[1], -node.pivot[2])),
                                 translation(-mesh.origin[0], -mesh.origin[1], -mesh.origin[2]));
            double p[3];
            for (int r = 0; r < 3; ++r)
                p[r] = m[size_t(4 * r)] * v[0] + m[size_t(4 * r + 1)] * v[1] + m[size_t(4 * r + 2)] * v[2] + m[size_t(4 * r + 3)];
            return {p[0], -p[2], p[1]};
        }
    return {v[0], -v[2], v[1]};
}

TEST(ThreeDsKeyframes, NodesBecomeBonesAndTheMotionPosesAsTheKeyframerDoes)
{
    LoadOutcome loaded = loadWithDetail(rigFile(), "rig.3ds");
    ASSERT_NE(loaded.model, nullptr) << loaded.reason;
    const ModelDetail& detail = loaded.detail;
    EXPECT_TRUE(detail.notes.empty()) << detail.notes[0];
    ASSERT_EQ(detail.bones.size(), 2u);
    EXPECT_EQ(detail.bones[0].name, "Arm");
    EXPECT_EQ(detail.bones[0].parent, -1);
    EXPECT_EQ(detail.bones[1].name, "Hand");
    EXPECT_EQ(detail.bones[1].parent, 0);
    ASSERT_EQ(detail.motions.size(), 1u);
    const Motion& motion = detail.motions[0];
    EXPECT_EQ(motion.name, "keyframes");
    EXPECT_EQ(motion.frameStart, 0);
    EXPECT_EQ(motion.frameEnd, 20);
    EXPECT_EQ(motion.fps, 30);
    EXPECT_EQ(motion.tracks.size(), 2u);
    ASSERT_EQ(loaded.model->meshCount, 2u);
    for (uint32_t m = 0; m < 2; ++m) {
        const std::vector<VertexWeights>& weights = detail.meshes[m].weights;
        ASSERT_EQ(weights.size(), loaded.model->meshes[m].vertexCount);
        for (const VertexWeights& w : weights) {
            EXPECT_EQ(w.bones[0], m);
            EXPECT_EQ(w.weights[0], 1.0f);
            EXPECT_EQ(w.weights[1], 0.0f);
        }
    }
    // Frame 0: the keys agree with the mesh matrices, so the pose is the Model as drawn.
    // Frame 10: the arm has turned about z and the hand has moved and stretched with it;
    // frame 20: the arm has turned again about x, the hand holding its last keys.
    for (int frame : {0, 10, 20}) {
        std::vector<Mat4> skin;
        poseSkinMatrices(detail, 0, float(frame), skin);
        for (uint32_t m = 0; m < 2; ++m) {
            const Mesh& mesh = loaded.model->meshes[m];
            std::vector<MeshVertex> posed(mesh.vertexCount);
            std::vector<Vec3> normals(mesh.vertexCount);
            skinMesh(mesh, &detail.meshes[m], skin, posed.data(), normals.data());
            for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
                const std::array<double, 3> want = keyframerPosition(rigMeshes()[m], rigMeshes()[m].points[i], frame);
                EXPECT_NEAR(posed[i].x, want[0], 1e-5) << "frame " << frame << " mesh " << m << " vertex " << i;
                EXPECT_NEAR(posed[i].y, want[1], 1e-5) << "frame " << frame << " mesh " << m << " vertex " << i;
                EXPECT_NEAR(posed[i].z, want[2], 1e-5) << "frame " << frame << " mesh " << m << " vertex " << i;
                if (frame == 0) {
                    EXPECT_NEAR(posed[i].x, mesh.vertices[i].x, 1e-5);
                    EXPECT_NEAR(posed[i].y, mesh.vertices[i].y, 1e-5);
                    EXPECT_NEAR(posed[i].z, mesh.vertices[i].z, 1e-5);
                }
            }
        }
    }
    // Asked for nothing, the load is as it always was.
    LoadOutcome plain = loadBytes(rigFile(), "rig.3ds");
    ASSERT_NE(plain.model, nullptr);
}

// Between keys the motion follows lib3ds's splines, not straight lines: the pose at whole
// frames between the keys against lib3ds evaluating the whole (sound) file itself.
TEST(ThreeDsKeyframes, BetweenKeysThePoseFollowsLib3dsOwnEvaluation)
{
    const std::vector<uint8_t> bytes = rigFile();
    LoadOutcome loaded = loadWithDetail(bytes, "rig.3ds");
    ASSERT_NE(loaded.model, nullptr) << loaded.reason;
    Lib3dsFile* whole = threeDs::readLib3dsFromMemory(bytes.data(), bytes.size());
    ASSERT_NE(whole, nullptr);
    for (int frame : {3, 5, 14, 17}) {
        lib3ds_file_eval(whole, float(frame));
        std::vector<Mat4> skin;
        poseSkinMatrices(loaded.detail, 0, float(frame), skin);
        for (uint32_t m = 0; m < 2; ++m) {
            const RigMesh& built = rigMeshes()[m];
            Lib3dsNode* node = lib3ds_file_node_by_name(whole, built.name.c_str(), LIB3DS_OBJECT_NODE);
            ASSERT_NE(node, nullptr);
            const float* pivot = node->data.object.pivot;
            const Mesh& mesh = loaded.model->meshes[m];
            std::vector<MeshVertex> posed(mesh.vertexCount);
            std::vector<Vec3> normals(mesh.vertexCount);
            skinMesh(mesh, &loaded.detail.meshes[m], skin, posed.data(), normals.data());
            for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
                // node matrix * (vertex - mesh origin - pivot): the mesh matrices have unit axes.
                double local[3], p[3];
                for (int r = 0; r < 3; ++r)
                    local[r] = double(built.points[i][size_t(r)]) - built.origin[size_t(r)] - pivot[r];
                for (int r = 0; r < 3; ++r)
                    p[r] = node->matrix[0][r] * local[0] + node->matrix[1][r] * local[1] + node->matrix[2][r] * local[2] +
                           node->matrix[3][r];
                EXPECT_NEAR(posed[i].x, p[0], 1e-4) << "frame " << frame << " mesh " << m << " vertex " << i;
                EXPECT_NEAR(posed[i].y, -p[2], 1e-4) << "frame " << frame << " mesh " << m << " vertex " << i;
                EXPECT_NEAR(posed[i].z, p[1], 1e-4) << "frame " << frame << " mesh " << m << " vertex " << i;
            }
        }
    }
    lib3ds_file_free(whole);
}

TEST(ThreeDsKeyframes, AHostileSectionCostsTheSkeletonNeverTheModel)
{
    struct Case {
        const char* what;
        RigOptions options;
        size_t bones;                          // 0: the section is left out
        std::vector<int32_t> parents;          // of the bones, in their order
        std::vector<bool> weighted;            // each mesh
        const char* note;                      // a note holding this
    };
    std::vector<Case> cases;
    auto add = [&cases](const char* what, auto change, size_t bones, std::vector<int32_t> parents,
                        std::vector<bool> weighted, const char* note) {
        Case c{what, RigOptions(), bones, std::move(parents), std::move(weighted), note};
        change(c.options);
        cases.push_back(std::move(c));
    };
    add("a track declaring more keys than it holds", [](RigOptions& o) { o.declaredHandKeys = 100000; }, 0, {},
        {false, false}, "keyframer section left out: track at offset");
    add("a key whose spline values run past its track", [](RigOptions& o) { o.splineKeyCutShort = true; }, 0, {},
        {false, false}, "ends inside key 1");
    add("a chunk running past its node",
        [](RigOptions& o) { o.armTail.u16(0xB020).u32(4000); }, 0, {}, {false, false}, "declares 4000 bytes");
    add("a node naming an object the file has no mesh of", [](RigOptions& o) { o.nodes[1].object = "Wrist"; }, 2,
        {-1, 0}, {true, false}, "node 'Wrist' names object 'Wrist', which the file has no mesh of");
    add("a parent id no node has", [](RigOptions& o) { o.nodes[1].parent = 7; }, 2, {-1, -1}, {true, true},
        "names parent 7");
    add("two nodes each the other's parent", [](RigOptions& o) { o.nodes[0].parent = 1; }, 2, {-1, 0},
        {true, true}, "closes a loop of parents");
    add("a node its own parent", [](RigOptions& o) { o.nodes[1].parent = 1; }, 2, {-1, -1}, {true, true},
        "'Hand' closes a loop of parents");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadOutcome loaded = loadWithDetail(rigFile(c.options), "rig.3ds");
        ASSERT_NE(loaded.model, nullptr) << loaded.reason;
        EXPECT_EQ(loaded.model->meshCount, 2u);
        const ModelDetail& detail = loaded.detail;
        ASSERT_EQ(detail.bones.size(), c.bones);
        for (size_t b = 0; b < c.bones; ++b)
            EXPECT_EQ(detail.bones[b].parent, c.parents[b]) << b;
        EXPECT_EQ(detail.motions.size(), c.bones ? 1u : 0u);
        for (size_t m = 0; m < 2; ++m)
            EXPECT_EQ(!detail.meshes[m].weights.empty(), c.weighted[m]) << m;
        bool noted = false;
        for (const std::string& note : detail.notes)
            noted = noted || note.find(c.note) != std::string::npos;
        EXPECT_TRUE(noted) << (detail.notes.empty() ? std::string("no notes") : detail.notes[0]);
        // Whatever was kept still poses without leaving the numbers.
        std::vector<Mat4> skin;
        poseSkinMatrices(detail, detail.motions.empty() ? -1 : 0, 10, skin);
        for (const Mat4& s : skin)
            for (float v : s.m)
                EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(ThreeDsKeyframes, FixturesFromOtherProgramsLoadWithTheirNodes)
{
    struct Expected {
        const char* file;
        std::vector<std::string> bones;
        std::vector<int32_t> parents;
        bool startIsBind;   // the file's keys agree with its mesh matrices
    };
    const Expected expected[] = {
        {"3ds/cube_with_diffuse_texture.3DS", {"Quader01"}, {-1}, true},
        {"3ds/cubes_with_alpha.3DS", {"Quader01", "Quader02", "Quader03", "Quader04", "Quader05"}, {-1, -1, -1, -1, -1}, true},
        // The second box hangs from the camera, which looks at its target.
        {"3ds/CameraRollAnimWithChildObject.3ds", {"Box01", "Camera01", "Box02"}, {-1, -1, 1}, true},
        {"3ds/fels.3ds", {}, {}, false},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.file);
        const std::string path = fixturePath(e.file);
        if (path.empty())
            GTEST_SKIP() << "shared 3DS fixtures are absent";
        LoadOutcome loaded = loadWithDetail(readFileBytes(path), path);
        ASSERT_NE(loaded.model, nullptr) << loaded.reason;
        const ModelDetail& detail = loaded.detail;
        ASSERT_EQ(detail.bones.size(), e.bones.size());
        for (size_t b = 0; b < e.bones.size(); ++b) {
            EXPECT_EQ(detail.bones[b].name, e.bones[b]);
            EXPECT_EQ(detail.bones[b].parent, e.parents[b]);
        }
        EXPECT_EQ(detail.motions.size(), e.bones.empty() ? 0u : 1u);
        for (uint32_t m = 0; m < loaded.model->meshCount; ++m)
            EXPECT_EQ(detail.meshes[m].weights.size(), e.bones.empty() ? 0u : loaded.model->meshes[m].vertexCount);
        if (!e.startIsBind)
            continue;
        // The motion's first frame is the Model as drawn, to float rounding of its coordinates.
        std::vector<Mat4> skin;
        poseSkinMatrices(detail, 0, detail.motions[0].frameStart, skin);
        for (uint32_t m = 0; m < loaded.model->meshCount; ++m) {
            const Mesh& mesh = loaded.model->meshes[m];
            const float tolerance = 1e-6f * (mesh.radius + std::fabs(mesh.center.x) + std::fabs(mesh.center.y) +
                                             std::fabs(mesh.center.z)) + 1e-5f;
            std::vector<MeshVertex> posed(mesh.vertexCount);
            std::vector<Vec3> normals(mesh.vertexCount);
            skinMesh(mesh, &detail.meshes[m], skin, posed.data(), normals.data());
            for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
                EXPECT_NEAR(posed[i].x, mesh.vertices[i].x, tolerance);
                EXPECT_NEAR(posed[i].y, mesh.vertices[i].y, tolerance);
                EXPECT_NEAR(posed[i].z, mesh.vertices[i].z, tolerance);
            }
        }
    }
}

} // namespace
