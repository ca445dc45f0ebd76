#include <cmath>
#include <cstring>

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

TEST(ModelRecords, EdgeIndicesOutlineEachTriangle)
{
    uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    Mesh mesh{};
    mesh.indexCount = 6;
    mesh.indices = indices;
    ASSERT_TRUE(buildEdgeIndices(mesh));
    ASSERT_EQ(mesh.edgeIndexCount, 12u);
    const uint16_t expected[12] = {0, 1, 1, 2, 2, 0, 2, 1, 1, 3, 3, 2};
    EXPECT_EQ(std::memcmp(mesh.edgeIndices, expected, sizeof expected), 0);
    delete[] mesh.edgeIndices;
}
