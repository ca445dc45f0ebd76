// Large generated model files of every format at a chosen scale, for the load benchmarks:
// scale 1 is a few megabytes, and each format grows by adding meshes (records, objects) of
// the same shape, so 4x and 16x hold 4 and 16 times the geometry.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/samples/orion_ds2md_files.h"
#include "tools/samples/xray_files.h"
#include "tools/samples/byte_writer.h"

namespace benchFiles {

// Two triangles per cell of an n x n grid, wound as the 4A and 3DS files expect.
inline std::vector<uint16_t> gridTriangles(int n)
{
    std::vector<uint16_t> indices;
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const uint16_t a = uint16_t(y * n + x), b = uint16_t(a + 1), c = uint16_t(a + n), d = uint16_t(c + 1);
            indices.insert(indices.end(), {a, b, d, a, d, c});
        }
    return indices;
}

// A 44-byte-header OGF of `children` visuals, each a 256 x 256 sheet (65,536 vertices in
// 32-byte records, 130,050 triangles): 2.9 MB a child.
inline std::vector<uint8_t> ogfFile(int children)
{
    const uint32_t side = 256;
    std::vector<xray::OgfVertex> vertices;
    for (uint32_t r = 0; r < side; ++r)
        for (uint32_t c = 0; c < side; ++c)
            vertices.push_back(xray::gridVertex(c, r, side, side));
    std::vector<uint16_t> indices;
    for (uint32_t i : xray::gridTriangles(side, side, UINT32_MAX / 3))
        indices.push_back(uint16_t(i));
    const xray::Float3 lo{0, -0.5f, 0}, hi{float(side - 1), 0.5f, float(side - 1)};
    ByteWriter child;
    child.chunk(1, xray::ogfHeader44(lo, hi, 0.5f * std::sqrt(hi.x * hi.x + 1 + hi.z * hi.z)));
    child.chunk(2, xray::ogfTexture("terrain\\sheet", "models\\model"));
    child.chunk(3, xray::ogfVertices112(vertices));
    child.chunk(4, xray::ogfIndices(indices));
    ByteWriter list;
    for (int i = 0; i < children; ++i)
        list.chunk(uint32_t(i), child);
    ByteWriter file;
    file.chunk(1, xray::ogfHeader44(lo, hi, 0));
    file.chunk(9, list);
    return file.bytes;
}

// An object file of `meshes` meshes, each one surface group over a 255 x 257 sheet of
// distinct vertices: 5.8 MB a mesh.
inline std::vector<uint8_t> objectFile(int meshes)
{
    const std::vector<uint8_t> one = xray::objectSheetFile(255, 257);
    if (meshes == 1)
        return one;
    const uint32_t cols = 255, rows = 257;
    std::vector<xray::Float3> points;
    std::vector<xray::ObjectRefEntries> refs;
    xray::ObjectMapSpec uvs{"Texture", 0, false, {}};
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const xray::OgfVertex v = xray::gridVertex(c, r, cols, rows);
            points.push_back(v.position);
            refs.push_back({{0, uint32_t(refs.size())}});
            uvs.values.push_back(v.u);
            uvs.values.push_back(v.v);
        }
    const std::vector<uint32_t> corners = xray::gridTriangles(cols, rows, UINT32_MAX / 3);
    std::vector<xray::ObjectFace> faces;
    xray::ObjectGroupSpec group{"sheet", {}};
    for (size_t k = 0; k + 2 < corners.size(); k += 3) {
        group.faces.push_back(uint32_t(faces.size()));
        faces.push_back({corners[k], corners[k], corners[k + 1], corners[k + 1], corners[k + 2], corners[k + 2]});
    }
    const ByteWriter mesh = xray::objectMesh(points, faces, refs, {group}, {uvs});
    return xray::objectFile(std::vector<ByteWriter>(size_t(meshes), mesh), 0x0907,
                            xray::objectSurfaces(0x0907, {{"sheet", "models\\model", "terrain\\sheet"}}));
}

// A 4A-engine mesh file: a container of `meshes` meshes of 256 x 256 vertices (65,536, the
// most 16-bit indices reach), float or packed records, 130,050 triangles each.
inline std::vector<uint8_t> fourAMeshFile(int meshes, bool packed)
{
    const int grid = 256;
    const std::vector<uint16_t> indices = gridTriangles(grid);
    ByteWriter all;
    for (int m = 0; m < meshes; ++m) {
        ByteWriter mesh, name, vertices, index;
        name.cstr("bench\\surface_" + std::to_string(m % 4)).cstr("models\\model");
        mesh.chunk(2, name);
        if (packed)
            vertices.u8(0);
        else
            vertices.u32(0);
        vertices.u32(grid * grid);
        for (int y = 0; y < grid; ++y)
            for (int x = 0; x < grid; ++x) {
                if (packed) {
                    vertices.u16(uint16_t(x * 20)).u16(uint16_t(m * 100)).u16(uint16_t(y * 20)).zeros(22);
                    vertices.u16(uint16_t(x * 8)).u16(uint16_t(y * 8));
                } else {
                    vertices.f32(float(x)).f32(float(m)).f32(float(y)).zeros(12);
                    vertices.f32(x / 255.0f).f32(y / 255.0f);
                }
            }
        mesh.chunk(packed ? 5 : 3, vertices);
        index.u32(0x00010000u | uint32_t(indices.size() / 3));
        for (uint16_t i : indices)
            index.u16(i);
        mesh.chunk(4, index);
        all.chunk(uint32_t(m), mesh);
    }
    ByteWriter file;
    return file.chunk(9, all).bytes;
}

inline ByteWriter chunk3ds(uint16_t id, const ByteWriter& payload)
{
    ByteWriter w;
    w.u16(id).u32(uint32_t(6 + payload.size())).raw(payload);
    return w;
}

