// Frame time of the draw modes on a large model, offscreen in Mesa's llvmpipe at 640x480:
// 16 wavy sheets of 256 x 256 vertices side by side (2,080,800 triangles, the end-to-end frame
// probe's model) under the viewer's start camera and GL state, one drawModel and glFinish per
// iteration. Beside wireframe and solid: the other ways wireframe was or could be drawn
// (each triangle's three edges as GL_LINES pairs; polygons outlined by the rasteriser; each
// undirected edge once, which llvmpipe does not draw with the same end pixels and depths), so
// the ratios come from one run.
// llvmpipe's threads: LP_NUM_THREADS (4 unless set).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <GL/osmesa.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include "harness/wavy_sheets.h"
#include "loaders/loaders.h"
#include "model/draw.h"

namespace {

constexpr int width = 640, height = 480;

struct Scene {
    OSMesaContext context = nullptr;
    std::vector<unsigned char> buffer;
    Model* model = nullptr;
    std::vector<std::vector<uint16_t>> eachEdgeOnce;
    std::vector<std::vector<uint16_t>> trianglePairs;
    bool ready = false;

    Scene()
    {
        setenv("LP_NUM_THREADS", "4", 0);
        std::string reason;
        model = makeWavySheets(16, 256, reason);
        context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
        buffer.resize(size_t(width) * height * 4);
        if (!model || !context || !OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_BYTE, width, height))
            return;
        for (uint32_t m = 0; m < model->meshCount; ++m) {
            const Mesh& mesh = model->meshes[m];
            std::vector<uint16_t> once, pairs;
            std::vector<uint32_t> seen;
            for (uint32_t k = 0; k + 2 < mesh.indexCount; k += 3)
                for (int e = 0; e < 3; ++e) {
                    const uint16_t a = mesh.indices[k + e], b = mesh.indices[k + (e + 1) % 3];
                    seen.push_back(uint32_t(std::min(a, b)) << 16 | std::max(a, b));
                    pairs.insert(pairs.end(), {a, b});
                }
            trianglePairs.push_back(std::move(pairs));
            std::sort(seen.begin(), seen.end());
            seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
            for (uint32_t key : seen)
                once.insert(once.end(), {uint16_t(key >> 16), uint16_t(key)});
            eachEdgeOnce.push_back(std::move(once));
        }
        glViewport(0, 0, width, height);
        glClearColor(0.5f, 0.5f, 0.5f, 0);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CW);
        glEnable(GL_COLOR_MATERIAL);
        glEnableClientState(GL_VERTEX_ARRAY);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(47.5, double(width) / height, double(0.1f), 138.6);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(0, -5, -10, 0, 0, 0, 0, -1, 0);
        ready = true;
    }
    ~Scene()
    {
        if (context)
            OSMesaDestroyContext(context);
        destroyModel(model);
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

template <typename Draw> void timeFrames(benchmark::State& state, Draw draw)
{
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("no offscreen context or model");
        return;
    }
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw(s);
        glFinish();
    }
    state.counters["triangles"] = double(s.model->indexTotal / 3);
}

void drawLines(const Scene& s, const std::vector<std::vector<uint16_t>>& lists)
{
    glColor3ub(255, 255, 0);
    for (uint32_t m = 0; m < s.model->meshCount; ++m) {
        glVertexPointer(3, GL_FLOAT, sizeof(MeshVertex), s.model->meshes[m].vertices);
        glDrawElements(GL_LINES, GLsizei(lists[m].size()), GL_UNSIGNED_SHORT, lists[m].data());
    }
}

void frameWireframe(benchmark::State& state) { timeFrames(state, [](Scene& s) { drawModel(s.model, 0, 1); }); }
void frameSolidUnlit(benchmark::State& state) { timeFrames(state, [](Scene& s) { drawModel(s.model, 1, 0); }); }
void frameSolidLit(benchmark::State& state)
{
    timeFrames(state, [](Scene& s) {
        glEnable(GL_LIGHT0);
        drawModel(s.model, 1, 1);
        glDisable(GL_LIGHT0);
    });
}
// Polygons drawn as lines with culling off: the same pixels as the edge list with no list,
// through Mesa's slower unfilled-polygon path.
void frameWireframeOutlinedPolygons(benchmark::State& state)
{
    timeFrames(state, [](Scene& s) {
        glColor3ub(255, 255, 0);
        glDisable(GL_CULL_FACE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        for (uint32_t m = 0; m < s.model->meshCount; ++m) {
            const Mesh& mesh = s.model->meshes[m];
            glVertexPointer(3, GL_FLOAT, sizeof(MeshVertex), mesh.vertices);
            glDrawElements(GL_TRIANGLES, GLsizei(mesh.indexCount), GL_UNSIGNED_SHORT, mesh.indices);
        }
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glEnable(GL_CULL_FACE);
    });
}
void frameWireframeEachEdgeOnce(benchmark::State& state)
{
    timeFrames(state, [](Scene& s) { drawLines(s, s.eachEdgeOnce); });
}

// What wireframe drew before the edges were chained: 12 bytes of indices a triangle.
void frameWireframeTrianglePairs(benchmark::State& state)
{
    timeFrames(state, [](Scene& s) { drawLines(s, s.trianglePairs); });
}

BENCHMARK(frameWireframe)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(frameSolidUnlit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(frameSolidLit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(frameWireframeOutlinedPolygons)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(frameWireframeEachEdgeOnce)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(frameWireframeTrianglePairs)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
