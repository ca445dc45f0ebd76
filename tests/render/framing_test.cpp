// Thumbnails frame any model: tiny or huge, near the origin or far from it, turned or not.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>

#include "app/view_state.h"
#include "loaders/loaders.h"
#include "model/framing.h"
#include "tests/render/image_compare.h"
#include "tools/shot/offscreen.h"

namespace {

// A closed box of `size` around `centre`, finished by the driver's own pass.
Model* boxModel(Vec3 centre, Vec3 size)
{
    Model* model = createModel();
    model->formatTag = formatObject;
    Mesh* mesh = appendMesh(*model);
    Material* material = appendMaterial(*model);
    material->textureName = copyString("box");
    material->shaderName = copyString("default");
    mesh->vertexCount = 8;
    mesh->vertices = new MeshVertex[8];
    mesh->normals = new Vec3[8];
    // Bits 0, 1 and 2 of i pick the high side in x, y and z: corner 5 (binary 101) has high x, low
    // y, high z. The face table and the NaN vertex in the bounds test rely on this numbering.
    for (int i = 0; i < 8; ++i)
        mesh->vertices[i] = {centre.x + (i & 1 ? 0.5f : -0.5f) * size.x, centre.y + (i & 2 ? 0.5f : -0.5f) * size.y,
                             centre.z + (i & 4 ? 0.5f : -0.5f) * size.z, 0, 0};
    // Two triangles a side, in the order low z, high z, low y, high y, low x, high x. Each runs
    // clockwise seen from outside in right-handed axes; a side listed the other way round would
    // face opposite to the rest.
    static const uint16_t faces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                       2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    mesh->indexCount = 36;
    mesh->indices = new uint16_t[36];
    std::copy(faces, faces + 36, mesh->indices);
    std::string reason;
    // ASSERT needs a function returning void, so a failure here is only recorded and the model is
    // still handed over. The caller must pass it to destroyModel.
    EXPECT_TRUE(validateModel(*model, reason)) << reason;
    EXPECT_TRUE(finishModel(*model, reason)) << reason;
    return model;
}

struct FramingCase {
    const char* name;
    Vec3 centre, size;
    float rotX, rotY, rotZ;
};

TEST(Thumbnail, TheModelFillsMostOfTheSquareWithoutTouchingItsEdges)
{
    const FramingCase cases[] = {
        {"unit cube at origin", {0, 0, 0}, {1, 1, 1}, 0, 0, 0},
        {"tiny, below the near plane of the viewer", {0.001f, 0, 0}, {0.002f, 0.001f, 0.003f}, 0, 0, 0},
        {"huge, beyond the viewer's far plane", {0, -300, 0}, {900, 400, 200}, 0, 0, 0},
        {"far from the origin", {5000, 2000, -7000}, {3, 1, 2}, 0, 0, 0},
        {"flat plate turned", {0, 0, 0}, {4, 0.01f, 2}, 35, 60, 10},
        {"long rod seen end on", {0, 0, 0}, {0.2f, 0.2f, 10}, 0, 0, 0},
    };
    const uint8_t grey[3] = {128, 128, 128};
    for (const FramingCase& c : cases) {
        Model* model = boxModel(c.centre, c.size);
        ShotOptions options;
        options.thumbnailSize = options.width = options.height = 128;
        options.drawMode = 1;
        options.lightMode = 1;
        // contentBounds counts whatever differs from the grey, so guide lines would be measured as
        // part of the model.
        options.noGuides = true;
        options.rotX = c.rotX;
        options.rotY = c.rotY;
        options.rotZ = c.rotZ;
        RgbImage image;
        std::string reason;
        ASSERT_TRUE(renderShot(options, model, image, reason)) << reason;
        // The checks below read only the picture, so the model can go before an ASSERT among them
        // leaves the test.
        destroyModel(model);
        PixelRect bounds{};
        ASSERT_TRUE(contentBounds(image, grey, bounds)) << c.name << ": nothing drawn";
        // x + width is one past the last drawn column, so these limits keep column 0 and column
        // 127 empty, and likewise for the rows.
        EXPECT_GE(bounds.x, 1) << c.name;
        EXPECT_GE(bounds.y, 1) << c.name;
        EXPECT_LE(bounds.x + bounds.width, 127) << c.name;
        EXPECT_LE(bounds.y + bounds.height, 127) << c.name;
        // 90% of the side, centred.
        EXPECT_GE(std::max(bounds.width, bounds.height), 110) << c.name << ": model only " << bounds.width << "x"
                                                              << bounds.height;
        // Left margin against right margin: x 6 and width 115 leave 128 - 6 - 115 = 7 on the
        // right, one pixel off centre, which passes.
        EXPECT_NEAR(bounds.x, 128 - bounds.x - bounds.width, 2) << c.name;
        EXPECT_NEAR(bounds.y, 128 - bounds.y - bounds.height, 2) << c.name;
    }
}

// The thumbnail's view: a rod seen end on from the start view is turned side on; a box-like
// model and a plate facing the camera keep the start view.
TEST(Thumbnail, TheLargestViewTurnsALongModelSideOnAndKeepsTheStartViewOtherwise)
{
    const uint8_t grey[3] = {128, 128, 128};
    auto render = [](Model* model, ShotView view, RgbImage& image) {
        ShotOptions options;
        options.thumbnailSize = options.width = options.height = 96;
        options.drawMode = 1;
        options.lightMode = 1;
        options.noGuides = true;
        options.view = view;
        std::string reason;
        EXPECT_TRUE(renderShot(options, model, image, reason)) << reason;
    };
    Model* rod = boxModel({0, 0, 0}, {0.2f, 0.2f, 10});
    RgbImage start, largest;
    render(rod, ShotView::start, start);
    render(rod, ShotView::largest, largest);
    destroyModel(rod);
    PixelRect endOn{}, sideOn{};
    ASSERT_TRUE(contentBounds(start, grey, endOn));
    ASSERT_TRUE(contentBounds(largest, grey, sideOn));
    // The rod is 50 times as long as it is thick. Even end on its length shows as height, hence a
    // tall narrow shape and not a small square; side on, the length must run across the picture.
    EXPECT_GT(endOn.height, 3 * endOn.width) << "the start view does not see the rod end on";
    EXPECT_GT(sideOn.width, 8 * sideOn.height) << "the rod is " << sideOn.width << "x" << sideOn.height;
    const struct {
        const char* name;
        Vec3 size;
    } kept[] = {{"cube", {1, 1, 1}}, {"plate facing the camera", {4, 2, 0.05f}}, {"house-like", {3, 2, 2}}};
    for (const auto& c : kept) {
        Model* model = boxModel({0, 0, 0}, c.size);
        render(model, ShotView::start, start);
        render(model, ShotView::largest, largest);
        destroyModel(model);
        // Both pictures come from the same model object and differ only in the view asked for, so
        // they must match byte for byte, with no tolerance.
        EXPECT_EQ(start.pixels, largest.pixels) << c.name;
    }
}

TEST(Thumbnail, FrameBoxKeepsEveryCornerBetweenItsPlanes)
{
    const Framing f = frameBox({-1, -2, -3}, {4, 5, 6}, 10, 20, 30, 67.5f, 0.9f, 1.0);
    // The translation brings the box's centre to the origin: in x (-1 + 4) / 2 = 1.5, hence -1.5,
    // and y and z come out the same.
    EXPECT_FLOAT_EQ(f.tranX, -1.5f);
    EXPECT_FLOAT_EQ(f.tranY, -1.5f);
    EXPECT_FLOAT_EQ(f.tranZ, -1.5f);
    EXPECT_GT(f.nearPlane, 0.0);
    EXPECT_GT(f.farPlane, f.nearPlane);
    // The eye stands outside the box's sphere (half-diagonal about 6.2).
    const double distance = (5.0 - f.zoom) * std::sqrt(5.0);
    EXPECT_GT(distance, 6.3);
    // The sphere holds every corner however the box is turned, so planes on both sides of it cut
    // nothing off at whatever angles are given.
    EXPECT_LT(f.nearPlane, distance - 6.2);
    EXPECT_GT(f.farPlane, distance + 6.2);
    EXPECT_LT(f.left, f.right);
    EXPECT_LT(f.bottom, f.top);
    EXPECT_NEAR(f.right - f.left, f.top - f.bottom, 1e-9);
}

TEST(Thumbnail, AModelWithoutVerticesFallsBackToTheStartCamera)
{
    Model* model = createModel();
    Vec3 low, high;
    EXPECT_FALSE(modelBounds(*model, low, high));
    ShotOptions options;
    options.thumbnailSize = options.width = options.height = 32;
    options.drawMode = 1;
    options.noGuides = true;
    RgbImage image;
    std::string reason;
    // Having no bounds is not an error for renderShot: it must succeed and give a picture of
    // background alone.
    ASSERT_TRUE(renderShot(options, model, image, reason)) << reason;
    destroyModel(model);
    const uint8_t grey[3] = {128, 128, 128};
    PixelRect bounds{};
    EXPECT_FALSE(contentBounds(image, grey, bounds));
}

TEST(Thumbnail, BoundsComeFromTheVerticesNotTheStoredBoxes)
{
    Model* model = boxModel({1, 2, 3}, {2, 2, 2});
    // A stored box that is upside down and too small, as a file may give it.
    model->meshes[0].boxMin = {0.5f, 2.5f, 3};
    model->meshes[0].boxMax = {0.6f, -7, 3};
    // A mesh with a box but no vertices: if stored boxes counted, the low corner would drop to
    // -100.
    Mesh* empty = appendMesh(*model);
    empty->boxMin = {-100, -100, -100};
    // Corner 5 is (2, 1, 4). Other corners share each of its coordinates, so the expected bounds
    // are the same whether the whole vertex is passed over or just its y.
    model->meshes[0].vertices[5].y = std::numeric_limits<float>::quiet_NaN();
    Vec3 low, high;
    ASSERT_TRUE(modelBounds(*model, low, high));
    EXPECT_FLOAT_EQ(low.x, 0);
    EXPECT_FLOAT_EQ(low.y, 1);
    EXPECT_FLOAT_EQ(high.y, 3);
    EXPECT_FLOAT_EQ(high.z, 4);
    // With each x infinite no vertex is usable, though nearly all y and z are still finite; the
    // result must be false, not a box with infinite sides.
    for (uint32_t k = 0; k < model->meshes[0].vertexCount; ++k)
        model->meshes[0].vertices[k].x = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(modelBounds(*model, low, high));
    destroyModel(model);
}

} // namespace
