// trelvik-shot's pose: a sample whose every vertex hangs from one bone, posed by a motion that
// moves that bone, draws exactly as the same sample moved by hand; the bones over it with
// --skeleton; a motion that is not there fails the picture.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "loaders/loaders.h"
#include "tests/render/image_compare.h"
#include "tools/shot/offscreen.h"

namespace {

const std::string sample = std::string(TRELVIK_SAMPLES_DIR) + "/crate.msh";

// Bone "arm" (child of "root", rest 1 along x) carries every vertex; motion "slide" keys it at
// 1 on frame 0 and 5 on frame 10 along x (frame 5 is exactly 3), "still" keys nothing.
ModelDetail slidingRig(const Model& model)
{
    ModelDetail detail;
    detail.bones.resize(2);
    detail.bones[0].name = "root";
    detail.bones[1].name = "arm";
    detail.bones[1].parent = 0;
    detail.bones[1].restPosition = {1, 0, 0};
    detail.meshes.resize(model.meshCount);
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        detail.meshes[m].weights.resize(model.meshes[m].vertexCount);
        for (VertexWeights& w : detail.meshes[m].weights) {
            w.bones[0] = 1;
            w.weights[0] = 1;
        }
    }
    Motion slide;
    slide.name = "slide";
    slide.frameEnd = 10;
    BoneKey first, last;
    first.translation = {1, 0, 0};
    last.frame = 10;
    last.translation = {5, 0, 0};
    slide.tracks.push_back({1, {first, last}});
    Motion still;
    still.name = "still";
    still.frameEnd = 5;
    detail.motions = {still, slide};
    return detail;
}

ShotOptions solidView()
{
    ShotOptions options;
    options.width = 200;
    options.height = 150;
    options.drawMode = 1;
    // Unlit: a posed normal is made unit again, which a lit colour would show in its last bit.
    options.lightMode = 0;
    options.background = 2;
    options.rotY = 30;
    options.zoom = 3;
    options.noGuides = true;
    return options;
}

bool render(const ShotOptions& options, Model* model, RgbImage& image, std::string& reason, bool withRig)
{
    ModelDetail detail = slidingRig(*model);
    return renderShot(options, model, image, reason, withRig ? &detail : nullptr);
}

int pixelsOf(const RgbImage& image, uint8_t r, uint8_t g, uint8_t b)
{
    int count = 0;
    for (size_t i = 0; i + 2 < image.pixels.size(); i += 3)
        count += image.pixels[i] == r && image.pixels[i + 1] == g && image.pixels[i + 2] == b;
    return count;
}

} // namespace

TEST(PoseShot, APoseDrawsAsTheModelMovedByHand)
{
    std::string reason;
    Model* model = loadModel(sample.c_str(), reason);
    ASSERT_TRUE(model) << reason;
    Model* moved = loadModel(sample.c_str(), reason);
    ASSERT_TRUE(moved) << reason;
    // The same colours: each load draws its own.
    for (uint32_t j = 0; j < moved->materialCount; ++j)
        moved->materials[j] = {moved->materials[j].sharedId, moved->materials[j].textureName,
                               moved->materials[j].shaderName,
                               {model->materials[j].litColor[0], model->materials[j].litColor[1], model->materials[j].litColor[2]},
                               {model->materials[j].unlitColor[0], model->materials[j].unlitColor[1],
                                model->materials[j].unlitColor[2]}};
    // Frame 5 of 0..10: the bone has come 2 of its 4 along x.
    for (uint32_t m = 0; m < moved->meshCount; ++m) {
        Mesh& mesh = moved->meshes[m];
        for (uint32_t v = 0; v < mesh.vertexCount; ++v)
            mesh.vertices[v].x += 2;
        mesh.boxMin.x += 2;
        mesh.boxMax.x += 2;
    }
    RgbImage bind, posed, expected, named, numbered;
    ShotOptions options = solidView();
    ASSERT_TRUE(render(options, model, bind, reason, true)) << reason;
    ASSERT_TRUE(render(options, moved, expected, reason, false)) << reason;
    options.motion = "slide";
    options.frame = 5;
    options.frameGiven = true;
    ASSERT_TRUE(render(options, model, posed, reason, true)) << reason;
    options.motion = "2";
    ASSERT_TRUE(render(options, model, numbered, reason, true)) << reason;
    EXPECT_EQ(posed.pixels, expected.pixels);
    EXPECT_EQ(numbered.pixels, expected.pixels);
    EXPECT_NE(bind.pixels, posed.pixels);
    // The first motion keys nothing: --frame alone draws the bind pose.
    options.motion.clear();
    options.frame = 3;
    ASSERT_TRUE(render(options, model, named, reason, true)) << reason;
    EXPECT_EQ(named.pixels, bind.pixels);
    // Box mode follows the posed meshes too.
    options.drawMode = 2;
    options.motion = "slide";
    options.frame = 5;
    ASSERT_TRUE(render(options, model, posed, reason, true)) << reason;
    ShotOptions bindView = options;
    bindView.motion.clear();
    bindView.frameGiven = false;
    ASSERT_TRUE(render(bindView, moved, expected, reason, false)) << reason;
    EXPECT_EQ(posed.pixels, expected.pixels);
    destroyModel(moved);
    destroyModel(model);
}

