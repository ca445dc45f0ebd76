// Builders for X-Ray OGF and object files, shared by the sample generator, the tests and the
// benchmark. Each returns one chunk payload, so a caller can still show or break every byte.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/samples/byte_writer.h"

namespace xray {

struct Float3 {
    float x, y, z;
};

// ---- OGF ----

struct OgfVertex {
    Float3 position, normal;
    float u, v;
};

inline ByteWriter ogfHeader44(Float3 boxMin, Float3 boxMax, float radius)
{
    ByteWriter w;
    w.u32(0x0004'0004); // format version and type: not read by the viewer
    w.f32(boxMin.x).f32(boxMin.y).f32(boxMin.z).f32(boxMax.x).f32(boxMax.y).f32(boxMax.z);
    w.zeros(12).f32(radius);
    return w;
}

inline ByteWriter ogfTexture(const std::string& texture, const std::string& shader)
{
    ByteWriter w;
    w.cstr(texture).cstr(shader);
    return w;
}

// Records of `recordSize` bytes with the four fields at the given offsets, zeros elsewhere.
inline ByteWriter ogfVertices(uint32_t code, size_t recordSize, size_t positionAt, size_t normalAt, size_t uAt,
                              size_t vAt, const std::vector<OgfVertex>& vertices)
{
    ByteWriter w;
    w.u32(code).u32(uint32_t(vertices.size()));
    for (const OgfVertex& v : vertices) {
        ByteWriter record;
        record.zeros(recordSize);
        auto put = [&record](size_t at, float f) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            record.patchU32(at, bits);
        };
        put(positionAt, v.position.x), put(positionAt + 4, v.position.y), put(positionAt + 8, v.position.z);
        put(normalAt, v.normal.x), put(normalAt + 4, v.normal.y), put(normalAt + 8, v.normal.z);
        put(uAt, v.u), put(vAt, v.v);
        w.raw(record);
    }
    return w;
}

// Format 0x112: 32-byte records, accepted by both generations.
inline ByteWriter ogfVertices112(const std::vector<OgfVertex>& vertices)
{
    return ogfVertices(0x112, 32, 0, 12, 24, 28, vertices);
}

inline ByteWriter ogfIndices(const std::vector<uint16_t>& indices)
{
    ByteWriter w;
    w.u32(uint32_t(indices.size()));
    for (uint16_t i : indices)
        w.u16(i);
    return w;
}

// Bounding-box chunk of the 4-byte-header generation.
inline ByteWriter ogfBox(Float3 boxMin, Float3 boxMax)
{
    ByteWriter w;
    w.f32(boxMin.x).f32(boxMin.y).f32(boxMin.z).f32(boxMax.x).f32(boxMax.y).f32(boxMax.z);
    return w;
}

struct OgfWindow {
    uint32_t firstIndex;
    uint16_t triangles, vertices;
};

inline ByteWriter ogfSlidingWindow(const std::vector<OgfWindow>& windows)
{
    ByteWriter w;
    w.zeros(16).u32(uint32_t(windows.size()));
    for (const OgfWindow& s : windows)
        w.u32(s.firstIndex).u16(s.triangles).u16(s.vertices);
    return w;
}

// ---- X-Ray object ----

inline ByteWriter objectPoints(const std::vector<Float3>& points)
{
    ByteWriter w;
    w.u32(uint32_t(points.size()));
    for (const Float3& p : points)
        w.f32(p.x).f32(p.y).f32(p.z);
    return w;
}

// Per face and corner 0, 1, 2: point index, vertex reference index.
using ObjectFace = std::array<uint32_t, 6>;

inline ByteWriter objectFaces(const std::vector<ObjectFace>& faces)
{
    ByteWriter w;
    w.u32(uint32_t(faces.size()));
    for (const ObjectFace& f : faces)
        for (uint32_t v : f)
            w.u32(v);
    return w;
}

// Each reference: its entries (map index, index within map).
using ObjectRefEntries = std::vector<std::pair<uint32_t, uint32_t>>;

inline ByteWriter objectVertexRefs(const std::vector<ObjectRefEntries>& refs)
{
    ByteWriter w;
    w.u32(uint32_t(refs.size()));
    for (const ObjectRefEntries& r : refs) {
        w.u8(uint8_t(r.size()));
        for (const auto& e : r)
            w.u32(e.first).u32(e.second);
    }
    return w;
}

struct ObjectGroupSpec {
    std::string name;
    std::vector<uint32_t> faces;
};

inline ByteWriter objectSurfaceGroups(const std::vector<ObjectGroupSpec>& groups)
{
    ByteWriter w;
    w.u16(uint16_t(groups.size()));
    for (const ObjectGroupSpec& g : groups) {
        w.cstr(g.name).u32(uint32_t(g.faces.size()));
        for (uint32_t f : g.faces)
            w.u32(f);
    }
    return w;
}

struct ObjectMapSpec {
    std::string name;
    uint8_t type = 0;              // 0: texture coordinates
    bool secondList = false;       // newer layout only
    std::vector<float> values;     // type 0: u, v pairs; otherwise one float each
};

// Vertex maps chunk; `newer` picks the 0x1012 layout (with its flag byte).
inline ByteWriter objectVertexMaps(bool newer, const std::vector<ObjectMapSpec>& maps)
{
    ByteWriter w;
    w.u32(uint32_t(maps.size()));
    for (const ObjectMapSpec& m : maps) {
        w.cstr(m.name).u8(2);
        if (newer)
            w.u8(m.secondList ? 1 : 0);
        w.u8(m.type);
        const uint32_t count = uint32_t(m.type == 0 ? m.values.size() / 2 : m.values.size());
        w.u32(count);
        for (float f : m.values)
            w.f32(f);
        for (uint32_t i = 0; i < count; ++i)
            w.u32(i);
        if (newer && m.secondList)
            for (uint32_t i = 0; i < count; ++i)
                w.u32(0);
    }
    return w;
}

struct ObjectSurfaceSpec {
    std::string name, shader, texture;
};

// Surface list chunk payload in the layout of `id` (0x0905, 0x0906 or 0x0907).
inline ByteWriter objectSurfaces(uint32_t id, const std::vector<ObjectSurfaceSpec>& surfaces)
{
    ByteWriter w;
    w.u32(uint32_t(surfaces.size()));
    for (const ObjectSurfaceSpec& s : surfaces) {
        w.cstr(s.name).cstr(s.shader);
        if (id == 0x0905) {
            w.zeros(9).cstr(s.texture).cstr("uvmap");
            continue;
        }
        w.cstr("default");
        if (id == 0x0907)
            w.cstr("default");
        w.cstr(s.texture).cstr("uvmap").zeros(12);
    }
    return w;
}

// One mesh chunk in the order the format stores its sub-chunks.
inline ByteWriter objectMesh(const std::vector<Float3>& points, const std::vector<ObjectFace>& faces,
                             const std::vector<ObjectRefEntries>& refs, const std::vector<ObjectGroupSpec>& groups,
                             const std::vector<ObjectMapSpec>& maps, bool newerMaps = true)
{
    ByteWriter w;
    w.chunk(0x1004, ByteWriter().zeros(24));
    w.chunk(0x1005, objectPoints(points));
    w.chunk(0x1006, objectFaces(faces));
    w.chunk(0x1008, objectVertexRefs(refs));
    w.chunk(0x1009, objectSurfaceGroups(groups));
    w.chunk(newerMaps ? 0x1012 : 0x1011, objectVertexMaps(newerMaps, maps));
    return w;
}

// The main chunk: a version chunk, the mesh list (mesh chunks numbered 0, 1, ...), then the
// surface list chunk `surfaceId` with `surfaces`.
inline std::vector<uint8_t> objectFile(const std::vector<ByteWriter>& meshes, uint32_t surfaceId,
                                       const ByteWriter& surfaces)
{
    ByteWriter list;
    for (size_t i = 0; i < meshes.size(); ++i)
        list.chunk(uint32_t(i), meshes[i]);
    ByteWriter body;
    body.chunk(0x0900, ByteWriter().u16(0x10));
    body.chunk(0x0910, list);
    body.chunk(surfaceId, surfaces);
    ByteWriter file;
    file.chunk(0x7777, body);
    return file.bytes;
}

// ---- Generated sheets for the benchmark ----

// A cols x rows grid on a gentle wave: position, up-ish normal and texture coordinates.
inline OgfVertex gridVertex(uint32_t col, uint32_t row, uint32_t cols, uint32_t rows)
{
    const float x = float(col), z = float(row);
    const float y = 0.5f * std::sin(x * 0.1f) * std::cos(z * 0.1f);
    return OgfVertex{{x, y, z}, {0, 1, 0}, x / float(cols), z / float(rows)};
}

// Two triangles per cell, wound counter-clockwise seen from +y, the first `triangles` of them.
inline std::vector<uint32_t> gridTriangles(uint32_t cols, uint32_t rows, uint32_t triangles)
{
    std::vector<uint32_t> corners;
    for (uint32_t r = 0; r + 1 < rows; ++r)
        for (uint32_t c = 0; c + 1 < cols; ++c) {
            const uint32_t a = r * cols + c, b = a + 1, d = a + cols, e = d + 1;
            const uint32_t cell[6] = {a, d, b, b, d, e};
            corners.insert(corners.end(), cell, cell + 6);
        }
    if (corners.size() > size_t(triangles) * 3)
        corners.resize(size_t(triangles) * 3);
    return corners;
}

// A 44-byte-header OGF: a root header and one child visual holding the sheet in 60-byte
// records (format 0x12071980).
inline std::vector<uint8_t> ogfSheetFile(uint32_t cols, uint32_t rows, uint32_t triangles)
{
    std::vector<OgfVertex> vertices;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c)
            vertices.push_back(gridVertex(c, r, cols, rows));
    std::vector<uint16_t> indices;
    for (uint32_t i : gridTriangles(cols, rows, triangles))
        indices.push_back(uint16_t(i));
    const Float3 lo{0, -0.5f, 0}, hi{float(cols - 1), 0.5f, float(rows - 1)};
    ByteWriter child;
    child.chunk(1, ogfHeader44(lo, hi, 0.5f * std::sqrt(hi.x * hi.x + 1 + hi.z * hi.z)));
    child.chunk(2, ogfTexture("terrain\\sheet", "models\\model"));
    child.chunk(3, ogfVertices(0x12071980, 60, 0, 12, 48, 52, vertices));
    child.chunk(4, ogfIndices(indices));
    ByteWriter list;
    list.chunk(0, child);
    ByteWriter file;
    file.chunk(1, ogfHeader44(lo, hi, 0));
    file.chunk(9, list);
    return file.bytes;
}

