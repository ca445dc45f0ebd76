// Writers for orion msh and ds2md files, shared by the sample generator and the benchmarks.
// Positions are in file units (the viewer scales them by 0.01 and mirrors y).
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/samples/byte_writer.h"

struct SampleVertex {
    float x, y, z, nx, ny, nz, u, v;
};

struct SampleMesh {
    std::vector<SampleVertex> vertices;
    std::vector<uint16_t> indices;
};

// A box of 24 vertices (four a face, so each face keeps its own normal) and 12 triangles.
// `outwardCounterClockwise` picks the winding: true when (b - a) x (c - a) points out of the
// box, as ds2md stores it; orion stores the other winding.
inline SampleMesh boxMesh(float cx, float cy, float cz, float hx, float hy, float hz, bool outwardCounterClockwise)
{
    SampleMesh mesh;
    const float faces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& n : faces) {
        // Two axes across the face, chosen so that s x t = n.
        float s[3], t[3];
        if (n[0] != 0) { s[0] = 0; s[1] = n[0]; s[2] = 0; t[0] = 0; t[1] = 0; t[2] = 1; }
        else if (n[1] != 0) { s[0] = 0; s[1] = 0; s[2] = n[1]; t[0] = 1; t[1] = 0; t[2] = 0; }
        else { s[0] = n[2]; s[1] = 0; s[2] = 0; t[0] = 0; t[1] = 1; t[2] = 0; }
        const uint16_t base = uint16_t(mesh.vertices.size());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            SampleVertex v;
            v.x = cx + hx * (n[0] + c[0] * s[0] + c[1] * t[0]);
            v.y = cy + hy * (n[1] + c[0] * s[1] + c[1] * t[1]);
            v.z = cz + hz * (n[2] + c[0] * s[2] + c[1] * t[2]);
            v.nx = n[0]; v.ny = n[1]; v.nz = n[2];
            v.u = (c[0] + 1) * 0.5f;
            v.v = (c[1] + 1) * 0.5f;
            mesh.vertices.push_back(v);
        }
        // Corners 0, 1, 2 run counter-clockwise about n.
        const uint16_t ccw[6] = {0, 1, 2, 0, 2, 3};
        const uint16_t cw[6] = {0, 2, 1, 0, 3, 2};
        for (uint16_t i : outwardCounterClockwise ? ccw : cw)
            mesh.indices.push_back(uint16_t(base + i));
    }
    return mesh;
}

// A gently rolling square sheet of side x side vertices, `repeat` copies of its triangles
// (large test files without more vertices than 16-bit indices can reach).
inline SampleMesh gridMesh(uint32_t side, float spacing, uint32_t repeat = 1)
{
    SampleMesh mesh;
    mesh.vertices.reserve(size_t(side) * side);
    for (uint32_t j = 0; j < side; ++j)
        for (uint32_t i = 0; i < side; ++i) {
            const float x = (float(i) - side * 0.5f) * spacing, z = (float(j) - side * 0.5f) * spacing;
            const float y = 20 * std::sin(float(i) * 0.1f) * std::cos(float(j) * 0.1f);
            mesh.vertices.push_back(SampleVertex{x, y, z, 0, 1, 0, float(i) / side, float(j) / side});
        }
    for (uint32_t r = 0; r < repeat; ++r)
        for (uint32_t j = 0; j + 1 < side; ++j)
            for (uint32_t i = 0; i + 1 < side; ++i) {
                const uint16_t a = uint16_t(j * side + i), b = uint16_t(a + 1), c = uint16_t(a + side),
                               d = uint16_t(c + 1);
                const uint16_t quad[6] = {a, c, b, b, c, d};
                mesh.indices.insert(mesh.indices.end(), quad, quad + 6);
            }
    return mesh;
}

