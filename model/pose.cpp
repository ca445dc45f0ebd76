/*
 * Turns a skeleton and a motion's keys into posed vertices. Keys are sampled into one local
 * transform per bone, on top of the rest pose; the locals are chained from parent to child into
 * world matrices; each world matrix times the inverse of its rest matrix gives the skin matrix
 * that carries a vertex from rest to pose. A vertex then takes a weighted blend of up to four of
 * these. No state is kept between calls: results go back through return values and the caller's
 * buffers. NaN weights, zero quaternions and out-of-range bone indices are dropped or replaced by
 * a neutral value.
 */
#include "model/pose.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool finite(float v) { return std::isfinite(v); }

// Scales q to unit length in place. A quaternion without a usable direction becomes the identity
// (0, 0, 0, 1), so callers can always build a rotation from the result.
void normaliseQuaternion(float q[4])
{
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // The negated comparison also catches NaN. The finite test catches squares that overflow: a
    // component of 1e20 squares to infinity in float, and dividing by that would leave a zero
    // quaternion.
    if (!(length > 1e-20f) || !finite(length)) {
        q[0] = q[1] = q[2] = 0;
        q[3] = 1;
        return;
    }
    for (int i = 0; i < 4; ++i)
        q[i] /= length;
}

// Expects unit quaternions, since the dot product is taken as the cosine of the angle between
// them. Halfway from (0, 0, 0, 1) to (0, 0, 0.7071, 0.7071) the angle is 45 degrees and both
// weights are 0.3827 / 0.7071 = 0.5412, which gives (0, 0, 0.3827, 0.9239): half of the quarter
// turn about z.
void slerp(const float a[4], const float b[4], float t, float out[4])
{
    float other[4] = {b[0], b[1], b[2], b[3]};
    float cosine = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // The shorter way round: q and -q are the same rotation.
    if (cosine < 0) {
        cosine = -cosine;
        // Negating b goes together with the sign change of the cosine; one without the other would
        // blend along the wrong arc.
        for (float& c : other)
            c = -c;
    }
    float wa = 1 - t, wb = t;
    // Close rotations lerp: the sine below would lose its precision.
    if (cosine < 0.9995f) {
        const float angle = std::acos(std::min(cosine, 1.0f));
        const float sine = std::sin(angle);
        wa = std::sin((1 - t) * angle) / sine;
        wb = std::sin(t * angle) / sine;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = wa * a[i] + wb * other[i];
    // The plain lerp weights cut across the arc and leave the result slightly short, so unit
    // length is restored here for both branches.
    normaliseQuaternion(out);
}

Vec3 lerp(Vec3 a, Vec3 b, float t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// Used where one key alone decides the pose. The key's rotation is not assumed to be of unit
// length.
void fromKey(const BoneKey& key, BoneLocal& out)
{
    out.translation = key.translation;
    out.scale = key.scale;
    std::copy(key.rotation, key.rotation + 4, out.rotation);
    normaliseQuaternion(out.rotation);
}

} // namespace

Mat4 identityMatrix()
{
    return Mat4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

// Matrices are column-major, element (row, column) at m[column * 4 + row], and vectors are
// columns: the product applies b first, then a. The sum goes into a separate r, so the result may
// be assigned back to either argument.
Mat4 multiply(const Mat4& a, const Mat4& b)
{
    Mat4 r;
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.m[k * 4 + row] * b.m[column * 4 + k];
            r.m[column * 4 + row] = sum;
        }
    return r;
}

// Scale acts first, then rotation, then translation, because each rotation column is multiplied by
// its own axis's scale and the translation is left unscaled. With rotation (0, 0, 0.7071, 0.7071)
// and scale 1 the first column comes out as (0, 1, 0): x turns onto y.
Mat4 composeMatrix(Vec3 translation, const float rotation[4], Vec3 scale)
{
    float q[4] = {rotation[0], rotation[1], rotation[2], rotation[3]};
    normaliseQuaternion(q);
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    Mat4 r;
    r.m[0] = (1 - 2 * (y * y + z * z)) * scale.x;
    r.m[1] = (2 * (x * y + z * w)) * scale.x;
    r.m[2] = (2 * (x * z - y * w)) * scale.x;
    r.m[3] = 0;
    r.m[4] = (2 * (x * y - z * w)) * scale.y;
    r.m[5] = (1 - 2 * (x * x + z * z)) * scale.y;
    r.m[6] = (2 * (y * z + x * w)) * scale.y;
    r.m[7] = 0;
    r.m[8] = (2 * (x * z + y * w)) * scale.z;
    r.m[9] = (2 * (y * z - x * w)) * scale.z;
    r.m[10] = (1 - 2 * (x * x + y * y)) * scale.z;
    r.m[11] = 0;
    r.m[12] = translation.x;
    r.m[13] = translation.y;
    r.m[14] = translation.z;
    r.m[15] = 1;
    return r;
}

// Gives the identity for a matrix that cannot be inverted, so a bone scaled to nothing yields
// finite numbers further on.
Mat4 inverseMatrix(const Mat4& a)
{
    // Cofactors of the whole 4x4, in double: bone chains multiply up small errors.
    const float* m = a.m;
    // Each cofactor is written straight to its transposed place, so that only the division by the
    // determinant remains. The first factor of every product is widened to double, which makes the
    // whole product double.
    double inv[16];
    inv[0] = double(m[5]) * m[10] * m[15] - double(m[5]) * m[11] * m[14] - double(m[9]) * m[6] * m[15] +
             double(m[9]) * m[7] * m[14] + double(m[13]) * m[6] * m[11] - double(m[13]) * m[7] * m[10];
    inv[4] = -double(m[4]) * m[10] * m[15] + double(m[4]) * m[11] * m[14] + double(m[8]) * m[6] * m[15] -
             double(m[8]) * m[7] * m[14] - double(m[12]) * m[6] * m[11] + double(m[12]) * m[7] * m[10];
    inv[8] = double(m[4]) * m[9] * m[15] - double(m[4]) * m[11] * m[13] - double(m[8]) * m[5] * m[15] +
             double(m[8]) * m[7] * m[13] + double(m[12]) * m[5] * m[11] - double(m[12]) * m[7] * m[9];
    inv[12] = -double(m[4]) * m[9] * m[14] + double(m[4]) * m[10] * m[13] + double(m[8]) * m[5] * m[14] -
              double(m[8]) * m[6] * m[13] - double(m[12]) * m[5] * m[10] + double(m[12]) * m[6] * m[9];
    inv[1] = -double(m[1]) * m[10] * m[15] + double(m[1]) * m[11] * m[14] + double(m[9]) * m[2] * m[15] -
             double(m[9]) * m[3] * m[14] - double(m[13]) * m[2] * m[11] + double(m[13]) * m[3] * m[10];
    inv[5] = double(m[0]) * m[10] * m[15] - double(m[0]) * m[11] * m[14] - double(m[8]) * m[2] * m[15] +
             double(m[8]) * m[3] * m[14] + double(m[12]) * m[2] * m[11] - double(m[12]) * m[3] * m[10];
    inv[9] = -double(m[0]) * m[9] * m[15] + double(m[0]) * m[11] * m[13] + double(m[8]) * m[1] * m[15] -
             double(m[8]) * m[3] * m[13] - double(m[12]) * m[1] * m[11] + double(m[12]) * m[3] * m[9];
    inv[13] = double(m[0]) * m[9] * m[14] - double(m[0]) * m[10] * m[13] - double(m[8]) * m[1] * m[14] +
              double(m[8]) * m[2] * m[13] + double(m[12]) * m[1] * m[10] - double(m[12]) * m[2] * m[9];
    inv[2] = double(m[1]) * m[6] * m[15] - double(m[1]) * m[7] * m[14] - double(m[5]) * m[2] * m[15] +
             double(m[5]) * m[3] * m[14] + double(m[13]) * m[2] * m[7] - double(m[13]) * m[3] * m[6];
    inv[6] = -double(m[0]) * m[6] * m[15] + double(m[0]) * m[7] * m[14] + double(m[4]) * m[2] * m[15] -
             double(m[4]) * m[3] * m[14] - double(m[12]) * m[2] * m[7] + double(m[12]) * m[3] * m[6];
    inv[10] = double(m[0]) * m[5] * m[15] - double(m[0]) * m[7] * m[13] - double(m[4]) * m[1] * m[15] +
              double(m[4]) * m[3] * m[13] + double(m[12]) * m[1] * m[7] - double(m[12]) * m[3] * m[5];
    inv[14] = -double(m[0]) * m[5] * m[14] + double(m[0]) * m[6] * m[13] + double(m[4]) * m[1] * m[14] -
              double(m[4]) * m[2] * m[13] - double(m[12]) * m[1] * m[6] + double(m[12]) * m[2] * m[5];
    inv[3] = -double(m[1]) * m[6] * m[11] + double(m[1]) * m[7] * m[10] + double(m[5]) * m[2] * m[11] -
             double(m[5]) * m[3] * m[10] - double(m[9]) * m[2] * m[7] + double(m[9]) * m[3] * m[6];
    inv[7] = double(m[0]) * m[6] * m[11] - double(m[0]) * m[7] * m[10] - double(m[4]) * m[2] * m[11] +
             double(m[4]) * m[3] * m[10] + double(m[8]) * m[2] * m[7] - double(m[8]) * m[3] * m[6];
    inv[11] = -double(m[0]) * m[5] * m[11] + double(m[0]) * m[7] * m[9] + double(m[4]) * m[1] * m[11] -
              double(m[4]) * m[3] * m[9] - double(m[8]) * m[1] * m[7] + double(m[8]) * m[3] * m[5];
    inv[15] = double(m[0]) * m[5] * m[10] - double(m[0]) * m[6] * m[9] - double(m[4]) * m[1] * m[10] +
              double(m[4]) * m[2] * m[9] + double(m[8]) * m[1] * m[6] - double(m[8]) * m[2] * m[5];
    // Expansion that reuses four cofactors already computed.
    const double determinant = double(m[0]) * inv[0] + double(m[1]) * inv[4] + double(m[2]) * inv[8] +
                               double(m[3]) * inv[12];
    // The determinant shrinks with the cube of a uniform scale: 1e-9 gives about 1e-27 and is
    // still inverted, while 1e-11 gives about 1e-33 and counts as singular. The negated test takes
    // NaN the same way.
    if (!(std::fabs(determinant) > 1e-30) || !std::isfinite(determinant))
        return identityMatrix();
    Mat4 r;
    for (int i = 0; i < 16; ++i)
        r.m[i] = float(inv[i] / determinant);
    return r;
}

// A parent counts only when it comes before its child in the array; otherwise the bone is treated
// as a root (-1). Bone 3 naming 3, 5 or -2 as its parent becomes a root. This rules out cycles and
// lets worldMatrices finish in one forward pass.
int32_t boneParent(const std::vector<Bone>& bones, size_t index)
{
    const int32_t parent = bones[index].parent;
    return parent >= 0 && size_t(parent) < index ? parent : -1;
}

void restLocals(const std::vector<Bone>& bones, std::vector<BoneLocal>& locals)
{
    // assign resets entries left from an earlier use of the vector. Scale is not set below, so it
    // keeps the default of BoneLocal.
    locals.assign(bones.size(), BoneLocal{});
    for (size_t i = 0; i < bones.size(); ++i) {
        locals[i].translation = bones[i].restPosition;
        std::copy(bones[i].restRotation, bones[i].restRotation + 4, locals[i].rotation);
        normaliseQuaternion(locals[i].rotation);
    }
}

// Expresses each bone in model space as its parent's world matrix times its own local one.
void worldMatrices(const std::vector<Bone>& bones, const std::vector<BoneLocal>& locals, std::vector<Mat4>& world)
{
    world.resize(bones.size());
    // Ascending order is required: boneParent returns only smaller indices, so the parent's world
    // matrix is already final when its child reads it.
    for (size_t i = 0; i < bones.size(); ++i) {
        // Bones beyond the end of locals use a default transform. The conditional yields a
        // temporary, which the const reference keeps alive until the end of the iteration.
        const BoneLocal& l = i < locals.size() ? locals[i] : BoneLocal{};
        const Mat4 local = composeMatrix(l.translation, l.rotation, l.scale);
        const int32_t parent = boneParent(bones, i);
        world[i] = parent < 0 ? local : multiply(world[size_t(parent)], local);
    }
}

void restMatrices(const std::vector<Bone>& bones, std::vector<Mat4>& world)
{
    std::vector<BoneLocal> locals;
    restLocals(bones, locals);
    worldMatrices(bones, locals, world);
}

// The inverse of a bone's rest matrix takes a model-space vertex into that bone's own space. It
// depends on the rest pose alone, not on a motion or a frame.
void inverseBindMatrices(const std::vector<Bone>& bones, std::vector<Mat4>& inverseBind)
{
    std::vector<Mat4> world;
    restMatrices(bones, world);
    inverseBind.resize(world.size());
    for (size_t i = 0; i < world.size(); ++i)
        inverseBind[i] = inverseMatrix(world[i]);
}

// Holds the first key before the track starts and the last key after it ends; in between it blends
// the two neighbouring keys. Returns false, with out untouched, only for a track without keys. A
// non-finite frame reads the first key.
bool sampleTrack(const BoneTrack& track, float frame, BoneLocal& out)
{
    const std::vector<BoneKey>& keys = track.keys;
    if (keys.empty())
        return false;
    if (!finite(frame) || frame <= keys.front().frame) {
        fromKey(keys.front(), out);
        return true;
    }
    if (frame >= keys.back().frame) {
        fromKey(keys.back(), out);
        return true;
    }
    // The first key after the frame; the readers keep keys ascending.
    const auto after = std::upper_bound(keys.begin(), keys.end(), frame,
                                        [](float f, const BoneKey& key) { return f < key.frame; });
    // The two early returns leave a frame strictly between the first and last key, so the search
    // finds neither the beginning nor the end and both neighbours exist.
    const BoneKey& b = *after;
    const BoneKey& a = *(after - 1);
    const float span = b.frame - a.frame;
    // Keys at 10 and 20 sampled at 12.5 give t = 0.25. Where two inner keys share a frame, the
    // search passes both, so from that frame on the later one is the starting key.
    const float t = span > 0 ? (frame - a.frame) / span : 0;
    out.translation = lerp(a.translation, b.translation, t);
    out.scale = lerp(a.scale, b.scale, t);
    float qa[4] = {a.rotation[0], a.rotation[1], a.rotation[2], a.rotation[3]};
    float qb[4] = {b.rotation[0], b.rotation[1], b.rotation[2], b.rotation[3]};
    // slerp reads the dot product as a cosine, so both ends must be unit length before the call.
    normaliseQuaternion(qa);
    normaliseQuaternion(qb);
    slerp(qa, qb, t, out.rotation);
    return true;
}

// Starts from the rest pose so that bones without a usable track keep it. A motion index out of
// range gives the rest pose itself.
void motionLocals(const ModelDetail& detail, int motion, float frame, std::vector<BoneLocal>& locals)
{
    restLocals(detail.bones, locals);
    if (motion < 0 || size_t(motion) >= detail.motions.size())
        return;
    for (const BoneTrack& track : detail.motions[size_t(motion)].tracks) {
        if (track.bone < 0 || size_t(track.bone) >= locals.size())
            continue;
        // A sampled track replaces the bone's whole local transform, translation and scale
        // included, not just its rotation. If two tracks name the same bone, the later one wins.
        BoneLocal sampled;
        if (sampleTrack(track, frame, sampled))
            locals[size_t(track.bone)] = sampled;
    }
}

// The inverse bind matrix acts first, taking the vertex from rest model space into bone space, and
// the posed world matrix takes it back out. In the rest pose the two cancel to the identity, up to
// rounding.
void skinMatrices(const std::vector<Mat4>& world, const std::vector<Mat4>& inverseBind, std::vector<Mat4>& skin)
{
    const size_t count = std::min(world.size(), inverseBind.size());
    skin.resize(count);
    for (size_t i = 0; i < count; ++i)
        skin[i] = multiply(world[i], inverseBind[i]);
}

void poseSkinMatrices(const ModelDetail& detail, int motion, float frame, std::vector<Mat4>& skin)
{
    // A negative motion means no motion: exact identities leave the vertices without the rounding
    // of a matrix and its inverse. An index past the last motion takes the long way through
    // motionLocals and arrives at the rest pose.
    if (motion < 0) {
        skin.assign(detail.bones.size(), identityMatrix());
        return;
    }
    std::vector<BoneLocal> locals;
    std::vector<Mat4> world, inverseBind;
    motionLocals(detail, motion, frame, locals);
    worldMatrices(detail.bones, locals, world);
    inverseBindMatrices(detail.bones, inverseBind);
    skinMatrices(world, inverseBind, skin);
}

void skinVertices(const MeshVertex* vertices, const Vec3* normals, const VertexWeights* weights, uint32_t count,
                  const std::vector<Mat4>& skin, MeshVertex* outVertices, Vec3* outNormals)
{
    const size_t boneCount = skin.size();
    const Mat4* matrices = skin.data();
    for (uint32_t v = 0; v < count; ++v) {
        const VertexWeights& w = weights[v];
        // The weights that count, normalised first so the blend needs no second pass.
        float use[4];
        float total = 0;
        for (int k = 0; k < 4; ++k) {
            // The upper limit rejects infinity. Weights 2, 1, NaN and 1, the last on a bone that
            // does not exist, leave a total of 3 and shares of 0.667 and 0.333.
            const float weight = w.weights[k];
            // Negated test: NaN counts as nothing too.
            const bool counts = weight > 0 && weight <= 3.4e38f && w.bones[k] < boneCount;
            use[k] = counts ? weight : 0.0f;
            total += use[k];
        }
        const MeshVertex& in = vertices[v];
        MeshVertex& out = outVertices[v];
        out.u = in.u;
        out.v = in.v;
        // A vertex with no usable influence stays at its input position, as does one whose weights
        // add up to infinity; an empty skin therefore copies the mesh.
        if (!(total > 0) || !(total <= 3.4e38f)) {
            out.x = in.x;
            out.y = in.y;
            out.z = in.z;
            if (outNormals)
                outNormals[v] = normals ? normals[v] : Vec3{0, 0, 0};
            continue;
        }
        const float scale = 1.0f / total;
#if defined(__SSE2__)
        // Four matrix columns blended four lanes at a time: a third of the scalar work.
        __m128 c0 = _mm_setzero_ps(), c1 = c0, c2 = c0, c3 = c0;
        for (int k = 0; k < 4; ++k) {
            // More than a shortcut: a rejected influence may carry a bone index past the end of
            // skin, and this skip keeps it from being used below.
            if (use[k] == 0)
                continue;
            const __m128 weight = _mm_set1_ps(use[k] * scale);
            const float* m = matrices[w.bones[k]].m;
            c0 = _mm_add_ps(c0, _mm_mul_ps(weight, _mm_loadu_ps(m)));
            c1 = _mm_add_ps(c1, _mm_mul_ps(weight, _mm_loadu_ps(m + 4)));
            c2 = _mm_add_ps(c2, _mm_mul_ps(weight, _mm_loadu_ps(m + 8)));
            c3 = _mm_add_ps(c3, _mm_mul_ps(weight, _mm_loadu_ps(m + 12)));
        }
        // c3 is the blended translation and is added unmultiplied, as a point has w = 1. The
        // fourth lane is computed but not read.
        const __m128 position = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(in.x)), _mm_mul_ps(c1, _mm_set1_ps(in.y))),
            _mm_add_ps(_mm_mul_ps(c2, _mm_set1_ps(in.z)), c3));
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, position);
        out.x = lanes[0];
        out.y = lanes[1];
        out.z = lanes[2];
        if (!outNormals)
            continue;
        if (!normals) {
            outNormals[v] = Vec3{0, 0, 0};
            continue;
        }
        const Vec3 n = normals[v];
        // Normals are directions, so the translation column stays out. The length is put right
        // after the branches join, which removes any uniform scale.
        const __m128 turned = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(n.x)), _mm_mul_ps(c1, _mm_set1_ps(n.y))),
                                         _mm_mul_ps(c2, _mm_set1_ps(n.z)));
        _mm_store_ps(lanes, turned);
        const float rx = lanes[0], ry = lanes[1], rz = lanes[2];