// An object file with one mesh and one surface group: the sheet's points, one vertex
// reference per point (so every point is one distinct vertex) and a texture-coordinate map.
inline std::vector<uint8_t> objectSheetFile(uint32_t cols, uint32_t rows)
{
    std::vector<Float3> points;
    std::vector<ObjectRefEntries> refs;
    ObjectMapSpec uvs{"Texture", 0, false, {}};
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const OgfVertex v = gridVertex(c, r, cols, rows);
            points.push_back(v.position);
            refs.push_back({{0, uint32_t(refs.size())}});
            uvs.values.push_back(v.u);
            uvs.values.push_back(v.v);
        }
    const std::vector<uint32_t> corners = gridTriangles(cols, rows, UINT32_MAX / 3);
    std::vector<ObjectFace> faces;
    ObjectGroupSpec group{"sheet", {}};
    for (size_t k = 0; k + 2 < corners.size(); k += 3) {
        group.faces.push_back(uint32_t(faces.size()));
        faces.push_back({corners[k], corners[k], corners[k + 1], corners[k + 1], corners[k + 2], corners[k + 2]});
    }
    return objectFile({objectMesh(points, faces, refs, {group}, {uvs})}, 0x0907,
                      objectSurfaces(0x0907, {{"sheet", "models\\model", "terrain\\sheet"}}));
}

} // namespace xray
