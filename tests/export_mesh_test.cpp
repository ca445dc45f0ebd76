// Export meshes from hand-built Models and detail records: normals by each rule, faces split
// by material, and detail arrays that do not fit the Model.
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/detail.h"
#include "model/export_mesh.h"
#include "model/model.h"

namespace {

using ModelPtr = std::unique_ptr<Model, void (*)(Model*)>;

// Builds a Model with one mesh whose vertex i sits at positions[i], so the tests can name vertices
// by position number. Indices are 16-bit, which limits the vertices they can reach to 65536. The
// arrays are allocated here and handed to the mesh; the returned pointer releases the whole Model
// through destroyModel.
ModelPtr modelOf(const std::vector<Vec3>& positions, const std::vector<uint16_t>& indices, uint32_t materials = 1)
{
    ModelPtr model(createModel(), destroyModel);
    Mesh* mesh = appendMesh(*model);
    mesh->vertexCount = uint32_t(positions.size());
    mesh->vertices = new MeshVertex[positions.size()];
    mesh->normals = new Vec3[positions.size()];
    for (size_t i = 0; i < positions.size(); ++i) {
        mesh->vertices[i] = MeshVertex{positions[i].x, positions[i].y, positions[i].z, 0, 0};
        // No unit normal can have a z of 7, so reading 7 back proves the normal was passed through
        // and not computed.
        mesh->normals[i] = Vec3{0, 0, 7};   // a marker: "the Model's own normal"
    }
    mesh->indexCount = uint32_t(indices.size());
    mesh->indices = new uint16_t[indices.size()];
    std::copy(indices.begin(), indices.end(), mesh->indices);
    for (uint32_t j = 0; j < materials; ++j) {
        Material* material = appendMaterial(*model);
        material->textureName = copyString(("tex" + std::to_string(j)).c_str());
        material->shaderName = copyString("default");
    }
    return model;
}

// The outward normal of triangle t of the export mesh, as the readers define it.
Vec3 outward(const ExportMesh& mesh, uint32_t firstCorner)
{
    // Goes through the accessors because mesh.indices and mesh.vertexSource may be empty while the
    // export still uses the Model's own data.
    auto at = [&](uint32_t c) {
        const MeshVertex& v = exportVertex(mesh, exportIndex(mesh, firstCorner + c));
        return Vec3{v.x, v.y, v.z};
    };
    Vec3 n;
    // The corners go in reverse order, which turns the normal to the other side. The tests expect
    // a dot product of +1 with the exported normals, so swapping the order would give -1.
    faceNormal(at(2), at(1), at(0), n);
    return n;
}

float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A roof: two triangles folded 90 degrees along the edge from vertex 0 to vertex 1.
const std::vector<Vec3> roof = {{0, 0, 0}, {1, 0, 0}, {0, -1, 1}, {0, -1, -1}};
// The faces run along the shared edge in opposite directions (0 to 1, then 1 to 0), so both have
// their front on the same side of the roof.
const std::vector<uint16_t> roofFaces = {0, 1, 2, 1, 0, 3};

// Uses EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
// function that returns a scene. Callers keep the model alive while they read the scene.
ExportScene build(const Model& model, const ModelDetail* detail)
{
    ExportScene scene;
    std::string reason;
    EXPECT_TRUE(buildExportScene(model, detail, scene, reason)) << reason;
    return scene;
}

} // namespace

TEST(ExportMesh, WithoutDetailIsTheModelAsItIs)
{
    ModelPtr model = modelOf(roof, roofFaces, 2);
    // Material 1, not 0, so that an export which ignored the mesh's index and fell back to the
    // first material would fail.
    model->meshes[0].materialIndex = 1;
    const ExportScene scene = build(*model, nullptr);
    ASSERT_EQ(scene.meshes.size(), 1u);
    const ExportMesh& mesh = scene.meshes[0];
    EXPECT_TRUE(mesh.vertexSource.empty() && mesh.normals.empty() && mesh.indices.empty());
    ASSERT_EQ(mesh.primitives.size(), 1u);
    EXPECT_EQ(mesh.primitives[0].material, 1);
    EXPECT_EQ(mesh.primitives[0].indexCount, 6u);
    EXPECT_EQ(exportNormal(mesh, 2).z, 7);
    ASSERT_EQ(scene.materials.size(), 2u);
    EXPECT_EQ(scene.materials[1].textureName, "tex1");
    EXPECT_EQ(scene.materials[1].textures[textureDiffuse], "tex1");
    EXPECT_FALSE(scene.materials[1].hasColors);
}

