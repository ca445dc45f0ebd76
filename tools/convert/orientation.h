// The one mapping from the viewer's model space to the files trelvik-convert writes.
//
// The viewer looks at a Model with -y up on the screen, +x to the right and +z into the
// screen, and lights triangles wound clockwise on the screen as their front. The outputs are
// right-handed with +y up and counter-clockwise fronts (glTF's convention, which OBJ, PLY,
// STL, COLLADA and FBX readers share). Turning the model half a turn about x, (x, y, z) to
// (x, -y, -z), puts the viewer's up on +y and its camera on the +z side, which is where a
// glTF viewer's default camera stands: a rotation, so nothing is mirrored. The winding
// convention differs, so every triangle (a, b, c) goes out as (a, c, b); its front side and
// its normal stay where they were in the viewer's picture.
#pragma once
#include <cmath>

#include "model/model.h"

inline Vec3 toOutputSpace(const Vec3& v) { return Vec3{v.x, -v.y, -v.z}; }
inline Vec3 toOutputSpace(const MeshVertex& v) { return Vec3{v.x, -v.y, -v.z}; }

// The corner order of one triangle in the output: 0, 2, 1.
constexpr unsigned outputCorner[3] = {0, 2, 1};

// A unit normal the output can carry: the stored one when it is usable, else straight up.
// Readers may store zero or not-finite normals (a zero-area triangle's face normal), which
// glTF forbids and other readers turn into black or missing shading.
inline Vec3 outputNormal(const Vec3& stored)
{
    const Vec3 n = toOutputSpace(stored);
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!std::isfinite(length) || length < 1e-12f)
        return Vec3{0, 1, 0};
    return Vec3{n.x / length, n.y / length, n.z / length};
}

// Texture coordinates as the Model keeps them (row 0 of the image at v = 0, as in glTF);
// a coordinate that is not a finite number becomes 0.
inline float outputTexCoord(float value) { return std::isfinite(value) ? value : 0.0f; }

// Bones and keys: the half turn about x is its own inverse, so a transform M in the viewer's
// space is R M R in the output's. Translations map as positions do; a rotation's quaternion
// keeps x and w and negates y and z; a column-major matrix has entry (row, column) times
// sign[row] * sign[column].
inline Vec3 outputBoneTranslation(Vec3 t)
{
    auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    return toOutputSpace(Vec3{finite(t.x), finite(t.y), finite(t.z)});
}

// Unit again in double; anything that cannot be made unit is no rotation.
inline void outputBoneRotation(const float q[4], double out[4])
{
    const double r[4] = {double(q[0]), -double(q[1]), -double(q[2]), double(q[3])};
    const double length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    if (!std::isfinite(length) || length < 1e-12) {
        out[0] = out[1] = out[2] = 0;
        out[3] = 1;
        return;
    }
    for (int k = 0; k < 4; ++k)
        out[k] = r[k] / length;
}

// An affine matrix in the output's space, its last row exactly 0 0 0 1 and no entry that is
// not a number.
inline void outputBoneMatrix(const float m[16], float out[16])
{
    static const float sign[4] = {1, -1, -1, 1};
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            const float value = row == 3 ? (column == 3 ? 1.0f : 0.0f) : m[column * 4 + row] * sign[row] * sign[column];
            out[column * 4 + row] = std::isfinite(value) ? value : (row == column ? 1.0f : 0.0f);
        }
}