TEST(PoseShot, SkeletonOverTheModelAndMissingMotionsFail)
{
    std::string reason;
    Model* model = loadModel(sample.c_str(), reason);
    ASSERT_TRUE(model) << reason;
    RgbImage plain, boned;
    ShotOptions options = solidView();
    ASSERT_TRUE(render(options, model, plain, reason, true)) << reason;
    options.skeleton = true;
    ASSERT_TRUE(render(options, model, boned, reason, true)) << reason;
    EXPECT_EQ(pixelsOf(plain, 255, 160, 0), 0);
    EXPECT_GT(pixelsOf(boned, 255, 160, 0), 10);   // the bone from root to arm
    EXPECT_GT(pixelsOf(boned, 255, 255, 0), 4);    // its joints
    options.skeleton = false;
    for (const char* missing : {"walk", "0", "3", "1x"}) {
        options.motion = missing;
        RgbImage image;
        EXPECT_FALSE(render(options, model, image, reason, true)) << missing;
        EXPECT_NE(reason.find("no motion '" + std::string(missing) + "'"), std::string::npos) << reason;
    }
    // No detail record at all (a file without bones) has no motion to give.
    RgbImage image;
    options.motion = "1";
    EXPECT_FALSE(render(options, model, image, reason, false));
    EXPECT_EQ(reason, "it has no motions");
    destroyModel(model);
}

namespace {

// Which pixels are not the background (black).
std::vector<bool> coverage(const RgbImage& image)
{
    std::vector<bool> covered;
    for (size_t i = 0; i + 2 < image.pixels.size(); i += size_t(image.channels))
        covered.push_back(image.pixels[i] || image.pixels[i + 1] || image.pixels[i + 2]);
    return covered;
}

} // namespace

// A real rig, its motions in a file beside it: the pose is drawn the same with textures on
// (the file's split vertices follow the pose too) as without.
TEST(PoseShot, TexturedSolidFollowsThePose)
{
    const std::string fixtures = std::string(TRELVIK_SHARED_DIR) + "/fixtures/skeleton";
    std::ifstream model(fixtures + "/test_fmt_omf.object", std::ios::binary), motions(fixtures + "/test_fmt.omf", std::ios::binary);
    if (!model || !motions)
        GTEST_SKIP() << "no skeleton fixtures in " << fixtures;
    const std::string rig = outputPath("pose-rig.object");
    std::ofstream(rig, std::ios::binary) << model.rdbuf();
    std::ofstream(outputPath("pose-rig.omf"), std::ios::binary) << motions.rdbuf();
    RgbImage pictures[3];
    const char* extra[3] = {"", " --textured", " --textured --frame 0 --motion 1"};
    for (int i = 0; i < 3; ++i) {
        const std::string out = outputPath("pose-rig-" + std::to_string(i) + ".png");
        std::string errors;
        const std::string pose = i < 2 ? " --motion 2 --frame 3" : "";
        ASSERT_EQ(runShot(shellQuote(rig) + " " + shellQuote(out) + " --mode solid --no-guides --background 0" + pose +
                              extra[i],
                          errors),
                  0)
            << errors;
        std::string reason;
        ASSERT_TRUE(readPngFile(out, pictures[i], reason)) << reason;
    }
    EXPECT_EQ(coverage(pictures[0]), coverage(pictures[1]));
    EXPECT_NE(coverage(pictures[1]), coverage(pictures[2]));   // the pose is not the rest
}
