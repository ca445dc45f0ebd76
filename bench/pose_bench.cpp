// CPU skinning of one 65,536-vertex mesh, four bones a vertex out of 64, against the floor of
// the same vertices (positions and normals) moved by one matrix each: what skinning adds over
// a rigid transform is the blend of four matrices a vertex.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "model/pose.h"

namespace {

// Times two ways of moving the same column of vertices, and the building of the matrices that move
// them. SkinScene prepares the inputs and one set of skinning matrices, and scene() shares that
// single instance between the rigid and the skinned benchmark. Both read the same inputs and
// overwrite the same output arrays, so neither depends on the other having run. The pose benchmark
// stands apart: it builds its own skeleton with 100 keys a bone and moves through the motion by a
// fraction of a frame each iteration.
constexpr uint32_t vertexCount = 65536;
constexpr int boneCount = 64;

struct SkinScene {
    std::vector<MeshVertex> vertices;
    std::vector<Vec3> normals;
    std::vector<VertexWeights> weights;
    std::vector<Mat4> skin;
    std::vector<MeshVertex> out;
    std::vector<Vec3> outNormals;

    SkinScene() : vertices(vertexCount), normals(vertexCount), weights(vertexCount), out(vertexCount),
                  outNormals(vertexCount)
    {
        ModelDetail detail;
        detail.bones.resize(boneCount);
        Motion motion;
        for (int b = 0; b < boneCount; ++b) {
            // The bones form one chain: bone 0 gets parent -1 as the root, and each later bone
            // hangs from the one before it, so a parent comes before its child in the array.
            detail.bones[size_t(b)].parent = b - 1;
            detail.bones[size_t(b)].restPosition = {0, b ? 0.1f : 0.0f, 0};
            BoneKey key;
            const float angle = 0.05f * float(b % 7);
            key.translation = detail.bones[size_t(b)].restPosition;
            // Sine and cosine of the same angle keep the quaternion at unit length. The angle runs
            // from 0 to 0.3 with b % 7, so neighbouring bones turn differently.
            key.rotation[0] = std::sin(angle);
            key.rotation[3] = std::cos(angle);
            motion.tracks.push_back({b, {key}});
        }
        detail.motions.push_back(motion);
        poseSkinMatrices(detail, 0, 0, skin);
        for (uint32_t v = 0; v < vertexCount; ++v) {
            const float t = float(v) / vertexCount;
            vertices[v] = {std::cos(t * 40), t * 6.4f, std::sin(t * 40), t, 1 - t};
            normals[v] = {std::cos(t * 40), 0, std::sin(t * 40)};
            // t stays below 1, so the product stays below 61 and bone + 3 is at most 63, the last
            // bone. For v = 32768, t is 0.5 and the vertex follows bones 30 to 33.
            const uint16_t bone = uint16_t(t * (boneCount - 3));
            weights[v] = VertexWeights{{bone, uint16_t(bone + 1), uint16_t(bone + 2), uint16_t(bone + 3)},
                                       {0.4f, 0.3f, 0.2f, 0.1f}};
        }
    }
};

SkinScene& scene()
{
    // Built on the first call, which both users make before their timed loop, so the setup is not
    // measured.
    static SkinScene s;
    return s;
}

// The floor: one matrix for every vertex, normals turned and made unit as skinning does.
void BM_RigidTransformFloor(benchmark::State& state)
{
    SkinScene& s = scene();
    const float* m = s.skin[boneCount / 2].m;
    for (auto _ : state) {
        for (uint32_t v = 0; v < vertexCount; ++v) {
            const MeshVertex& in = s.vertices[v];
            MeshVertex& o = s.out[v];
            // The matrix is column-major with the translation in elements 12 to 14. The normal
            // below leaves those out, since a direction must turn but not shift.
            o.x = m[0] * in.x + m[4] * in.y + m[8] * in.z + m[12];
            o.y = m[1] * in.x + m[5] * in.y + m[9] * in.z + m[13];
            o.z = m[2] * in.x + m[6] * in.y + m[10] * in.z + m[14];
            o.u = in.u;
            o.v = in.v;
            const Vec3 n = s.normals[v];
            Vec3 r{m[0] * n.x + m[4] * n.y + m[8] * n.z, m[1] * n.x + m[5] * n.y + m[9] * n.z,
                   m[2] * n.x + m[6] * n.y + m[10] * n.z};
            const float inverse = 1.0f / std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
            s.outNormals[v] = {r.x * inverse, r.y * inverse, r.z * inverse};
        }
        benchmark::DoNotOptimize(s.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * vertexCount);
}

void BM_SkinFourWeights(benchmark::State& state)
{
    SkinScene& s = scene();
    for (auto _ : state) {
        skinVertices(s.vertices.data(), s.normals.data(), s.weights.data(), vertexCount, s.skin, s.out.data(),
                     s.outNormals.data());
        benchmark::DoNotOptimize(s.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * vertexCount);
}

// The pose itself (64 bones' keys sampled, world and skinning matrices), once a frame.
void BM_PoseSixtyFourBones(benchmark::State& state)
{
    ModelDetail detail;
    detail.bones.resize(boneCount);
    Motion motion;
    for (int b = 0; b < boneCount; ++b) {
        detail.bones[size_t(b)].parent = b - 1;
        BoneTrack track{b, {}};
        for (int k = 0; k < 100; ++k) {
            BoneKey key;
            key.frame = float(k);
            key.rotation[1] = std::sin(0.01f * float(k));
            key.rotation[3] = std::cos(0.01f * float(k));
            track.keys.push_back(key);
        }
        motion.tracks.push_back(track);
    }
    detail.motions.push_back(motion);
    std::vector<Mat4> skin;
    float frame = 0;
    for (auto _ : state) {
        poseSkinMatrices(detail, 0, frame, skin);
        benchmark::DoNotOptimize(skin.data());
        // The frame restarts once it has passed 98, so it peaks near 98.7 and stays below the last
        // key at frame 99.
        frame = frame > 98 ? 0 : frame + 0.7f;
    }
}

} // namespace

BENCHMARK(BM_RigidTransformFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkinFourWeights)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PoseSixtyFourBones)->Unit(benchmark::kMicrosecond);
