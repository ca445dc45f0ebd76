// The skeleton and motion keys on viewState and poseView, without a window: what they choose,
// that play ticks only while it plays, and that the posed Model the frame draws follows.
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/pose_view.h"
#include "app/view_state.h"
#include "platform/toolkit.h"
#include "tests/support/scratch_folder.h"

namespace {

int redraws = 0;
void countRedraw() { ++redraws; }

// One triangle hanging from bone 1 of a two-bone chain; motion "lift" moves bone 1 up 2 along
// y over frames 0..10, "hold" keys nothing.
struct PosedScene {
    MeshVertex vertices[3] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}};
    Vec3 normals[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    uint16_t indices[3] = {0, 1, 2};
    Mesh mesh{};
    Model model{};

    PosedScene()
    {
        mesh.vertexCount = 3;
        mesh.vertices = vertices;
        mesh.normals = normals;
        mesh.indexCount = 3;
        mesh.indices = indices;
        mesh.boxMax = {1, 1, 0};
        model.meshes = &mesh;
        model.meshCount = 1;
        model.vertexTotal = 3;
        model.indexTotal = 3;
    }

    static ModelDetail detail()
    {
        ModelDetail d;
        d.bones.resize(2);
        d.bones[0].name = "root";
        d.bones[1].name = "arm";
        d.bones[1].parent = 0;
        d.bones[1].restPosition = {0.5f, 0, 0};
        d.meshes.resize(1);
        d.meshes[0].weights.resize(3);
        for (VertexWeights& w : d.meshes[0].weights) {
            w.bones[0] = 1;
            w.weights[0] = 1;
        }
        Motion lift;
        lift.name = "lift";
        lift.frameEnd = 10;
        lift.fps = 10;
        BoneKey first, last;
        first.translation = {0.5f, 0, 0};
        last.frame = 10;
        last.translation = {0.5f, 2, 0};
        lift.tracks.push_back({1, {first, last}});
        Motion hold;
        hold.name = "hold";
        hold.frameEnd = 4;
        d.motions = {lift, hold};
        return d;
    }
};

class PoseKeys : public testing::Test {
protected:
    PosedScene scene;
    void SetUp() override
    {
        tkResetRoutines();
        registerBindings();
        resetViewStateStatics(viewState);
        applyStartView(viewState);
        viewState.model = &scene.model;
        viewState.counterFrequency = 1000;
        redrawRoutine = countRedraw;
        redraws = 0;
        poseView.skeletonShown = false;
        setPoseDetail(PosedScene::detail());
    }
    void TearDown() override
    {
        setPoseDetail(ModelDetail{});
        // A model the test opened is the viewer's to free.
        if (viewState.model != &scene.model)
            destroyModel(viewState.model);
        viewState.model = nullptr;
        redrawRoutine = displayFrame;
        tkResetRoutines();
        resetViewStateStatics(viewState);
    }
};

} // namespace

TEST_F(PoseKeys, StepPlayAndStopThroughTheMotions)
{
    EXPECT_EQ(poseView.motion, 0);
    EXPECT_EQ(poseModelToDraw(&scene.model), &scene.model);   // the bind pose until asked
    tkDispatchKey('e');
    EXPECT_EQ(poseView.motion, 1);
    tkDispatchKey('e');
    EXPECT_EQ(poseView.motion, 0);                           // wraps
    tkDispatchKey('q');
    EXPECT_EQ(poseView.motion, 1);
    tkDispatchKey('q');
    EXPECT_EQ(poseView.motion, 0);
    EXPECT_EQ(redraws, 4);

    EXPECT_EQ(tkTickRoutine(), nullptr);
    tkDispatchKey('m');
    EXPECT_TRUE(poseView.playing);
    ASSERT_NE(tkTickRoutine(), nullptr);                     // frames come from the timer now
    tkDispatchKey('m');
    EXPECT_FALSE(poseView.playing);
    EXPECT_EQ(tkTickRoutine(), nullptr);                     // and stop with play
    tkDispatchKey('k');
    EXPECT_TRUE(poseView.skeletonShown);
    tkDispatchKey('k');
    EXPECT_FALSE(poseView.skeletonShown);
    EXPECT_EQ(redraws, 8);
}

TEST_F(PoseKeys, PlayLoopsOverTheRangeAtTheMotionsRate)
{
    startPlay(0);
    // 10 frames a second from frame 0: 0.5 s is frame 5, 1.25 s wraps to 2.5.
    const struct {
        int64_t counter;
        float frame;
    } cases[] = {{0, 0}, {500, 5}, {1000, 10}, {1250, 2.5f}, {3100, 1}};
    for (const auto& c : cases) {
        EXPECT_TRUE(advancePlay(c.counter, 1000));
        EXPECT_NEAR(poseView.frame, c.frame, 1e-4) << c.counter;
    }
    stopPlay();
    EXPECT_FALSE(advancePlay(5000, 1000));
}

