// Wireframe drawn from each mesh's edge list must put exactly the pixels that outlining every
// triangle on its own puts, on every sample and fixture and in every wire colour. (Drawing a
// shared edge one way only misses a pixel or three on a third of these files.)
#include <gtest/gtest.h>

#include <vector>

#include "tests/render/image_compare.h"
#include "tests/support/fixtures.h"
#include "tools/shot/offscreen.h"

namespace {

// Each triangle's three edges in its own order: what one line loop per triangle draws.
void outlineEveryTriangle(Model& model, std::vector<std::vector<uint16_t>>& storage,
                          std::vector<std::pair<uint32_t, uint16_t*>>& saved)
{
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        Mesh& mesh = model.meshes[m];
        std::vector<uint16_t> loops;
        for (uint32_t k = 0; k + 2 < mesh.indexCount; k += 3) {
            const uint16_t* t = mesh.indices + k;
            loops.insert(loops.end(), {t[0], t[1], t[1], t[2], t[2], t[0]});
        }
        storage.push_back(std::move(loops));
        saved.push_back({mesh.edgeIndexCount, mesh.edgeIndices});
        mesh.edgeIndexCount = uint32_t(storage.back().size());
        mesh.edgeIndices = storage.back().data();
    }
}

void restoreEdges(Model& model, const std::vector<std::pair<uint32_t, uint16_t*>>& saved)
{
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        model.meshes[m].edgeIndexCount = saved[m].first;
        model.meshes[m].edgeIndices = saved[m].second;
    }
}

class WirePixels : public ::testing::TestWithParam<std::string> {};

TEST_P(WirePixels, DistinctEdgesDrawTheTrianglesOutlines)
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
        RgbImage distinct, perTriangle;
        ASSERT_TRUE(renderShot(view, model, distinct, reason)) << reason;
        std::vector<std::vector<uint16_t>> storage;
        std::vector<std::pair<uint32_t, uint16_t*>> saved;
        outlineEveryTriangle(*model, storage, saved);
        const bool rendered = renderShot(view, model, perTriangle, reason);
        restoreEdges(*model, saved);
        ASSERT_TRUE(rendered) << reason;
        const ImageDifference d = compareImages(perTriangle, distinct, 0);
        ASSERT_TRUE(d.sameSize);
        EXPECT_EQ(d.pixelsOver, 0) << "colour " << int(view.lightMode) << (view.thumbnailSize ? " thumbnail" : " start view");
    }
    destroyModel(model);
}

INSTANTIATE_TEST_SUITE_P(EveryFile, WirePixels, ::testing::ValuesIn(sampleAndFixtureFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return fileTestName(info.param); });

} // namespace
