// The export's normals for what the X-Ray object files say of smoothing: both layouts of their
// smoothing values and their per-corner normals, through the reader and buildExportScene.
#include <gtest/gtest.h>

#include "model/export_mesh.h"
#include "tests/support/fixtures.h"
#include "tools/samples/byte_writer.h"
#include "tools/samples/xray_files.h"

using namespace xray;

namespace {

bool samePosition(const MeshVertex& a, const MeshVertex& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool sameNormal(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Pairs of corners of different triangles at one position, and how many of them the export
// gives one normal.
struct CornerPairs {
    int atOnePosition = 0;
    int smoothed = 0;
};

CornerPairs cornerPairs(const ExportMesh& mesh)
{
    CornerPairs pairs;
    const uint32_t count = exportIndexCount(mesh);
    for (uint32_t a = 0; a < count; ++a)
        for (uint32_t b = a + 1; b < count; ++b) {
            if (a / 3 == b / 3)
                continue;
            const uint32_t va = exportIndex(mesh, a), vb = exportIndex(mesh, b);
            if (!samePosition(exportVertex(mesh, va), exportVertex(mesh, vb)))
                continue;
            ++pairs.atOnePosition;
            if (sameNormal(exportNormal(mesh, va), exportNormal(mesh, vb)))
                ++pairs.smoothed;
        }
    return pairs;
}

// Two faces folded along the edge from point 0 to point 2, each with its own texture
// coordinates so no vertex is shared in the Model.
std::vector<uint8_t> foldedPair(const std::vector<uint32_t>& smoothing, const std::vector<float>& normals = {})
{
    const std::vector<Float3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 1}};
    const std::vector<ObjectFace> faces = {{0, 0, 1, 1, 2, 2}, {0, 3, 2, 4, 3, 5}};
    const std::vector<ObjectRefEntries> refs = {{{0, 0}}, {{0, 1}}, {{0, 2}}, {{0, 3}}, {{0, 4}}, {{0, 5}}};
    const ObjectMapSpec uvs = {"uvm", 0, false, {0, 0, 1, 0, 0, 1, 0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f}};
    ByteWriter mesh = objectMesh(points, faces, refs, {{"skin", {0, 1}}}, {uvs});
    mesh.chunk(0x1002, ByteWriter().u8(1));
    ByteWriter sg;
    for (uint32_t v : smoothing)
        sg.u32(v);
    mesh.chunk(0x1013, sg);
    if (!normals.empty()) {
        ByteWriter n;
        for (float f : normals)
            n.f32(f);
        mesh.chunk(0x1014, n);
    }
    return objectFile({mesh}, 0x0907, objectSurfaces(0x0907, {{"skin", "models\\model", "skin"}}));
}

CornerPairs exportPairs(const LoadOutcome& out, ExportScene& scene)
{
    std::string reason;
    EXPECT_NE(out.model, nullptr) << out.reason;
    if (!out.model || !buildExportScene(*out.model, &out.detail, scene, reason) || scene.meshes.size() != 1)
        return CornerPairs{};
    return cornerPairs(scene.meshes[0]);
}

} // namespace

// The fold's edge has two corner pairs (its two ends): smoothed where the values say so.
TEST(ExportSmoothing, ObjectLayoutsSmoothWhereTheFileSays)
{
    const struct {
        const char* what;
        std::vector<uint32_t> values;
        int smoothed;
    } cases[] = {
        {"older layout, one group", {100, 100}, 2},
        {"older layout, two groups", {100, 101}, 0},
        {"newer layout, no hard edges", {0, 0}, 2},
        // Face 0's edge 2 (corner 2 to 0) and face 1's edge 0 (corner 0 to 1) are the fold.
        {"newer layout, the fold hard on one side", {0x4, 0}, 0},
        {"newer layout, other edges hard", {0x3, 0x6}, 2},
        {"newer layout, a flat face", {0xFFFFFFFF, 0}, 0},
        {"newer layout, back sides differ", {0x8, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExportScene scene;
        LoadOutcome out = loadWithDetail(foldedPair(c.values), "folded.object");
        const CornerPairs pairs = exportPairs(out, scene);
        EXPECT_EQ(pairs.atOnePosition, 2);
        EXPECT_EQ(pairs.smoothed, c.smoothed);
    }
}

TEST(ExportSmoothing, TheFilesCornerNormalsComeFirst)
{
    // Every corner up the z axis (y is negated into model space), whatever the smoothing says.
    std::vector<float> normals;
    for (int i = 0; i < 6; ++i)
        normals.insert(normals.end(), {0, 0, 2});
    ExportScene scene;
    LoadOutcome out = loadWithDetail(foldedPair({100, 101}, normals), "folded.object");
    const CornerPairs pairs = exportPairs(out, scene);
    EXPECT_EQ(pairs.smoothed, 2);
    ASSERT_EQ(scene.meshes.size(), 1u);
    const ExportMesh& mesh = scene.meshes[0];
    for (uint32_t k = 0; k < exportIndexCount(mesh); ++k)
        EXPECT_EQ(exportNormal(mesh, exportIndex(mesh, k)).z, 1.0f);
}

TEST(ExportSmoothing, TheNewerLayoutFixtureKeepsOneSoftEdge)
{
    const std::string path = fixturePath("object/test_fmt_sg_new.object");
    if (path.empty())
        GTEST_SKIP() << "../shared/fixtures is not there";
    ExportScene scene;
    LoadOutcome out = loadWithDetail(readFileBytes(path), path);
    // Six edges, each with two corner pairs; only the soft one's two pairs share normals.
    const CornerPairs pairs = exportPairs(out, scene);
    EXPECT_EQ(pairs.atOnePosition, 12);
    EXPECT_EQ(pairs.smoothed, 2);
}