TEST(ExportMesh, StoredNormalsAreKeptWithoutCopies)
{
    ModelPtr model = modelOf(roof, roofFaces);
    ModelDetail detail;
    meshDetail(detail, 0).storedNormals = true;
    const ExportScene scene = build(*model, &detail);
    const ExportMesh& mesh = scene.meshes[0];
    EXPECT_TRUE(mesh.vertexSource.empty() && mesh.normals.empty() && mesh.indices.empty());
    EXPECT_EQ(exportNormal(mesh, 0).z, 7);
}

TEST(ExportMesh, SmoothingGroupsAverageWithinAGroupAndSplitWhereGroupsMeet)
{
    const struct {
        uint32_t first, second;
        bool smooth;
    } cases[] = {
        {1, 1, true}, {1, 3, true},    // sharing a bit
        {1, 2, false}, {0, 0, false},  // different groups; no group: flat
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "/" + std::to_string(c.second));
        ModelPtr model = modelOf(roof, roofFaces);
        ModelDetail detail;
        meshDetail(detail, 0).smoothingGroups = {c.first, c.second};
        const ExportScene scene = build(*model, &detail);
        const ExportMesh& mesh = scene.meshes[0];
        // Smoothed, the two ends of the fold are shared, giving 4 vertices. Split, each face has
        // three of its own, giving 6.
        EXPECT_EQ(exportVertexCount(mesh), c.smooth ? 4u : 6u);
        EXPECT_EQ(exportIndexCount(mesh), 6u);
        const Vec3 a = outward(mesh, 0), b = outward(mesh, 3);
        for (uint32_t k = 0; k < 6; ++k) {
            const uint32_t v = exportIndex(mesh, k);
            const Vec3 n = exportNormal(mesh, v);
            const Vec3 face = k < 3 ? a : b;
            const MeshVertex& p = exportVertex(mesh, v);
            // Only vertices 0 and 1 lie on the x axis, the fold; vertices 2 and 3 have y = -1 and
            // belong to one face each, so they keep that face's normal even in the smooth cases.
            const bool onEdge = p.y == 0 && p.z == 0;
            if (c.smooth && onEdge) {
                // The face normals are perpendicular, so their mean lies 45 degrees from both: cos
                // 45 = sqrt(0.5), about 0.707.
                const float half = std::sqrt(0.5f);
                EXPECT_NEAR(dot(n, a), half, 1e-5);   // the mean of the two faces
                EXPECT_NEAR(dot(n, b), half, 1e-5);
            } else {
                EXPECT_NEAR(dot(n, face), 1, 1e-5) << "corner " << k;
            }
        }
    }
}

TEST(ExportMesh, FacesMeetAtPositionsAcrossSeams)
{
    // The roof with its second face on vertices of its own at the same positions (a texture seam).
    std::vector<Vec3> seam = roof;
    // These become vertices 4 and 5, copies of 0 and 1, so face 5, 4, 3 has the same corner
    // positions as 1, 0, 3 in roofFaces.
    seam.push_back(roof[0]);
    seam.push_back(roof[1]);
    ModelPtr model = modelOf(seam, {0, 1, 2, 5, 4, 3});
    ModelDetail detail;
    meshDetail(detail, 0).smoothingGroups = {1, 1};
    const ExportScene scene = build(*model, &detail);
    const ExportMesh& mesh = scene.meshes[0];
    EXPECT_NEAR(exportNormal(mesh, 0).y, exportNormal(mesh, 4).y, 1e-6);
    // Two flat normals would also agree in y, as the roof is symmetric. Only this check tells them
    // apart from smoothed ones: a flat normal would give 1 here, the mean gives about 0.707.
    EXPECT_NEAR(dot(exportNormal(mesh, 0), outward(mesh, 0)), std::sqrt(0.5f), 1e-5);
}

