// A 4A-engine crate: the model file holds the crate's body itself and names its lid, a
// companion mesh file beside it in the engine's "dynamic" folder layout. The body uses float
// vertices, the lid packed 16-bit ones.
#include <array>
#include <cmath>

#include "tools/samples/samples.h"
#include "tools/samples/byte_writer.h"

namespace {

using Point = std::array<float, 3>;

struct Box {
    std::vector<Point> positions;
    std::vector<std::array<float, 2>> texcoords;
    std::vector<uint16_t> indices;
};

// Four vertices per side so every side has its own texture coordinates. Triangles wind
// counter-clockwise seen from outside in file space; the viewer's y mirror makes that its
// clockwise front.
Box box(Point lo, Point hi)
{
    Box b;
    const int axes[3][2] = {{1, 2}, {2, 0}, {0, 1}};
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            const uint16_t base = uint16_t(b.positions.size());
            const int ua = axes[axis][0], va = axes[axis][1];
            for (int corner = 0; corner < 4; ++corner) {
                Point p;
                p[axis] = side ? hi[axis] : lo[axis];
                const int du = (corner == 1 || corner == 2), dv = (corner >= 2);
                p[ua] = du ? hi[ua] : lo[ua];
                p[va] = dv ? hi[va] : lo[va];
                b.positions.push_back(p);
                b.texcoords.push_back({float(du), float(dv)});
            }
            // (u, v) corners 0,1,2,3 run counter-clockwise around +axis; flip for the low side.
            if (side)
                b.indices.insert(b.indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2), base,
                                                   uint16_t(base + 2), uint16_t(base + 3)});
            else
                b.indices.insert(b.indices.end(), {base, uint16_t(base + 2), uint16_t(base + 1), base,
                                                   uint16_t(base + 3), uint16_t(base + 2)});
        }
    }
    return b;
}

ByteWriter material(const char* texture, const char* shader)
{
    ByteWriter payload, out;
    payload.cstr(texture).cstr(shader);
    return out.chunk(2, payload);
}

ByteWriter indices(const Box& b)
{
    ByteWriter payload, out;
    // Upper half set: the low half is the triangle count.
    payload.u32(0x00010000u | uint32_t(b.indices.size() / 3));
    for (uint16_t i : b.indices)
        payload.u16(i);
    return out.chunk(4, payload);
}

ByteWriter floatVertices(const Box& b)
{
    ByteWriter payload, out;
    payload.u32(0).u32(uint32_t(b.positions.size()));
    for (size_t i = 0; i < b.positions.size(); ++i) {
        payload.f32(b.positions[i][0]).f32(b.positions[i][1]).f32(b.positions[i][2]);
        payload.zeros(12); // normal and tangent data the viewer does not use
        payload.f32(b.texcoords[i][0]).f32(b.texcoords[i][1]);
    }
    return out.chunk(3, payload);
}

ByteWriter packedVertices(const Box& b)
{
    ByteWriter payload, out;
    payload.u8(0).u32(uint32_t(b.positions.size()));
    for (size_t i = 0; i < b.positions.size(); ++i) {
        for (float c : b.positions[i])
            payload.u16(uint16_t(int16_t(std::lround(c * 2720.0f))));
        payload.zeros(22);
        payload.u16(uint16_t(int16_t(std::lround(b.texcoords[i][0] * 2048.0f))));
        payload.u16(uint16_t(int16_t(std::lround(b.texcoords[i][1] * 2048.0f))));
    }
    return out.chunk(5, payload);
}

std::vector<uint8_t> crateModel()
{
    const Box body = box({-1, 0, -1}, {1, 1.6f, 1});
    ByteWriter w, header;
    header.zeros(64); // a leading chunk 1 of 64 bytes marks a 4A model
    w.chunk(1, header);
    w.raw(material("props\\crate_wood", "models\\model")).raw(floatVertices(body)).raw(indices(body));
    ByteWriter list;
    list.u32(0).text("dynamic\\props\\crate_lid").u8(0);
    w.chunk(16, list);
    return w.bytes;
}

std::vector<uint8_t> crateLid()
{
    const Box lid = box({-1.1f, 1.6f, -1.1f}, {1.1f, 1.8f, 1.1f});
    ByteWriter mesh, meshes, w;
    mesh.raw(material("props\\crate_metal", "models\\model")).raw(packedVertices(lid)).raw(indices(lid));
    meshes.chunk(0, mesh);
    w.chunk(9, meshes);
    return w.bytes;
}

SampleRegistration crateModelSample("dynamic/props/crate.model", crateModel);
SampleRegistration crateLidSample("dynamic/props/crate_lid.mesh", crateLid);

} // namespace
