// Posing a skeleton and skinning meshes on the CPU: the rest pose of a ModelDetail's bones,
// the pose of a motion at a frame, and each vertex moved by the bones that weigh on it. The
// viewer draws the result through the same drawing code as the bind pose, the shot tool takes
// pictures of it and the converter writes the same matrices out, so all three agree.
//
// Matrices are 4x4, column-major (OpenGL's order), in the Model's vertex space.
#pragma once
#include <cstdint>
#include <vector>

#include "model/detail.h"

struct Mat4 {
    float m[16];
};

Mat4 identityMatrix();
Mat4 multiply(const Mat4& a, const Mat4& b);
// The matrix of translation, then rotation (unit quaternion x, y, z, w), then scale.
Mat4 composeMatrix(Vec3 translation, const float rotation[4], Vec3 scale);
// Inverse of a rigid matrix (rotation and translation, with uniform or axis scale); a general
// inverse otherwise. The identity for a matrix that has none.
Mat4 inverseMatrix(const Mat4& a);

// Whether bone `index` hangs from a bone before it (a root otherwise): a parent that is out of
// range, the bone itself or one after it is taken as none, so a hostile file cannot loop.
int32_t boneParent(const std::vector<Bone>& bones, size_t index);

// Each bone's rest matrix in model space (parent's world times the bone's local rest).
void restMatrices(const std::vector<Bone>& bones, std::vector<Mat4>& world);
// The inverses of the rest matrices: model space to each bone's space.
void inverseBindMatrices(const std::vector<Bone>& bones, std::vector<Mat4>& inverseBind);

// A bone's local transform at a moment.
struct BoneLocal {
    Vec3 translation{0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};
    Vec3 scale{1, 1, 1};
};

// The rest pose of every bone as local transforms.
void restLocals(const std::vector<Bone>& bones, std::vector<BoneLocal>& locals);
// The key transform of a track at `frame`: the first key before the first, the last after the
// last, otherwise translation and scale lerped and rotation slerped between the two keys
// around it. False for a track with no keys.
bool sampleTrack(const BoneTrack& track, float frame, BoneLocal& out);
// Local transforms of every bone for `motion` at `frame` (a frame number of the motion's own
// keys): bones the motion does not key keep their rest pose. A bad motion index gives the rest.
void motionLocals(const ModelDetail& detail, int motion, float frame, std::vector<BoneLocal>& locals);
// World matrices from local transforms in parent order.
void worldMatrices(const std::vector<Bone>& bones, const std::vector<BoneLocal>& locals, std::vector<Mat4>& world);

// What skinning needs, for one pose: per bone, the pose's world matrix times the inverse bind
// matrix (so a vertex at its bind position follows the bone).
void skinMatrices(const std::vector<Mat4>& world, const std::vector<Mat4>& inverseBind, std::vector<Mat4>& skin);

// The skinning matrices of `motion` at `frame` (motion -1: the rest pose, every one the
// identity).
void poseSkinMatrices(const ModelDetail& detail, int motion, float frame, std::vector<Mat4>& skin);

// Moves `count` vertices by their weights into `outVertices` and `outNormals` (each `count`
// long; texture coordinates copied). Weights are normalised; influences naming a bone past
// `skin`, and negative or non-finite weights, count as 0, and a vertex with no weight left
// stays where it is. Normals are turned by the blended matrix and made unit again.
void skinVertices(const MeshVertex* vertices, const Vec3* normals, const VertexWeights* weights, uint32_t count,
                  const std::vector<Mat4>& skin, MeshVertex* outVertices, Vec3* outNormals);

// Whether a mesh moves with the skeleton: it has vertices and a weight entry for every one.
bool meshSkinned(const Mesh& mesh, const MeshDetail* meshDetail);
// The box around the finite vertices of an array; false, the box left as it was, when none is.
bool finiteBounds(const MeshVertex* vertices, uint32_t count, Vec3& low, Vec3& high);

// The Model vertices of mesh `m` posed; a mesh without weights is copied unchanged.
void skinMesh(const Mesh& mesh, const MeshDetail* meshDetail, const std::vector<Mat4>& skin,
              MeshVertex* outVertices, Vec3* outNormals);

// Whether the detail has something to pose: bones, and weights on some mesh.
bool hasSkin(const ModelDetail& detail);

// The frame range a motion plays over: its own range, widened to its keys' where the file's
// range says less (start <= end always).
void motionRange(const Motion& motion, float& start, float& end);

// How a motion is written out: its range started early enough for every key before it (an
// output keeps all keys) and its frames a second (30 where the file's is not a usable figure).
void motionTiming(const Motion& motion, double& fps, float& start, float& end);

// The influences of one vertex as files want them: each bone once, the largest weight first,
// the weights summing to 1 (the largest takes up the rounding), unused slots bone 0 weight 0.
// Weights that are not positive finite numbers and bones from `boneCount` on count for
// nothing. Returns how many slots are used; 0 when none is left.
int normalisedInfluences(const VertexWeights& source, uint32_t boneCount, uint16_t bones[4], float weights[4]);