#else
        float a0 = 0, a1 = 0, a2 = 0, a4 = 0, a5 = 0, a6 = 0, a8 = 0, a9 = 0, a10 = 0, a12 = 0, a13 = 0, a14 = 0;
        for (int k = 0; k < 4; ++k) {
            if (use[k] == 0)
                continue;
            const float weight = use[k] * scale;
            const float* m = matrices[w.bones[k]].m;
            a0 += weight * m[0];
            a1 += weight * m[1];
            a2 += weight * m[2];
            a4 += weight * m[4];
            a5 += weight * m[5];
            a6 += weight * m[6];
            a8 += weight * m[8];
            a9 += weight * m[9];
            a10 += weight * m[10];
            a12 += weight * m[12];
            a13 += weight * m[13];
            a14 += weight * m[14];
        }
        out.x = a0 * in.x + a4 * in.y + a8 * in.z + a12;
        out.y = a1 * in.x + a5 * in.y + a9 * in.z + a13;
        out.z = a2 * in.x + a6 * in.y + a10 * in.z + a14;
        if (!outNormals)
            continue;
        if (!normals) {
            outNormals[v] = Vec3{0, 0, 0};
            continue;
        }
        const Vec3 n = normals[v];
        const float rx = a0 * n.x + a4 * n.y + a8 * n.z;
        const float ry = a1 * n.x + a5 * n.y + a9 * n.z;
        const float rz = a2 * n.x + a6 * n.y + a10 * n.z;
