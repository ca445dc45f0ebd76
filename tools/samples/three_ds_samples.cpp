// A small 3DS house: walls and a roof, each with texture coordinates and its own material.
// Materials and meshes are written out of alphabetical order, as modelling tools often do, so
// the sample shows they come back in file order.
#include <array>

#include "tools/samples/samples.h"
#include "tools/samples/byte_writer.h"

namespace {

using Point = std::array<float, 3>;

// positions and texcoords run in parallel, one texture coordinate per point, so both lists must
// grow together; faces index into them.
struct Shape {
    std::vector<Point> positions;
    std::vector<std::array<float, 2>> texcoords;
    std::vector<std::array<uint16_t, 3>> faces;
};

// Appends triangle (a, b, c) wound counter-clockwise seen from outside (3DS's front),
// judged against the shape's centre `inside`.
void addFace(Shape& s, uint16_t a, uint16_t b, uint16_t c, Point inside)
{
    const Point& p = s.positions[a];
    const Point& q = s.positions[b];
    const Point& r = s.positions[c];
    const Point e1{q[0] - p[0], q[1] - p[1], q[2] - p[2]}, e2{r[0] - p[0], r[1] - p[1], r[2] - p[2]};
    // Cross product of two edges: it points to the side from which a, b, c run counter-clockwise.
    const Point n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const Point out{(p[0] + q[0] + r[0]) / 3 - inside[0], (p[1] + q[1] + r[1]) / 3 - inside[1],
                    (p[2] + q[2] + r[2]) / 3 - inside[2]};
    // A negative dot product with the direction from `inside` to the triangle's centroid means the
    // normal points inward, so b and c are swapped. A zero result keeps the given order. `inside`
    // must lie behind the plane of each face for this to work.
    if (n[0] * out[0] + n[1] * out[1] + n[2] * out[2] >= 0)
        s.faces.push_back({a, b, c});
    else
        s.faces.push_back({a, c, b});
}

// Equal points are not merged, so faces meeting at a corner can each have their own texture
// coordinates there. The returned index is 16-bit, which limits a shape to 65536 points.
uint16_t addPoint(Shape& s, Point p, float u, float v)
{
    s.positions.push_back(p);
    s.texcoords.push_back({u, v});
    return uint16_t(s.positions.size() - 1);
}

Shape walls()
{
    Shape s;
    const Point lo{-1, -1, 0}, hi{1, 1, 1.2f};
    const Point centre{0, 0, 0.6f};
    for (int axis = 0; axis < 3; ++axis) {
        // The other two axes in cyclic order: axis 2 gives ua = 0 and va = 1.
        const int ua = (axis + 1) % 3, va = (axis + 2) % 3;
        for (int side = 0; side < 2; ++side) {
            uint16_t corner[4];
            for (int k = 0; k < 4; ++k) {
                Point p;
                p[axis] = side ? hi[axis] : lo[axis];
                // k = 0 to 3 gives (0,0), (1,0), (1,1), (0,1), a walk around the rectangle, so
                // 0-1-2 and 0-2-3 split it along one diagonal. The walk is the same on both sides;
                // addFace flips the triangles on the low side.
                const int du = (k == 1 || k == 2), dv = (k >= 2);
                p[ua] = du ? hi[ua] : lo[ua];
                p[va] = dv ? hi[va] : lo[va];
                corner[k] = addPoint(s, p, float(du), float(dv));
            }
            addFace(s, corner[0], corner[1], corner[2], centre);
            addFace(s, corner[0], corner[2], corner[3], centre);
        }
    }
    return s;
}

Shape roof()
{
    Shape s;
    // Between the base at 1.2 and the apex at 2, so the slopes and the underside all face away
    // from it.
    const Point centre{0, 0, 1.5f};
    const Point base[4] = {{-1.2f, -1.2f, 1.2f}, {1.2f, -1.2f, 1.2f}, {1.2f, 1.2f, 1.2f}, {-1.2f, 1.2f, 1.2f}};
    for (int k = 0; k < 4; ++k) {
        const uint16_t a = addPoint(s, base[k], 0, 0);
        const uint16_t b = addPoint(s, base[(k + 1) % 4], 1, 0);
        // The apex is added again for each slope, giving 4 * 3 points here and 4 more for the
        // underside, 16 in all.
        const uint16_t apex = addPoint(s, {0, 0, 2}, 0.5f, 1);
        addFace(s, a, b, apex, centre);
    }
    uint16_t corner[4];
    for (int k = 0; k < 4; ++k)
        corner[k] = addPoint(s, base[k], float(k == 1 || k == 2), float(k >= 2));
    addFace(s, corner[0], corner[1], corner[2], centre);
    addFace(s, corner[0], corner[2], corner[3], centre);
    return s;
}

// The length counts the 6-byte header as well as the payload: a two-byte payload is stored as 8.
// Chunks are therefore built from the inside out, since a payload must be complete before it is
// wrapped.
ByteWriter chunk3ds(uint16_t id, const ByteWriter& payload)
{
    ByteWriter w;
    w.u16(id).u32(uint32_t(6 + payload.size())).raw(payload);
    return w;
}

ByteWriter material(const char* name, const char* texture)
{
    ByteWriter p, rgb, map;
    p.raw(chunk3ds(0xA000, ByteWriter().cstr(name)));
    rgb.u8(180).u8(120).u8(90);
    p.raw(chunk3ds(0xA020, chunk3ds(0x0011, rgb)));
    map.raw(chunk3ds(0x0030, ByteWriter().u16(100))).raw(chunk3ds(0xA300, ByteWriter().cstr(texture)));
    p.raw(chunk3ds(0xA200, map));
    return chunk3ds(0xAFFF, p);
}

ByteWriter object(const char* name, const Shape& s, const char* materialName)
{
    ByteWriter points, texels, faces, group, triangles, named;
    points.u16(uint16_t(s.positions.size()));
    for (const Point& p : s.positions)
        points.f32(p[0]).f32(p[1]).f32(p[2]);
    texels.u16(uint16_t(s.texcoords.size()));
    for (const auto& t : s.texcoords)
        texels.f32(t[0]).f32(t[1]);
    // The group names its material by string, which must match a name passed to material(), and
    // lists every face of the shape.
    group.cstr(materialName).u16(uint16_t(s.faces.size()));
    for (size_t i = 0; i < s.faces.size(); ++i)
        group.u16(uint16_t(i));
    faces.u16(uint16_t(s.faces.size()));
    for (const auto& f : s.faces)
        faces.u16(f[0]).u16(f[1]).u16(f[2]).u16(7);
    // The material group nests inside the face chunk, after the face array, so it must be appended
    // before `faces` is wrapped.
    faces.raw(chunk3ds(0x4130, group));
    triangles.raw(chunk3ds(0x4110, points)).raw(chunk3ds(0x4140, texels)).raw(chunk3ds(0x4120, faces));
    named.cstr(name).raw(chunk3ds(0x4100, triangles));
    return chunk3ds(0x4000, named);
}

std::vector<uint8_t> house()
{
    ByteWriter editor, main;
    editor.raw(chunk3ds(0x3D3E, ByteWriter().u32(3)));
    // Roof before brick here, but walls before roof below: objects find their material by name,
    // not by position.
    editor.raw(material("roof_tiles", "ROOF.TGA")).raw(material("brick", "BRICK.PNG"));
    editor.raw(object("walls", walls(), "brick")).raw(object("roof", roof(), "roof_tiles"));
    main.raw(chunk3ds(0x0002, ByteWriter().u32(3))).raw(chunk3ds(0x3D3D, editor));
    return chunk3ds(0x4D4D, main).bytes;
}

// Registration stores only the function pointer; the file's bytes are built when `make` is called.
SampleRegistration houseSample("house.3ds", house);

} // namespace
