// A 3DS file with a keyframer section: an "Arm" mesh and a "Hand" mesh, each placed by an
// object node, the hand's node a child of the arm's. The keys agree with the mesh matrices at
// frame 0. The arm turns (rotation keys at 10 and 20, each relative to the one before), the hand
// moves (position key at 10) and stretches (scale key at 10). What the tests break is chosen in
// RigOptions.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "tools/samples/byte_writer.h"

namespace rig3ds {

inline ByteWriter chunk(uint16_t id, const ByteWriter& payload)
{
    ByteWriter w;
    w.u16(id).u32(uint32_t(6 + payload.size())).raw(payload);
    return w;
}

using Point = std::array<float, 3>;

struct RigMesh {
    std::string name;
    std::vector<Point> points;  // 3DS world space
    Point origin;               // the mesh matrix: unit axes, this origin
};

struct Key {
    int32_t frame;
    std::array<float, 4> value;  // position or scale: x, y, z; rotation: angle, axis x, y, z
};

struct RigNode {
    uint16_t id;
    std::string object;
    uint16_t parent;
    Point pivot;
    std::vector<Key> position, rotation, scale;
};

inline const std::vector<RigMesh>& rigMeshes()
{
    static const std::vector<RigMesh> meshes{
        {"Arm", {{0.5f, -0.5f, 0.2f}, {1.5f, -0.5f, 0}, {1.5f, 0.5f, -0.1f}, {0.5f, 0.5f, 0}}, {1, 0, 0}},
        {"Hand", {{2.5f, -0.25f, 0}, {3.5f, -0.25f, 0.1f}, {3.5f, 0.25f, 0.3f}, {2.5f, 0.25f, 0}}, {3, 0, 0}},
    };
    return meshes;
}

inline std::vector<RigNode> rigNodes()
{
    return {
        {0, "Arm", 0xFFFF, {0.5f, 0, 0}, {{0, {1.5f, 0, 0, 0}}},
         {{0, {0, 0, 0, 1}}, {10, {0.5f, 0, 0, 1}}, {20, {0.25f, 1, 0, 0}}}, {{0, {1, 1, 1, 0}}}},
        {1, "Hand", 0, {0, 0, 0.25f}, {{0, {1.5f, 0, 0.25f, 0}}, {10, {1.5f, 1, 0.25f, 0}}},
         {{0, {0, 0, 0, 1}}}, {{0, {1, 1, 1, 0}}, {10, {2, 1, 1, 0}}}},
    };
}

struct RigOptions {
    std::vector<RigNode> nodes = rigNodes();
    // The hand's position track declares this many keys (0: as many as it has).
    uint32_t declaredHandKeys = 0;
    // The hand's last position key claims all five spline values but holds only its value.
    bool splineKeyCutShort = false;
    // Bytes added to the end of the arm's node chunk.
    ByteWriter armTail;
};

inline ByteWriter track(uint16_t id, const std::vector<Key>& keys, int floats, uint32_t declared = 0,
                        bool lastCutShort = false)
{
    ByteWriter p;
    p.u16(0).u32(0).u32(0).u32(declared ? declared : uint32_t(keys.size()));
    for (size_t k = 0; k < keys.size(); ++k) {
        const bool cut = lastCutShort && k + 1 == keys.size();
        p.i32(keys[k].frame).u16(cut ? 0x1F : 0);
        for (int i = 0; i < floats; ++i)
            p.f32(keys[k].value[size_t(i)]);
    }
    return chunk(id, p);
}

inline std::vector<uint8_t> rigFile(const RigOptions& options = RigOptions())
{
    ByteWriter editor;
    for (const RigMesh& mesh : rigMeshes()) {
        ByteWriter tri, pts, faces, matrix;
        pts.u16(uint16_t(mesh.points.size()));
        for (const Point& v : mesh.points)
            pts.f32(v[0]).f32(v[1]).f32(v[2]);
        faces.u16(2).u16(0).u16(1).u16(2).u16(7).u16(0).u16(2).u16(3).u16(7);
        matrix.f32(1).f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).f32(1);
        matrix.f32(mesh.origin[0]).f32(mesh.origin[1]).f32(mesh.origin[2]);
        tri.raw(chunk(0x4110, pts)).raw(chunk(0x4120, faces)).raw(chunk(0x4160, matrix));
        ByteWriter object;
        object.cstr(mesh.name).raw(chunk(0x4100, tri));
        editor.raw(chunk(0x4000, object));
    }
    ByteWriter keyframes;
    keyframes.raw(chunk(0xB00A, ByteWriter().u16(5).cstr("RIG").u32(20)));
    keyframes.raw(chunk(0xB008, ByteWriter().i32(0).i32(20)));
    for (const RigNode& node : options.nodes) {
        const bool hand = node.object == "Hand";
        ByteWriter n;
        n.raw(chunk(0xB030, ByteWriter().u16(node.id)));
        n.raw(chunk(0xB010, ByteWriter().cstr(node.object).u16(0).u16(0).u16(node.parent)));
        n.raw(chunk(0xB013, ByteWriter().f32(node.pivot[0]).f32(node.pivot[1]).f32(node.pivot[2])));
        n.raw(track(0xB020, node.position, 3, hand ? options.declaredHandKeys : 0, hand && options.splineKeyCutShort));
        n.raw(track(0xB021, node.rotation, 4));
        n.raw(track(0xB022, node.scale, 3));
        if (node.object == "Arm")
            n.raw(options.armTail);
        keyframes.raw(chunk(0xB002, n));
    }
    ByteWriter main;
    main.raw(chunk(0x0002, ByteWriter().u32(3))).raw(chunk(0x3D3D, editor)).raw(chunk(0xB000, keyframes));
    return chunk(0x4D4D, main).bytes;
}

} // namespace rig3ds