TEST(ExportMesh, CreaseAngleKeepsHardEdgesAndSmoothsShallowOnes)
{
    // Neither stored normals nor groups: the roof's 90-degree fold stays sharp, a 10-degree one
    // is smoothed.
    const float lift = std::tan(5.0f * 3.14159265f / 180.0f);
    // Each side rises by tan 5 degrees, about 0.087, per unit of z, so each is tilted 5 degrees
    // and the two normals are 10 degrees apart.
    const std::vector<Vec3> shallow = {{0, 0, 0}, {1, 0, 0}, {0, lift, 1}, {0, lift, -1}};
    const struct {
        const std::vector<Vec3>* positions;
        uint32_t vertices;
    } cases[] = {{&roof, 6}, {&shallow, 4}};
    for (const auto& c : cases) {
        ModelPtr model = modelOf(*c.positions, roofFaces);
        ModelDetail detail;
        // Called for its effect on detail: the mesh gets a record, left at its defaults, so the
        // crease rule has to decide.
        meshDetail(detail, 0);
        const ExportScene scene = build(*model, &detail);
        EXPECT_EQ(exportVertexCount(scene.meshes[0]), c.vertices);
    }
}

TEST(ExportMesh, FacesSplitByMaterialInOrderOfFirstUse)
{
    // Four faces, file materials 1, 0, 1, 0: file material 0 is Model material 0, file
    // material 1 no Model mesh names (it becomes export material 2, after the Model's two).
    ModelPtr model = modelOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 1, 3, 2, 2, 1, 0, 2, 3, 1}, 2);
    ModelDetail detail;
    detail.materials.resize(2);
    detail.materials[0].modelMaterial = 0;
    detail.materials[0].name = "wood";
    detail.materials[0].hasColors = true;
    detail.materials[0].diffuse[0] = 0.5f;
    detail.materials[1].name = "glass";
    detail.materials[1].opacity = 0.25f;
    detail.materials[1].textures[textureDiffuse] = "window";
    detail.materials[1].textures[textureSpecular] = "window_gloss";
    MeshDetail& md = meshDetail(detail, 0);
    md.storedNormals = true;
    // One entry per face, each an index into detail.materials and not into the Model's materials.
    md.faceMaterials = {1, 0, 1, 0};
    const ExportScene scene = build(*model, &detail);
    ASSERT_EQ(scene.materials.size(), 3u);
    EXPECT_EQ(scene.materials[0].name, "wood");
    EXPECT_EQ(scene.materials[0].textureName, "tex0");   // the Model's name, which the texture lookup knows
    EXPECT_EQ(scene.materials[0].diffuse[0], 0.5f);
    EXPECT_EQ(scene.materials[2].name, "glass");
    EXPECT_EQ(scene.materials[2].textureName, "window");
    EXPECT_EQ(scene.materials[2].textures[textureSpecular], "window_gloss");
    EXPECT_EQ(scene.materials[2].opacity, 0.25f);
    EXPECT_EQ(scene.materials[2].modelMaterial, -1);

    const ExportMesh& mesh = scene.meshes[0];
    // Face 0 uses file material 1, so export material 2 comes first, although its number is
    // higher. Each primitive has two faces, so the second starts at index 6.
    ASSERT_EQ(mesh.primitives.size(), 2u);
    EXPECT_EQ(mesh.primitives[0].material, 2);
    EXPECT_EQ(mesh.primitives[1].material, 0);
    EXPECT_EQ(mesh.primitives[0].firstIndex, 0u);
    EXPECT_EQ(mesh.primitives[1].firstIndex, 6u);
    EXPECT_EQ(mesh.primitives[1].indexCount, 6u);
    // Faces 0 and 2, then faces 1 and 3: within a material the faces keep their order and their
    // winding.
    const std::vector<uint32_t> expected = {0, 1, 2, 2, 1, 0, 1, 3, 2, 2, 3, 1};
    EXPECT_EQ(mesh.indices, expected);
    // Splitting by material only reorders indices; with stored normals no vertex needs a copy.
    EXPECT_TRUE(mesh.vertexSource.empty());
}

