// The pose the core computes natively, as JSON, for the browser build's tests to hold the
// WebAssembly pose against: trelvik_pose_dump MODEL MOTION FRAME [MOTION_FILE...] prints the
// motions' names, each bone's joint and every mesh's posed vertices (x, y, z) and normals.
// MOTION is an index (-1: the rest pose); motion files are added in the order given.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "loaders/loaders.h"
#include "loaders/skeleton.h"
#include "model/detail.h"
#include "model/pose.h"

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: trelvik_pose_dump MODEL MOTION FRAME [MOTION_FILE...]\n");
        return 2;
    }
    ModelDetail detail;
    LoadOptions options;
    options.detail = &detail;
    options.skipWireframeEdges = true;
    std::string reason;
    Model* model = loadModel(argv[1], reason, options);
    if (!model) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        return 1;
    }
    for (int a = 4; a < argc; ++a)
        if (!loadMotionFile(argv[a], detail, reason)) {
            std::fprintf(stderr, "%s\n", reason.c_str());
            return 1;
        }
    const int motion = std::atoi(argv[2]);
    const float frame = std::strtof(argv[3], nullptr);
    std::vector<BoneLocal> locals;
    std::vector<Mat4> world, inverseBind, skin;
    motionLocals(detail, motion, frame, locals);
    worldMatrices(detail.bones, locals, world);
    inverseBindMatrices(detail.bones, inverseBind);
    skinMatrices(world, inverseBind, skin);

    nlohmann::json out;
    out["motions"] = nlohmann::json::array();
    for (const Motion& m : detail.motions)
        out["motions"].push_back(m.name);
    std::vector<float> joints;
    for (const Mat4& w : world)
        joints.insert(joints.end(), w.m + 12, w.m + 15);
    out["joints"] = joints;
    out["meshes"] = nlohmann::json::array();
    for (uint32_t m = 0; m < model->meshCount; ++m) {
        const Mesh& mesh = model->meshes[m];
        std::vector<MeshVertex> vertices(mesh.vertexCount);
        std::vector<Vec3> normals(mesh.vertexCount);
        skinMesh(mesh, m < detail.meshes.size() ? &detail.meshes[m] : nullptr, skin, vertices.data(),
                 mesh.normals ? normals.data() : nullptr);
        std::vector<float> positions, directions;
        for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
            positions.insert(positions.end(), {vertices[v].x, vertices[v].y, vertices[v].z});
            directions.insert(directions.end(), {normals[v].x, normals[v].y, normals[v].z});
        }
        out["meshes"].push_back({{"vertices", positions}, {"normals", directions}});
    }
    std::printf("%s\n", out.dump().c_str());
    destroyModel(model);
    return 0;
}