// The 104-byte header, the four arrays, then the names of the trailing block, each NUL-ended.
inline std::vector<uint8_t> orionFile(const SampleMesh& mesh, const std::vector<std::string>& names,
                                      uint32_t tag = 0x101)
{
    ByteWriter w;
    w.u32(tag).zeros(20);
    w.u32(uint32_t(mesh.indices.size() / 3)).u32(uint32_t(mesh.vertices.size()));
    w.zeros(72);
    for (const SampleVertex& v : mesh.vertices) w.f32(v.x).f32(v.y).f32(v.z);
    for (const SampleVertex& v : mesh.vertices) w.f32(v.nx).f32(v.ny).f32(v.nz);
    for (uint16_t i : mesh.indices) w.u16(i);
    for (const SampleVertex& v : mesh.vertices) w.f32(v.u).f32(v.v);
    for (const std::string& name : names) w.cstr(name);
    return w.bytes;
}

struct Ds2mdRecord {
    std::string shader;
    std::string texture;
    SampleMesh mesh;
    std::vector<uint8_t> trailer; // unknown data after the geometry
};

inline ByteWriter& ds2mdString(ByteWriter& w, const std::string& s) { return w.u16(uint16_t(s.size())).text(s); }

// Version "0.6" stores interleaved 32-byte vertices after the counts; any other version a
// box, then indices before positions, normals and texture coordinates.
inline std::vector<uint8_t> ds2mdFile(const std::string& version, const std::vector<Ds2mdRecord>& records)
{
    const bool layout06 = version.compare(0, 3, "0.6") == 0;
    ByteWriter w;
    w.u8(0x0E).u8(0).text("DS").text("2MD").zeros(9);
    ds2mdString(w, version);
    if (layout06) {
        w.u32(0).u8(uint8_t(records.size())).u8(0);
        ds2mdString(w, "scene");
    } else {
        ds2mdString(w, "scene");
        w.u8(uint8_t(records.size()));
    }
    for (const Ds2mdRecord& r : records) {
        ds2mdString(w, r.shader);
        ds2mdString(w, r.texture);
        ds2mdString(w, "note: generated");
        ds2mdString(w, "lod0");
        ds2mdString(w, "none");
        ds2mdString(w, "none");
        const std::vector<SampleVertex>& vs = r.mesh.vertices;
        if (layout06) {
            w.u32(0).u32(uint32_t(vs.size())).u32(uint32_t(r.mesh.indices.size())).u8(0);
            for (const SampleVertex& v : vs) w.f32(v.x).f32(v.y).f32(v.z).f32(v.nx).f32(v.ny).f32(v.nz).f32(v.u).f32(v.v);
            for (uint16_t i : r.mesh.indices) w.u16(i);
        } else {
            float lo[3] = {vs.empty() ? 0 : vs[0].x, vs.empty() ? 0 : vs[0].y, vs.empty() ? 0 : vs[0].z};
            float hi[3] = {lo[0], lo[1], lo[2]};
            for (const SampleVertex& v : vs) {
                const float p[3] = {v.x, v.y, v.z};
                for (int k = 0; k < 3; ++k) {
                    if (p[k] < lo[k]) lo[k] = p[k];
                    if (p[k] > hi[k]) hi[k] = p[k];
                }
            }
            w.f32(lo[0]).f32(lo[1]).f32(lo[2]).f32(hi[0]).f32(hi[1]).f32(hi[2]);
            w.zeros(9);
            w.u32(uint32_t(r.mesh.indices.size()));
            for (uint16_t i : r.mesh.indices) w.u16(i);
            w.u16(uint16_t(vs.size()));
            for (const SampleVertex& v : vs) w.f32(v.x).f32(v.y).f32(v.z);
            for (const SampleVertex& v : vs) w.f32(v.nx).f32(v.ny).f32(v.nz);
            for (const SampleVertex& v : vs) w.f32(v.u).f32(v.v);
        }
        w.raw(r.trailer);
    }
    return w.bytes;
}