TEST(ExportMesh, DetailThatDoesNotFitTheModelIsIgnored)
{
    ModelPtr model = modelOf(roof, roofFaces);
    ModelDetail detail;
    detail.materials.resize(1);
    detail.materials[0].modelMaterial = 5;     // no such Model material
    detail.materials[0].opacity = std::nanf("");
    detail.nodes.resize(2);
    detail.nodes[0].parent = 1;                // a cycle
    detail.nodes[1].parent = 0;
    MeshDetail& md = meshDetail(detail, 0);
    md.storedNormals = true;
    md.faceMaterials = {0, 9};                 // 9: out of range
    md.node = 4;
    const ExportScene scene = build(*model, &detail);
    const ExportMesh& mesh = scene.meshes[0];
    // The Model has one material, so the file material with the bad link is appended as export
    // material 1 and takes face 0. Face 1, whose 9 matches nothing, falls back to the mesh's
    // material 0.
    ASSERT_EQ(mesh.primitives.size(), 2u);
    EXPECT_EQ(mesh.primitives[1].material, 0);   // the mesh's own
    EXPECT_EQ(scene.materials[1].opacity, 1);
    EXPECT_EQ(mesh.node, -1);
    // The cycle is cut at node 0, which becomes a root, while node 1 keeps its parent.
    EXPECT_EQ(scene.nodes[0].parent, -1);
    EXPECT_EQ(scene.nodes[1].parent, 0);

    md.faceMaterials = {0};                      // not one per face
    md.smoothingGroups = {1, 1, 1};
    md.storedNormals = false;
    const ExportScene other = build(*model, &detail);
    EXPECT_EQ(other.meshes[0].primitives.size(), 1u);
    // Had the groups been applied, both faces would share group 1 and the count would be 4.
    EXPECT_EQ(exportVertexCount(other.meshes[0]), 6u);   // the crease rule, not the groups
}

TEST(ExportMesh, ManyFacesOnOnePointTakeLinearTime)
{
    // 60000 triangles fanned around one vertex, each in groups of its own.
    std::vector<Vec3> positions = {{0, 0, 0}};
    std::vector<uint16_t> indices;
    for (uint32_t i = 0; i < 60000; ++i) {
        // The angle ends just under 6 radians, short of a full turn, so no two rim points
        // coincide.
        const float angle = float(i) * 0.0001f;
        positions.push_back({std::cos(angle), std::sin(angle), float(i % 7) * 0.01f});
        // The first pass has only one rim point and adds no face; i = 1 gives 0, 1, 2. The highest
        // index is 60000, which still fits 16 bits.
        if (i)
            indices.insert(indices.end(), {0, uint16_t(i), uint16_t(i + 1)});
    }
    ModelPtr model = modelOf(positions, indices);
    ModelDetail detail;
    std::vector<uint32_t>& groups = meshDetail(detail, 0).smoothingGroups;
    // The product varies the masks from face to face. Setting bit 0 keeps each mask from being 0,
    // which would mean no group.
    for (size_t t = 0; t < indices.size() / 3; ++t)
        groups.push_back(uint32_t(t * 2654435761u) | 1);
    // The pass with groups must come first, since groups refers into detail and clearing it leaves
    // the second build to the crease rule.
    for (const bool withGroups : {true, false}) {
        if (!withGroups)
            groups.clear();
        const auto start = std::chrono::steady_clock::now();
        const ExportScene scene = build(*model, &detail);
        // Comparing each pair of the 59999 faces at the hub would take about 1.8 billion steps.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        const ExportMesh& mesh = scene.meshes[0];
        // Normalising a zero-length sum would give NaN in x, which isfinite rejects.
        for (uint32_t v = 0; v < exportVertexCount(mesh); ++v)
            ASSERT_TRUE(std::isfinite(exportNormal(mesh, v).x));
    }
}