TEST_F(PoseKeys, ThePosedModelMovesTheSkinnedMeshAndItsBox)
{
    setPoseFrame(5);   // arm lifted by 1 along y
    const Model* drawn = poseModelToDraw(&scene.model);
    ASSERT_NE(drawn, &scene.model);
    const Mesh& posed = drawn->meshes[0];
    EXPECT_EQ(posed.indices, scene.mesh.indices);            // shares what the pose leaves alone
    EXPECT_FLOAT_EQ(posed.vertices[1].x, 1);
    EXPECT_FLOAT_EQ(posed.vertices[1].y, 1);
    EXPECT_FLOAT_EQ(posed.vertices[2].u, 0);
    EXPECT_FLOAT_EQ(posed.vertices[2].v, 1);
    EXPECT_FLOAT_EQ(posed.boxMin.y, 1);
    EXPECT_FLOAT_EQ(posed.boxMax.y, 2);
    EXPECT_FLOAT_EQ(scene.vertices[1].y, 0);                 // the Model itself is untouched
    setPoseFrame(100);                                       // clamped to the end
    EXPECT_FLOAT_EQ(poseModelToDraw(&scene.model)->meshes[0].boxMax.y, 3);
}

TEST_F(PoseKeys, TheSixthLineOnlyForModelsWithMotions)
{
    char line[260];
    setPoseFrame(2.5f);
    int n = formatMotionLine(line, sizeof line);
    EXPECT_STREQ(line, "MOTION 1/2: FRAME 0002.5 (0-10) lift");
    EXPECT_EQ(n, int(std::strlen(line)));
    startPlay(0);
    formatMotionLine(line, sizeof line);
    EXPECT_STREQ(line, "MOTION 1/2: FRAME 0002.5 (0-10) playing lift");
    // A name with a line break in it stays on the line; a short buffer is cut, not overrun.
    ModelDetail odd = PosedScene::detail();
    odd.motions[0].name = std::string("run\nfast") + std::string(400, 'x');
    setPoseDetail(std::move(odd));
    n = formatMotionLine(line, sizeof line);
    EXPECT_EQ(std::string(line).find('\n'), std::string::npos);
    EXPECT_LT(n, int(sizeof line));
    EXPECT_EQ(formatMotionLine(line, 10), 9);
    setPoseDetail(ModelDetail{});
    EXPECT_EQ(formatMotionLine(line, sizeof line), 0);
    EXPECT_STREQ(line, "");
    // Keys on a model without motions only redraw.
    redraws = 0;
    tkDispatchKey('m');
    tkDispatchKey('e');
    EXPECT_FALSE(poseView.playing);
    EXPECT_EQ(tkTickRoutine(), nullptr);
    EXPECT_EQ(redraws, 2);
}

namespace {

const std::string skeletonFixtures = std::string(TRELVIK_SHARED_DIR) + "/fixtures/skeleton";

} // namespace

// A real rig: the object brings its bones and no motions; its motion file dropped on the
// window adds them without replacing the model; a file that holds none keeps what there was.
TEST_F(PoseKeys, DroppedMotionFilesJoinTheModelShown)
{
    const std::string model = skeletonFixtures + "/test_fmt_omf.object";
    if (!std::ifstream(model))
        GTEST_SKIP() << "no skeleton fixtures in " << skeletonFixtures;
    titleRoutine = nullptr;
    viewState.model = nullptr;   // the scene's Model is not the viewer's to free
    std::string reason;
    ASSERT_TRUE(openModelFile(model.c_str(), reason)) << reason;
    ASSERT_TRUE(poseHasBones());
    EXPECT_FALSE(poseHasMotions());
    const Model* shown = viewState.model;
    openDroppedFile((skeletonFixtures + "/test_fmt.omf").c_str());
    EXPECT_EQ(viewState.model, shown);
    EXPECT_EQ(currentModelPath(), model);
    ASSERT_TRUE(poseHasMotions());
    const size_t motions = poseView.detail.motions.size();
    EXPECT_EQ(poseView.motion, 0);
    // Frames of the first motion move the skinned mesh off its bind pose.
    tkDispatchKey('m');
    EXPECT_TRUE(advancePlay(poseView.playCounter + viewState.counterFrequency / 10, viewState.counterFrequency));
    tkDispatchKey('m');
    const Model* posed = poseModelToDraw(shown);
    ASSERT_NE(posed, shown);
    bool moved = false;
    for (uint32_t v = 0; v < shown->meshes[0].vertexCount; ++v)
        moved = moved || std::fabs(posed->meshes[0].vertices[v].x - shown->meshes[0].vertices[v].x) > 1e-3f ||
                std::fabs(posed->meshes[0].vertices[v].y - shown->meshes[0].vertices[v].y) > 1e-3f;
    EXPECT_TRUE(moved);
    ScratchFolder folder;
    const std::string bad = folder.path + "/broken.skls";
    std::ofstream(bad) << "not a motion file";
    openDroppedFile(bad.c_str());
    EXPECT_EQ(viewState.model, shown);
    EXPECT_EQ(poseView.detail.motions.size(), motions);
}
