// Times the viewer's own frame (clear to glFinish, as the overlay reports it) in a real
// window, for a model file or a large generated model, in every draw mode. Needs a display.
//   trelvik_frame_probe FILE | --generated MESHES GRID   [--frames N]
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/view_state.h"
#include "loaders/loaders.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/swap.h"
#include "platform/text.h"
#include "platform/toolkit.h"

namespace {

const WindowSurface surface = {tkSwapBuffers, tkScreenSize, showMessageBox};

// A wavy sheet per mesh, GRID x GRID vertices, two triangles per cell, front faces clockwise
// as seen from the start camera; meshes side by side.
Model* generatedModel(uint32_t meshCount, uint32_t grid, std::string& reason) {
    Model* model = createModel();
    if (!model) return nullptr;
    model->formatTag = formatObject;  // the tail computes boxes and normals for this tag
    for (uint32_t m = 0; m < meshCount; ++m) {
        Material* material = appendMaterial(*model);
        Mesh* mesh = appendMesh(*model);
        if (!material || !mesh) return nullptr;
        material->textureName = copyString("generated");
        material->shaderName = copyString("default");
        mesh->materialIndex = int32_t(m);
        mesh->vertexCount = grid * grid;
        mesh->vertices = new MeshVertex[mesh->vertexCount];
        mesh->normals = new Vec3[mesh->vertexCount];
        for (uint32_t row = 0; row < grid; ++row)
            for (uint32_t column = 0; column < grid; ++column) {
                float u = float(column) / float(grid - 1), v = float(row) / float(grid - 1);
                MeshVertex& vertex = mesh->vertices[row * grid + column];
                vertex.x = (u - 0.5f) * 4.0f + (float(m % 4) - 1.5f) * 4.2f;
                vertex.z = (v - 0.5f) * 4.0f + (float(m / 4) - 1.5f) * 4.2f;
                vertex.y = -0.3f * std::sin(u * 12.0f) * std::cos(v * 9.0f) - 0.5f;
                vertex.u = u;
                vertex.v = v;
            }
        mesh->indexCount = (grid - 1) * (grid - 1) * 6;
        mesh->indices = new uint16_t[mesh->indexCount];
        uint32_t at = 0;
        for (uint32_t row = 0; row + 1 < grid; ++row)
            for (uint32_t column = 0; column + 1 < grid; ++column) {
                uint16_t a = uint16_t(row * grid + column), b = uint16_t(a + 1);
                uint16_t c = uint16_t(a + grid), d = uint16_t(c + 1);
                uint16_t cell[6] = {a, c, b, b, c, d};
                for (uint16_t index : cell) mesh->indices[at++] = index;
            }
    }
    if (!validateModel(*model, reason) || !finishModel(*model, reason)) return nullptr;
    return model;
}

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: trelvik_frame_probe FILE | --generated MESHES GRID [--frames N]\n");
        return 2;
    }
    int frames = 30;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(1, std::atoi(argv[i + 1]));

    tkInitPosition(0, 0, 640, 480);
    tkInitDisplayMode(tkDoubleBuffer | tkDepth16);
    if (!tkInitWindow("frame probe")) {
        std::fprintf(stderr, "no window\n");
        return 2;
    }
    viewState.overlayDc = &surface;
    setSwapInterval(0);
    applyInitialGlState();
    viewState.overlayFont = createOverlayFont("Verdana", 9);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glEnableClientState(GL_VERTEX_ARRAY);
    viewState.counterFrequency = counterFrequency();

    std::string reason, name;
    if (std::strcmp(argv[1], "--generated") == 0 && argc >= 4) {
        viewState.model = generatedModel(uint32_t(std::atoi(argv[2])), uint32_t(std::atoi(argv[3])), reason);
        name = std::string("generated ") + argv[2] + " x " + argv[3] + "^2";
    } else {
        viewState.model = loadModel(argv[1], reason);
        name = argv[1];
    }
    if (!viewState.model) {
        std::fprintf(stderr, "model not loaded: %s\n", reason.c_str());
        return 1;
    }
    applyStartView(viewState);
    reshapeView(640, 480);

    std::printf("%s: %u meshes, %u vertices, %u triangles\n", name.c_str(), viewState.model->meshCount,
                viewState.model->vertexTotal, viewState.model->indexTotal / 3);
    struct Mode {
        const char* label;
        uint8_t drawMode, lightMode;
    };
    const Mode modes[] = {{"wireframe", 0, 0}, {"solid unlit", 1, 0}, {"solid lit", 1, 1}, {"boxes", 2, 0}};
    for (const Mode& mode : modes) {
        viewState.drawMode = mode.drawMode;
        viewState.lightMode = mode.lightMode;
        if (mode.lightMode) glEnable(GL_LIGHT0);
        std::vector<double> ms, overlayMs;
        for (int i = 0; i < frames + 2; ++i) {
            displayFrame();
            if (i < 2) continue;  // first frames of a mode warm up the driver
            ms.push_back(double(viewState.frameEnd - viewState.frameStart) * 1000.0 / double(viewState.counterFrequency));
            overlayMs.push_back(1000.0 / double(viewState.fps));
        }
        std::printf("  %-12s frame %8.3f ms (median of %d; overlay shows %.2f ms)\n", mode.label, medianOf(ms),
                    frames, medianOf(overlayMs));
    }
    return 0;
}
