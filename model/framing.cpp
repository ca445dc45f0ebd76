#include "model/framing.h"

#include <algorithm>
#include <cmath>

namespace {

struct Mat3 {
    double m[3][3];
};

Mat3 multiply(const Mat3& a, const Mat3& b)
{
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// glRotatef's matrix for a rotation of `degrees` about a unit axis.
Mat3 rotation(double degrees, int axis)
{
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    Mat3 r{};
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    r.m[axis][axis] = 1;
    r.m[u][u] = c;
    r.m[v][v] = c;
    r.m[u][v] = -s;
    r.m[v][u] = s;
    return r;
}

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The viewer's eye moves along (0, 1, 2) towards the look-at point as zoom grows (frame.cpp's
// gluLookAt), so this is the direction it looks in whatever the zoom.
const double root5 = std::sqrt(5.0);
const double forward[3] = {0, 1 / root5, 2 / root5};

// As --rot turns: the start view, an eighth turn either way and a quarter turn about the
// vertical axis, and a look from above (the camera already looks down 26.6 degrees; 60 more
// is nearly straight down).
const Vec3 candidateTurns[] = {{0, 0, 0}, {0, 90, 0}, {0, 45, 0}, {0, -45, 0}, {60, 0, 0}};
// A three-quarter view of a cube is 1.4 times the start view's; a rod 50 times longer than
// thick, seen end on, is turned side on at 2.9.
constexpr double startViewMargin = 1.5;

// The frame turns by rotX about x, then rotY about y, then rotZ about z.
Mat3 frameTurn(float rotX, float rotY, float rotZ)
{
    return multiply(multiply(rotation(rotX, 0), rotation(rotY, 1)), rotation(rotZ, 2));
}

} // namespace

bool modelBounds(const Model& model, Vec3& low, Vec3& high)
{
    bool any = false;
    for (uint32_t i = 0; i < model.meshCount; ++i) {
        const Mesh& mesh = model.meshes[i];
        for (uint32_t k = 0; k < mesh.vertexCount; ++k) {
            const MeshVertex& v = mesh.vertices[k];
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                continue;
            if (!any) {
                low = high = {v.x, v.y, v.z};
                any = true;
                continue;
            }
            low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
            high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
        }
    }
    return any;
}

Framing frameBox(Vec3 low, Vec3 high, float rotX, float rotY, float rotZ, float fovY, float fill, double aspect)
{
    const double centre[3] = {(double(low.x) + high.x) * 0.5, (double(low.y) + high.y) * 0.5,
                              (double(low.z) + high.z) * 0.5};
    const double extent[3] = {double(high.x) - low.x, double(high.y) - low.y, double(high.z) - low.z};
    double size = std::sqrt(dot(extent, extent));
    if (!(size > 0))
        size = 1.0;
    if (!(aspect > 0))
        aspect = 1.0;

    // All after moving the model by the translation, so a corner p lands at R (p - centre).
    const Mat3 turn = frameTurn(rotX, rotY, rotZ);

    // gluLookAt's basis for the eye's line, with up (0, -1, 0).
    const double side[3] = {1, 0, 0};
    const double up[3] = {0, -2 / root5, 1 / root5};

    double corners[8][3]; // side, up, depth beyond the look-at point
    for (int corner = 0; corner < 8; ++corner) {
        const double p[3] = {(corner & 1 ? double(high.x) : double(low.x)) - centre[0],
                             (corner & 2 ? double(high.y) : double(low.y)) - centre[1],
                             (corner & 4 ? double(high.z) : double(low.z)) - centre[2]};
        double q[3];
        for (int i = 0; i < 3; ++i)
            q[i] = turn.m[i][0] * p[0] + turn.m[i][1] * p[1] + turn.m[i][2] * p[2];
        corners[corner][0] = dot(q, side);
        corners[corner][1] = dot(q, up);
        corners[corner][2] = dot(q, forward);
    }

    const double halfView = std::tan(double(fovY) * 0.5 * M_PI / 180.0);
    double distance = 0, nearest = 1e300, farthest = -1e300;
    for (const double* c : corners) {
        distance = std::max(distance, std::max(std::fabs(c[0]), std::fabs(c[1])) / halfView - c[2]);
        // Every corner stays in front of the eye by a little of the model's size.
        distance = std::max(distance, -c[2] + size * 0.05);
        nearest = std::min(nearest, c[2]);
        farthest = std::max(farthest, c[2]);
    }

    // Where the corners land, as tangents of the angle off the viewing axis.
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (const double* c : corners) {
        const double x = c[0] / (distance + c[2]), y = c[1] / (distance + c[2]);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    const double share = double(std::clamp(fill, 0.05f, 1.0f));
    double halfHeight = std::max((maxY - minY) * 0.5, (maxX - minX) * 0.5 / aspect) / share;
    if (!(halfHeight > 0))
        halfHeight = halfView;
    const double halfWidth = halfHeight * aspect;
    const double middleX = (minX + maxX) * 0.5, middleY = (minY + maxY) * 0.5;

    Framing framing;
    framing.zoom = float(5.0 - distance / root5);
    framing.tranX = float(-centre[0]);
    framing.tranY = float(-centre[1]);
    framing.tranZ = float(-centre[2]);
    framing.nearPlane = std::max((distance + nearest) * 0.5, size * 1e-4);
    framing.farPlane = (distance + farthest) * 1.5 + size * 0.01;
    framing.left = (middleX - halfWidth) * framing.nearPlane;
    framing.right = (middleX + halfWidth) * framing.nearPlane;
    framing.bottom = (middleY - halfHeight) * framing.nearPlane;
    framing.top = (middleY + halfHeight) * framing.nearPlane;
    return framing;
}

double projectedArea(const Model& model, float rotX, float rotY, float rotZ)
{
    // A face normal n shows as (R n) . forward = n . (R^T forward): turn the direction back
    // instead of every triangle.
    const Mat3 turn = frameTurn(rotX, rotY, rotZ);
    double towards[3];
    for (int i = 0; i < 3; ++i)
        towards[i] = turn.m[0][i] * forward[0] + turn.m[1][i] * forward[1] + turn.m[2][i] * forward[2];
    double twiceArea = 0;
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        const Mesh& mesh = model.meshes[m];
        for (uint32_t k = 0; k + 2 < mesh.indexCount; k += 3) {
            const uint16_t* t = mesh.indices + k;
            if (t[0] >= mesh.vertexCount || t[1] >= mesh.vertexCount || t[2] >= mesh.vertexCount)
                continue;
            const MeshVertex &a = mesh.vertices[t[0]], &b = mesh.vertices[t[1]], &c = mesh.vertices[t[2]];
            const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
            const double v[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
            const double normal[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            const double shown = std::fabs(dot(normal, towards));
            if (std::isfinite(shown))
                twiceArea += shown;
        }
    }
    return twiceArea * 0.5;
}

Vec3 largestViewTurn(const Model& model)
{
    const Vec3& start = candidateTurns[0];
    const double startArea = projectedArea(model, start.x, start.y, start.z);
    Vec3 best = start;
    double bestArea = startArea;
    for (const Vec3& turn : candidateTurns) {
        const double area = projectedArea(model, turn.x, turn.y, turn.z);
        if (area > bestArea) {
            best = turn;
            bestArea = area;
        }
    }
    if (!(bestArea > startArea * startViewMargin))
        return start;
    return best;
}