// A bare 3DS file of `meshes` rippled sheets of side x side points (no materials), `side`
// chosen so one sheet's faces fit the format's 16-bit count: 32 of 181 make 1,048,352
// vertices and 2,073,600 triangles.
inline std::vector<uint8_t> rippledSheets3ds(int meshes, int side)
{
    ByteWriter editor;
    editor.raw(chunk3ds(0x3D3E, ByteWriter().u32(3)));
    for (int m = 0; m < meshes; ++m) {
        ByteWriter points, faces, triangles, object;
        points.u16(uint16_t(side * side));
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const float u = float(x) / float(side - 1), v = float(y) / float(side - 1);
                points.f32(float(m % 8) * 1.1f + u).f32(float(m / 8) * 1.1f + v);
                points.f32(0.05f * std::sin(20.0f * u) * std::cos(17.0f * v));
            }
        faces.u16(uint16_t((side - 1) * (side - 1) * 2));
        for (int y = 0; y + 1 < side; ++y)
            for (int x = 0; x + 1 < side; ++x) {
                const uint16_t a = uint16_t(y * side + x), b = uint16_t(a + 1), c = uint16_t(a + side),
                               d = uint16_t(c + 1);
                faces.u16(a).u16(b).u16(d).u16(7).u16(a).u16(d).u16(c).u16(7);
            }
        triangles.raw(chunk3ds(0x4110, points)).raw(chunk3ds(0x4120, faces));
        object.cstr("sheet" + std::to_string(m)).raw(chunk3ds(0x4100, triangles));
        editor.raw(chunk3ds(0x4000, object));
    }
    ByteWriter main;
    main.raw(chunk3ds(0x0002, ByteWriter().u32(3))).raw(chunk3ds(0x3D3D, editor));
    return chunk3ds(0x4D4D, main).bytes;
}

// A 3DS file: 4 materials, then `meshes` objects of 181 x 181 points with texture
// coordinates, 64,800 faces and one material group each: 1.3 MB an object.
inline std::vector<uint8_t> threeDsFile(int meshes)
{
    const int grid = 181;
    const std::vector<uint16_t> indices = gridTriangles(grid);
    const uint32_t faceCount = uint32_t(indices.size() / 3);
    ByteWriter editor;
    for (int j = 0; j < 4; ++j) {
        ByteWriter material, map;
        material.raw(chunk3ds(0xA000, ByteWriter().cstr("surface_" + std::to_string(j))));
        map.raw(chunk3ds(0xA300, ByteWriter().cstr("TEX" + std::to_string(j) + ".TGA")));
        material.raw(chunk3ds(0xA200, map));
        editor.raw(chunk3ds(0xAFFF, material));
    }
    for (int m = 0; m < meshes; ++m) {
        ByteWriter points, texels, faces, group, triangles, object;
        points.u16(grid * grid);
        texels.u16(grid * grid);
        for (int y = 0; y < grid; ++y)
            for (int x = 0; x < grid; ++x) {
                points.f32(float(x)).f32(float(y)).f32(float(m));
                texels.f32(x / 180.0f).f32(y / 180.0f);
            }
        faces.u16(uint16_t(faceCount));
        for (uint32_t f = 0; f < faceCount; ++f)
            faces.u16(indices[3 * f]).u16(indices[3 * f + 1]).u16(indices[3 * f + 2]).u16(7);
        group.cstr("surface_" + std::to_string(m % 4)).u16(uint16_t(faceCount));
        for (uint32_t f = 0; f < faceCount; ++f)
            group.u16(uint16_t(f));
        faces.raw(chunk3ds(0x4130, group));
        triangles.raw(chunk3ds(0x4110, points)).raw(chunk3ds(0x4140, texels)).raw(chunk3ds(0x4120, faces));
        object.cstr("part" + std::to_string(m)).raw(chunk3ds(0x4100, triangles));
        editor.raw(chunk3ds(0x4000, object));
    }
    ByteWriter main;
    main.raw(chunk3ds(0x0002, ByteWriter().u32(3))).raw(chunk3ds(0x3D3D, editor));
    return chunk3ds(0x4D4D, main).bytes;
}

// An orion msh: one mesh of 65,536 vertices (all one mesh can address) whose triangles repeat
// so the file reaches about `scale` x 5 MB.
inline std::vector<uint8_t> orionFile(int scale)
{
    const int repeat = scale * 5 * 1000000 / (130050 * 6) > 1 ? scale * 5 * 1000000 / (130050 * 6) : 1;
    std::vector<std::string> names(200, "bone_or_helper_name_0123456789");
    names.push_back("textures\\terrain\\ground.dds");
    return ::orionFile(gridMesh(256, 10, uint32_t(repeat)), names);
}

// A ds2md file (older layout) of 7 x `scale` records of 128 x 128 vertices: 5 MB a scale.
inline std::vector<uint8_t> ds2mdFile(int scale)
{
    const SampleMesh grid = gridMesh(128, 10);
    std::vector<Ds2mdRecord> records(size_t(7 * scale), Ds2mdRecord{"models\\terrain", "textures\\terrain\\ground.dds",
                                                                    grid, std::vector<uint8_t>(64, 1)});
    return ::ds2mdFile("0.5", records);
}

// A DDS texture of `scale` x 4 MiB (2048 x 2048 x 1 byte a scale): the viewer reads only its
// header, so this is the file read alone.
inline std::vector<uint8_t> ddsFile(int scale)
{
    ByteWriter w;
    w.text("DDS ").u32(124).u32(0x1007).u32(uint32_t(2048 * scale)).u32(2048).zeros(124 - 16);
    w.zeros(size_t(scale) * 2048 * 2048);
    return w.bytes;
}

} // namespace benchFiles
