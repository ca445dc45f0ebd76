/*
 * Checks the model's building blocks directly, without loading a file: array growth, face normals,
 * records owned by a model, mesh boxes, and the index lists that draw triangle edges. The edge
 * tests lend an index array to a mesh on the stack and call buildEdgeIndices. They then turn its
 * output, a line list followed by closed strips, back into directed segments and compare those
 * with the triangles' own edges.
 */
#include <cmath>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/model.h"

TEST(GrowArray, CountZeroIgnoresTheOldBlockAndAllocatesOneElement)
{
    // With a count of zero the old block is neither reused nor freed: it still belongs to the
    // caller, so both blocks are freed here.
    void* old = std::malloc(64);
    void* fresh = growArray(old, 18, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    std::free(fresh);
    std::free(old);
}

TEST(GrowArray, KeepsTheOldElementsWhenGrowing)
{
    // Three elements of 18 bytes make 54; growing from a count of 3 adds a fourth, so offset 71 is
    // the last byte that may be written.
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
    // Three elements of this size already exceed SIZE_MAX, and growing from 5 asks for six. The
    // answer has to be null, not a block of some wrapped size.
    EXPECT_EQ(growArray(nullptr, SIZE_MAX / 2, 5), nullptr);
}

TEST(FaceNormal, FollowsTheWindingAndIsNotFiniteForZeroArea)
{
    Vec3 n;
    faceNormal({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, n);
    EXPECT_FLOAT_EQ(n.x, 0); EXPECT_FLOAT_EQ(n.y, 0); EXPECT_FLOAT_EQ(n.z, 1);
    faceNormal({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, n);
    EXPECT_FLOAT_EQ(n.z, -1);
    // All three corners lie on the z axis, so the cross product is zero and has no length to
    // divide by. Callers get a value that is not finite, not a zero vector.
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
        // These new[] arrays and the copied strings pass to the model; destroyModel has to release
        // them, since nothing here does.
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
    // The sides are 2, 6 and 6. The y centre is (-2 + 4) / 2 = 1, and the radius is half the
    // diagonal, 0.5 x sqrt(76), about 4.36.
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
    // A stale corner is planted so that a box reset to zero can be told from one left untouched.
    empty.boxMin = {5, 5, 5};
    computeMeshBox(empty);
    EXPECT_EQ(empty.boxMin.x, 0.0f);
    EXPECT_EQ(empty.radius, 0.0f);
}

namespace {

// The directed segments the edge walks draw, in drawing order.
std::vector<std::pair<uint16_t, uint16_t>> drawnSegments(const Mesh& mesh)
{
    // edgeIndices holds two parts: edgeLineIndexCount indices taken in pairs, then the strips.
    // Each entry of edgeStripEnds is one past its strip's last index, and a strip of n indices
    // gives n - 1 segments.
    std::vector<std::pair<uint16_t, uint16_t>> segments;
    for (uint32_t k = 0; k + 1 < mesh.edgeLineIndexCount; k += 2)
        segments.emplace_back(mesh.edgeIndices[k], mesh.edgeIndices[k + 1]);
    uint32_t from = mesh.edgeLineIndexCount;
    // The step reads the end of strip s before raising s, so each strip starts where the last one
    // stopped. With no strips, from stays at the end of the line list, which must then be the
    // whole array.
    for (uint32_t s = 0; s < mesh.edgeStripCount; from = mesh.edgeStripEnds[s++]) {
        EXPECT_GT(mesh.edgeStripEnds[s], from);
        EXPECT_EQ(mesh.edgeIndices[from], mesh.edgeIndices[mesh.edgeStripEnds[s] - 1]) << "a strip is a closed walk";
        for (uint32_t k = from; k + 1 < mesh.edgeStripEnds[s]; ++k)
            segments.emplace_back(mesh.edgeIndices[k], mesh.edgeIndices[k + 1]);
    }
    EXPECT_EQ(from, mesh.edgeIndexCount);
    return segments;
}

// side x side vertices, two triangles a cell, wound alike.
std::vector<uint16_t> sheet(uint16_t side)
{
    std::vector<uint16_t> indices;
    for (uint16_t row = 0; row + 1 < side; ++row)
        for (uint16_t column = 0; column + 1 < side; ++column) {
            // With side 3 the first cell is a = 0, b = 1, c = 3, d = 4. Its triangles cross the
            // shared edge in opposite directions, c to b and b to c.
            const uint16_t a = uint16_t(row * side + column), b = uint16_t(a + 1), c = uint16_t(a + side), d = uint16_t(c + 1);
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    return indices;
}

} // namespace

// Whatever the shape, each triangle's three directed edges are drawn exactly once each (what a
// line loop per triangle draws); a connected mesh costs one index an edge.
TEST(ModelRecords, EdgeWalksDrawEveryTriangleEdgeOnceInItsDirection)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> indices;
        uint32_t strips;
    };
    std::vector<uint16_t> soup;
    for (uint16_t t = 0; t < 40; ++t)
        soup.insert(soup.end(), {uint16_t(3 * t), uint16_t(3 * t + 1), uint16_t(3 * t + 2)});
    std::vector<uint16_t> twoSheets = sheet(12);
    // sheet(12) uses vertices 0 to 143, so an offset of 150 leaves 144 to 149 unused.
    for (uint16_t index : sheet(30))
        twoSheets.push_back(uint16_t(index + 150));
    const Case cases[] = {
        {"two triangles on one edge", {0, 1, 2, 2, 1, 3}, 0},
        {"degenerate corners, and a trailing partial triangle", {0, 0, 1, 2, 2, 2, 1, 4, 5, 6}, 0},
        {"a soup of separate triangles", soup, 0},
        {"one connected sheet", sheet(40), 1},
        {"two pieces with unused vertices between them", twoSheets, 2},
        {"two triangles wound the same way round one edge", {0, 1, 2, 0, 1, 3}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh{};
        mesh.indexCount = uint32_t(c.indices.size());
        mesh.indices = const_cast<uint16_t*>(c.indices.data());
        ASSERT_TRUE(buildEdgeIndices(mesh));
        std::vector<std::pair<uint16_t, uint16_t>> expected;
        // Ten indices give triangles at 0, 3 and 6, and the last index is dropped. Degenerate
        // triangles still count three edges: 0, 0, 1 expects 0-0, 0-1 and 1-0.
        for (size_t k = 0; k + 2 < c.indices.size(); k += 3)
            for (size_t e = 0; e < 3; ++e)
                expected.emplace_back(c.indices[k + e], c.indices[k + (e + 1) % 3]);
        std::vector<std::pair<uint16_t, uint16_t>> drawn = drawnSegments(mesh);
        // Drawing order is free, so both sides are sorted. Duplicates stay in, so an edge drawn
        // twice or backwards still shows.
        std::sort(expected.begin(), expected.end());
        std::sort(drawn.begin(), drawn.end());
        EXPECT_EQ(drawn, expected);
        EXPECT_EQ(edgeSegmentCount(mesh), expected.size());
        EXPECT_EQ(mesh.edgeStripCount, c.strips);
        if (c.strips) {
            // A closed strip repeats its first index at its end: sheet(40) has 3,042 triangles,
            // 9,126 edges and 9,127 indices.
            EXPECT_EQ(mesh.edgeIndexCount, expected.size() + c.strips);
        }
        delete[] mesh.edgeIndices;
        delete[] mesh.edgeStripEnds;
    }
}

TEST(ModelRecords, EdgeWalksOfNoTrianglesAreEmptyRebuildingReplacesThemAndTooManyFail)
{
    uint16_t indices[3] = {0, 1, 2};
    Mesh mesh{};
    mesh.indexCount = 3;
    mesh.indices = indices;
    ASSERT_TRUE(buildEdgeIndices(mesh));
    EXPECT_EQ(mesh.edgeIndexCount, 6u);
    mesh.indexCount = 2;
    ASSERT_TRUE(buildEdgeIndices(mesh));
    EXPECT_EQ(mesh.edgeIndexCount, 0u);
    EXPECT_EQ(mesh.edgeIndices, nullptr);
    EXPECT_EQ(mesh.edgeStripEnds, nullptr);
    // More edges than the entry count can hold: refused before anything is read or allocated.
    mesh.indexCount = 0xF0000000u;
    EXPECT_FALSE(buildEdgeIndices(mesh));
    EXPECT_EQ(mesh.edgeIndexCount, 0u);
}
