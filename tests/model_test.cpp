#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/model.h"

TEST(GrowArray, CountZeroIgnoresTheOldBlockAndAllocatesOneElement)
{
    void* old = std::malloc(64);
    void* fresh = growArray(old, 18, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    std::free(fresh);
    std::free(old);
}

TEST(GrowArray, KeepsTheOldElementsWhenGrowing)
{
    auto* block = static_cast<uint8_t*>(std::malloc(54));
    for (int i = 0; i < 54; ++i) block[i] = uint8_t(i);
    block = static_cast<uint8_t*>(growArray(block, 18, 3));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 54; ++i) EXPECT_EQ(block[i], i);
    block[71] = 7; // the grown block holds 72 bytes
    std::free(block);
}

TEST(GrowArray, RefusesASizeThatOverflows)
{
    EXPECT_EQ(growArray(nullptr, SIZE_MAX / 2, 5), nullptr);
}

TEST(FaceNormal, FollowsTheWindingAndIsNotFiniteForZeroArea)
{
    Vec3 n;
    faceNormal({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, n);
    EXPECT_FLOAT_EQ(n.x, 0); EXPECT_FLOAT_EQ(n.y, 0); EXPECT_FLOAT_EQ(n.z, 1);
    faceNormal({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, n);
    EXPECT_FLOAT_EQ(n.z, -1);
    faceNormal({0, 0, 0}, {0, 0, 3}, {0, 0, 2}, n);
    EXPECT_FALSE(std::isfinite(n.x));
    faceNormal({0, 0, 0}, {3, 0, 0}, {0, 4, 0}, n);
    EXPECT_FLOAT_EQ(n.z, 1); // unit length whatever the size
}

TEST(ModelRecords, AppendZeroesAndReleaseFreesEverything)
{
    Model* model = createModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->meshCount, 0u);
    EXPECT_EQ(model->center.x, 0.0f);
    for (int i = 0; i < 3; ++i) {
        Mesh* mesh = appendMesh(*model);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->vertexCount, 0u);
        EXPECT_EQ(mesh->vertices, nullptr);
        mesh->vertices = new MeshVertex[2];
        mesh->normals = new Vec3[2];
        mesh->indices = new uint16_t[3];
        Material* material = appendMaterial(*model);
        ASSERT_NE(material, nullptr);
        material->textureName = copyString("tex");
        material->shaderName = copyString("default");
    }
    EXPECT_EQ(model->meshCount, 3u);
    EXPECT_EQ(model->materialCount, 3u);
    EXPECT_STREQ(model->materials[2].shaderName, "default");
    destroyModel(model); // AddressSanitizer's leak check holds the rest
}

TEST(ModelRecords, BoxOfVerticesAndOfAnEmptyMesh)
{
    MeshVertex v[3] = {{1, -2, 3, 0, 0}, {-1, 4, 0, 0, 0}, {0, 0, -3, 0, 0}};
    Mesh mesh{};
    mesh.vertexCount = 3;
    mesh.vertices = v;
    computeMeshBox(mesh);
    EXPECT_FLOAT_EQ(mesh.boxMin.x, -1); EXPECT_FLOAT_EQ(mesh.boxMin.y, -2); EXPECT_FLOAT_EQ(mesh.boxMin.z, -3);
    EXPECT_FLOAT_EQ(mesh.boxMax.x, 1); EXPECT_FLOAT_EQ(mesh.boxMax.y, 4); EXPECT_FLOAT_EQ(mesh.boxMax.z, 3);
    EXPECT_FLOAT_EQ(mesh.center.y, 1);
    EXPECT_FLOAT_EQ(mesh.radius, 0.5f * std::sqrt(4.0f + 36.0f + 36.0f));
    Mesh empty{};
    empty.boxMin = {5, 5, 5};
    computeMeshBox(empty);
    EXPECT_EQ(empty.boxMin.x, 0.0f);
    EXPECT_EQ(empty.radius, 0.0f);
}

namespace {

using Edge = std::pair<uint16_t, uint16_t>;

// What the wireframe must draw: every direction a triangle runs an edge in, once.
std::vector<Edge> directedEdges(const std::vector<uint16_t>& indices)
{
    std::set<Edge> edges;
    for (size_t k = 0; k + 2 < indices.size(); k += 3)
        for (int e = 0; e < 3; ++e)
            edges.insert({indices[k + e], indices[k + (e + 1) % 3]});
    return std::vector<Edge>(edges.begin(), edges.end());
}

std::vector<Edge> builtEdges(std::vector<uint16_t> indices)
{
    Mesh mesh{};
    mesh.indexCount = uint32_t(indices.size());
    mesh.indices = indices.data();
    EXPECT_TRUE(buildEdgeIndices(mesh));
    std::vector<Edge> edges;
    for (uint32_t i = 0; i + 1 < mesh.edgeIndexCount; i += 2)
        edges.push_back({mesh.edgeIndices[i], mesh.edgeIndices[i + 1]});
    EXPECT_EQ(mesh.edgeIndexCount % 2, 0u);
    delete[] mesh.edgeIndices;
    std::sort(edges.begin(), edges.end());
    return edges;
}

} // namespace

TEST(ModelRecords, EdgeIndicesHoldEachDirectedEdgeOnce)
{
    const std::vector<std::vector<uint16_t>> cases = {
        {},
        {0, 1, 2},
        {0, 1, 2, 2, 1, 3},          // shared edge 1-2, run both ways
        {5, 9, 7, 5, 9, 7, 7, 9, 5}, // the same triangle three times, once reversed
        {0, 1, 2, 1, 0, 3, 0, 1, 4}, // 0->1 twice, 1->0 once
        {0, 0, 1, 1, 0, 2},          // a zero-length edge stays (a loop draws it too)
        {65535, 0, 40000, 0, 65535, 1}, // the extremes of 16-bit indices
    };
    for (const auto& indices : cases)
        EXPECT_EQ(builtEdges(indices), directedEdges(indices)) << indices.size() << " indices";
    EXPECT_EQ(builtEdges({5, 9, 7, 5, 9, 7, 7, 9, 5}).size(), 6u);

    // A closed grid of quads on a torus: every edge is run both ways.
    std::vector<uint16_t> torus;
    const int n = 64;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint16_t a = uint16_t(y * n + x), b = uint16_t(y * n + (x + 1) % n),
                           c = uint16_t(((y + 1) % n) * n + x), d = uint16_t(((y + 1) % n) * n + (x + 1) % n);
            torus.insert(torus.end(), {a, b, d, a, d, c});
        }
    const std::vector<Edge> edges = builtEdges(torus);
    EXPECT_EQ(edges, directedEdges(torus));
    EXPECT_EQ(edges.size(), torus.size());

    std::mt19937 random(15);
    std::vector<uint16_t> scattered(30000);
    for (uint16_t& i : scattered)
        i = uint16_t(random() % 300);
    EXPECT_EQ(builtEdges(scattered), directedEdges(scattered));
}
