// Wireframe, drawn from each mesh's edge walks (line strips and GL_LINES pairs), must put exactly
// the pixels that one line loop per triangle puts, on every sample and fixture and in every wire
// colour.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/render/image_compare.h"
#include "tests/support/fixtures.h"
#include "tools/shot/offscreen.h"

#include <GL/gl.h>
#include "model/draw.h"

namespace {

// What wireframe has always drawn: one line loop per triangle.
void lineLoopPerTriangle(const Mesh& mesh)
{
    glVertexPointer(3, GL_FLOAT, sizeof(MeshVertex), mesh.vertices);
    for (uint32_t k = 0; k + 2 < mesh.indexCount; k += 3)
        glDrawElements(GL_LINE_LOOP, 3, GL_UNSIGNED_SHORT, mesh.indices + k);
}

// Draws `view` as wireframe is drawn and again with one line loop per triangle; false with a
// reason when either cannot be drawn. The drawing routine is always put back.
bool renderBothWays(const ShotOptions& view, Model* model, RgbImage& outlined, RgbImage& perTriangle,
                    std::string& reason)
{
    if (!renderShot(view, model, outlined, reason))
        return false;
    void (*outline)(const Mesh&) = outlineMesh;
    outlineMesh = lineLoopPerTriangle;
    const bool rendered = renderShot(view, model, perTriangle, reason);
    outlineMesh = outline;
    return rendered;
}

class WirePixels : public ::testing::TestWithParam<std::string> {};

TEST_P(WirePixels, TheEdgeListDrawsALineLoopPerTriangle)
{
    std::string reason;
    Model* model = loadModel(GetParam().c_str(), reason);
    if (!model)
        GTEST_SKIP() << "does not load: " << reason;
    // The viewer's start view, and a thumbnail that fills its frame with the model, in each
    // wire colour (black, yellow, white).
    std::vector<ShotOptions> views;
    for (uint8_t colour = 0; colour < 3; ++colour) {
        ShotOptions start;
        start.width = 320;
        start.height = 240;
        start.lightMode = colour;
        views.push_back(start);
        ShotOptions thumbnail = start;
        thumbnail.thumbnailSize = 256;
        thumbnail.width = thumbnail.height = 256;
        thumbnail.rotX = 20;
        thumbnail.rotY = 35;
        views.push_back(thumbnail);
    }
    for (const ShotOptions& view : views) {
        RgbImage outlined, perTriangle;
        ASSERT_TRUE(renderBothWays(view, model, outlined, perTriangle, reason)) << reason;
        const ImageDifference d = compareImages(perTriangle, outlined, 0);
        ASSERT_TRUE(d.sameSize);
        EXPECT_EQ(d.pixelsOver, 0) << "colour " << int(view.lightMode) << (view.thumbnailSize ? " thumbnail" : " start view");
    }
    destroyModel(model);
}

// Triangles the near plane cuts (the camera stands over a wide floor) and triangles of no
// area: a loop still draws their edges, so outlining must too.
TEST(WirePixelsOf, ClippedAndDegenerateTriangles)
{
    Model* model = createModel();
    Mesh* mesh = appendMesh(*model);
    Material* material = appendMaterial(*model);
    material->textureName = copyString("default");
    material->shaderName = copyString("default");
    mesh->vertexCount = 10;
    mesh->vertices = new MeshVertex[10]{{-50, 0, -40, 0, 0}, {50, 0, -40, 0, 0}, {0, 0, 30, 0, 0},
                                        {-3, 1, 2, 0, 0},    {-1, 1, 2, 0, 0},  {1, 1, 2, 0, 0},
                                        {2, -1, 0, 0, 0},    {2, -1, 0, 0, 0},  {3, 2, 1, 0, 0},
                                        {0, -4.5f, -9.5f, 0, 0}};
    mesh->normals = new Vec3[10]{};
    mesh->indexCount = 15;
    // The floor both ways up, three points on a line, two corners in one place, and one
    // that reaches in front of the camera.
    mesh->indices = new uint16_t[15]{0, 1, 2, 2, 1, 0, 3, 4, 5, 6, 7, 8, 9, 4, 8};
    std::string reason;
    ASSERT_TRUE(validateModel(*model, reason) && finishModel(*model, reason)) << reason;
    for (uint8_t colour = 0; colour < 3; ++colour) {
        ShotOptions view;
        view.lightMode = colour;
        view.rotX = 10;
        RgbImage outlined, perTriangle;
        ASSERT_TRUE(renderBothWays(view, model, outlined, perTriangle, reason)) << reason;
        const ImageDifference d = compareImages(perTriangle, outlined, 0);
        EXPECT_EQ(d.pixelsOver, 0) << "colour " << int(colour);
        const uint8_t background[3] = {outlined.pixels[0], outlined.pixels[1], outlined.pixels[2]};
        PixelRect drawn;
        EXPECT_TRUE(contentBounds(outlined, background, drawn)); // the floor is in view
    }
    destroyModel(model);
}

// The samples' pieces are small enough to be drawn as pairs; a wavy sheet with holes and cells
// cut the other way is one long strip, seen from above and from the side.
TEST(WirePixelsOf, AConnectedSheetDrawnAsStrips)
{
    Model* model = createModel();
    model->formatTag = formatObject;
    Mesh* mesh = appendMesh(*model);
    Material* material = appendMaterial(*model);
    material->textureName = copyString("default");
    material->shaderName = copyString("default");
    const uint16_t side = 48;
    mesh->vertexCount = side * side;
    mesh->vertices = new MeshVertex[mesh->vertexCount];
    mesh->normals = new Vec3[mesh->vertexCount]{};
    for (uint16_t row = 0; row < side; ++row)
        for (uint16_t column = 0; column < side; ++column) {
            const float u = float(column) / (side - 1), v = float(row) / (side - 1);
            mesh->vertices[row * side + column] = {(u - 0.5f) * 3, 0.25f * std::sin(u * 11) * std::cos(v * 7), (v - 0.5f) * 3, u, v};
        }
    std::vector<uint16_t> indices;
    for (uint16_t row = 0; row + 1 < side; ++row)
        for (uint16_t column = 0; column + 1 < side; ++column) {
            if ((row * 7 + column * 3) % 23 == 0)
                continue; // a hole: its edges are drawn one way only
            const uint16_t a = uint16_t(row * side + column), b = uint16_t(a + 1), c = uint16_t(a + side), d = uint16_t(c + 1);
            if ((row + column) % 5 == 0)
                indices.insert(indices.end(), {a, c, d, a, d, b});
            else
                indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    mesh->indexCount = uint32_t(indices.size());
    mesh->indices = new uint16_t[indices.size()];
    std::copy(indices.begin(), indices.end(), mesh->indices);
    std::string reason;
    ASSERT_TRUE(validateModel(*model, reason) && finishModel(*model, reason)) << reason;
    ASSERT_EQ(model->meshes[0].edgeStripCount, 1u);
    for (uint8_t colour = 0; colour < 3; ++colour)
        for (float rotX : {0.0f, 60.0f}) {
            ShotOptions view;
            view.lightMode = colour;
            view.rotX = rotX;
            view.rotY = 25;
            RgbImage outlined, perTriangle;
            ASSERT_TRUE(renderBothWays(view, model, outlined, perTriangle, reason)) << reason;
            EXPECT_EQ(compareImages(perTriangle, outlined, 0).pixelsOver, 0) << "colour " << int(colour) << " rotX " << rotX;
        }
    destroyModel(model);
}

INSTANTIATE_TEST_SUITE_P(EveryFile, WirePixels, ::testing::ValuesIn(sampleAndFixtureFiles()),
                         [](const ::testing::TestParamInfo<std::string>& file) { return fileTestName(file.param); });

} // namespace
