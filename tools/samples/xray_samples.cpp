// X-Ray samples: a small hut as a 44-byte-header OGF (walls and roof as two child visuals with
// their own materials) and a crate as an object file (one mesh, two surface groups).
// Triangles wind counter-clockwise seen from outside in file space; the readers' y mirror
// turns that into the viewer's clockwise front faces.
#include "tools/samples/samples.h"
#include "tools/samples/xray_files.h"

using namespace xray;

namespace {

Float3 sub(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Float3 cross(Float3 a, Float3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Float3 unit(Float3 a)
{
    const float s = 1.0f / std::sqrt(dot(a, a));
    return {a.x * s, a.y * s, a.z * s};
}

// A flat polygon (3 or 4 corners, in order around it), turned to face away from `inside`.
struct Shape {
    std::vector<OgfVertex> vertices;
    std::vector<uint16_t> indices;

    void polygon(std::vector<Float3> corners, Float3 inside)
    {
        Float3 n = unit(cross(sub(corners[1], corners[0]), sub(corners[2], corners[0])));
        if (dot(n, sub(corners[0], inside)) < 0) {
            std::reverse(corners.begin() + 1, corners.end());
            n = Float3{-n.x, -n.y, -n.z};
        }
        const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        const uint16_t base = uint16_t(vertices.size());
        for (size_t i = 0; i < corners.size(); ++i)
            vertices.push_back(OgfVertex{corners[i], n, uv[i][0], uv[i][1]});
        for (size_t k = 1; k + 1 < corners.size(); ++k)
            indices.insert(indices.end(), {base, uint16_t(base + k), uint16_t(base + k + 1)});
    }
};

// The eight corners of an axis-aligned box, bit 0 = x, bit 1 = y, bit 2 = z.
Float3 boxCorner(Float3 lo, Float3 hi, int bits)
{
    return {bits & 1 ? hi.x : lo.x, bits & 2 ? hi.y : lo.y, bits & 4 ? hi.z : lo.z};
}

// The box's six faces as corner numbers, in order around each face.
const int boxFaces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};

std::vector<uint8_t> hut()
{
    const Float3 lo{-1, 0, -1}, hi{1, 1.5f, 1}, centre{0, 0.75f, 0};
    Shape walls;
    for (const auto& face : boxFaces) {
        std::vector<Float3> corners;
        for (int c : face)
            corners.push_back(boxCorner(lo, hi, c));
        walls.polygon(corners, centre);
    }
    Shape roof;
    const Float3 apex{0, 2.5f, 0}, roofInside{0, 1.8f, 0};
    const Float3 eaves[4] = {{-1.2f, 1.5f, -1.2f}, {1.2f, 1.5f, -1.2f}, {1.2f, 1.5f, 1.2f}, {-1.2f, 1.5f, 1.2f}};
    for (int i = 0; i < 4; ++i)
        roof.polygon({eaves[i], eaves[(i + 1) % 4], apex}, roofInside);
    roof.polygon({eaves[0], eaves[1], eaves[2], eaves[3]}, roofInside);

    ByteWriter wallVisual;
    wallVisual.chunk(1, ogfHeader44(lo, hi, 1.6f));
    wallVisual.chunk(2, ogfTexture("houses\\wall_planks", "models\\model"));
    wallVisual.chunk(3, ogfVertices112(walls.vertices));
    wallVisual.chunk(4, ogfIndices(walls.indices));
    ByteWriter roofVisual;
    roofVisual.chunk(1, ogfHeader44({-1.2f, 1.5f, -1.2f}, {1.2f, 2.5f, 1.2f}, 1.8f));
    roofVisual.chunk(2, ogfTexture("houses\\roof_straw", "models\\model"));
    roofVisual.chunk(3, ogfVertices(0x12071980, 60, 0, 12, 48, 52, roof.vertices));
    roofVisual.chunk(4, ogfIndices(roof.indices));
    ByteWriter list;
    list.chunk(0, wallVisual).chunk(1, roofVisual);
    ByteWriter file;
    file.chunk(1, ogfHeader44({-1.2f, 0, -1.2f}, {1.2f, 2.5f, 1.2f}, 2.2f));
    file.chunk(9, list);
    return file.bytes;
}

std::vector<uint8_t> crate()
{
    const Float3 lo{-0.5f, 0, -0.5f}, hi{0.5f, 1, 0.5f}, centre{0, 0.5f, 0};
    std::vector<Float3> points;
    for (int bits = 0; bits < 8; ++bits)
        points.push_back(boxCorner(lo, hi, bits));
    // Every face corner has its own vertex reference, naming one of the map's four corners.
    std::vector<ObjectFace> faces;
    std::vector<ObjectRefEntries> refs;
    ObjectGroupSpec lid{"crate_lid", {}}, body{"crate_body", {}};
    for (const auto& face : boxFaces) {
        int order[4] = {face[0], face[1], face[2], face[3]};
        const Float3 n = cross(sub(points[order[1]], points[order[0]]), sub(points[order[2]], points[order[0]]));
        if (dot(n, sub(points[order[0]], centre)) < 0)
            std::swap(order[1], order[3]);
        const uint32_t ref = uint32_t(refs.size());
        for (uint32_t c = 0; c < 4; ++c)
            refs.push_back({{0, c}});
        const bool top = points[order[0]].y == hi.y && points[order[2]].y == hi.y;
        for (uint32_t k : {1u, 2u}) {
            (top ? lid : body).faces.push_back(uint32_t(faces.size()));
            faces.push_back({uint32_t(order[0]), ref, uint32_t(order[k]), ref + k, uint32_t(order[k + 1]), ref + k + 1});
        }
    }
    const ObjectMapSpec uvs{"Texture", 0, false, {0, 1, 1, 1, 1, 0, 0, 0}};
    return objectFile({objectMesh(points, faces, refs, {body, lid}, {uvs})}, 0x0907,
                      objectSurfaces(0x0907, {{"crate_body", "models\\model", "crates\\wood"},
                                              {"crate_lid", "models\\model", "crates\\lid_stencil"}}));
}

SampleRegistration hutSample("hut.ogf", hut);
SampleRegistration crateSample("crate.object", crate);

} // namespace