#endif
        const float squared = rx * rx + ry * ry + rz * rz;
        // A normal that collapses to zero stays zero instead of becoming NaN through a division by
        // zero.
        const float inverse = squared > 0 ? 1.0f / std::sqrt(squared) : 0.0f;
        outNormals[v] = Vec3{rx * inverse, ry * inverse, rz * inverse};
    }
}

// The weights must cover every vertex, because skinVertices reads one record per vertex without
// checking. A mesh without vertices is never skinned.
bool meshSkinned(const Mesh& mesh, const MeshDetail* meshDetail)
{
    return mesh.vertexCount != 0 && meshDetail && meshDetail->weights.size() >= mesh.vertexCount;
}

// Skips a vertex entirely if any coordinate is not finite. On false, low and high keep their
// former values.
bool finiteBounds(const MeshVertex* vertices, uint32_t count, Vec3& low, Vec3& high)
{
    Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    for (uint32_t v = 0; v < count; ++v) {
        const MeshVertex& p = vertices[v];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            continue;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    // Testing x is enough: an accepted vertex updates all three axes together, so lo.x is still
    // +infinity only if none was accepted.
    if (!(lo.x <= hi.x))
        return false;
    low = lo;
    high = hi;
    return true;
}

// Unskinned meshes are copied unchanged, so callers can use the output buffers either way. On that
// path outNormals is written only if the mesh has normals, whereas the skinned path fills in
// zeros.
void skinMesh(const Mesh& mesh, const MeshDetail* meshDetail, const std::vector<Mat4>& skin,
              MeshVertex* outVertices, Vec3* outNormals)
{
    const uint32_t count = mesh.vertexCount;
    if (!meshSkinned(mesh, meshDetail)) {
        std::copy(mesh.vertices, mesh.vertices + count, outVertices);
        if (outNormals && mesh.normals)
            std::copy(mesh.normals, mesh.normals + count, outNormals);
        return;
    }
    skinVertices(mesh.vertices, mesh.normals, meshDetail->weights.data(), count, skin, outVertices, outNormals);
}

// A looser test than meshSkinned: one mesh with any weights is enough, whatever their number.
bool hasSkin(const ModelDetail& detail)
{
    if (detail.bones.empty())
        return false;
    for (const MeshDetail& mesh : detail.meshes)
        if (!mesh.weights.empty())
            return true;
    return false;
}

// Prefers the range the motion declares and falls back on its keys where that is unusable: not
// finite, reversed, or a single frame although the keys span more. A declared 0..0 with keys from
// 0 to 40 gives 0..40. Reading just the first and last key of a track relies on ascending keys.
void motionRange(const Motion& motion, float& start, float& end)
{
    float keyStart = INFINITY, keyEnd = -INFINITY;
    for (const BoneTrack& track : motion.tracks)
        if (!track.keys.empty()) {
            keyStart = std::min(keyStart, track.keys.front().frame);
            keyEnd = std::max(keyEnd, track.keys.back().frame);
        }
    start = motion.frameStart;
    end = motion.frameEnd;
    if (!finite(start) || !finite(end) || end < start || (start == end && keyEnd > keyStart)) {
        // Without any keys the limits are still infinite, and the range becomes 0..0.
        start = finite(keyStart) ? keyStart : 0;
        end = finite(keyEnd) ? keyEnd : start;
    }
}

// Falls back to 30 frames a second when the rate is not a positive finite number. The start is
// then moved back to the earliest finite key, while the end stays: a declared 10..50 with keys at
// 0 and 60 gives 0..50.
void motionTiming(const Motion& motion, double& fps, float& start, float& end)
{
    fps = std::isfinite(motion.fps) && motion.fps > 0 ? double(motion.fps) : 30.0;
    motionRange(motion, start, end);
    for (const BoneTrack& track : motion.tracks)
        for (const BoneKey& key : track.keys)
            if (std::isfinite(key.frame))
                start = std::min(start, key.frame);
}

// Reduces a vertex's influences to distinct bones, heaviest first, with weights that sum to 1, and
// returns how many there are. Bones 3, 5, 3 with weights 0.2, 0.5, 0.2 give bone 5 at 0.556 and
// bone 3 at 0.444, count 2. Unused slots hold bone 0 with weight 0; a count of 0 means that
// nothing usable was found.
int normalisedInfluences(const VertexWeights& source, uint32_t boneCount, uint16_t bones[4], float weights[4])
{
    uint16_t bone[4] = {0, 0, 0, 0};
    double weight[4] = {0, 0, 0, 0};
    int count = 0;
    double total = 0;
    for (int k = 0; k < 4; ++k) {
        const float w = source.weights[k];
        if (!(w > 0) || !std::isfinite(w) || source.bones[k] >= boneCount)
            continue;
        // Look for the bone among those already taken, so that a repeated bone adds to its first
        // entry instead of filling another slot.
        int at = 0;
        while (at < count && bone[at] != source.bones[k])
            ++at;
        if (at == count)
            bone[count++] = source.bones[k];
        weight[at] += w;
        total += w;
    }
    for (int k = 0; k < 4; ++k) {
        bones[k] = 0;
        weights[k] = 0;
    }
    if (count == 0 || !(total > 0) || !std::isfinite(total))
        return 0;
    // Insertion sort of at most four entries, descending. The strict comparison keeps equal
    // weights in their source order.
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && weight[j] > weight[j - 1]; --j) {
            std::swap(weight[j], weight[j - 1]);
            std::swap(bone[j], bone[j - 1]);
        }
    float rest = 0;
    for (int k = 1; k < count; ++k) {
        weights[k] = float(weight[k] / total);
        rest += weights[k];
    }
    // The heaviest influence takes what the others leave, so the rounding of the divisions lands
    // where it matters least.
    weights[0] = 1.0f - rest;
    for (int k = 0; k < count; ++k)
        bones[k] = bone[k];
    return count;
}
