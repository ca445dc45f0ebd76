/*
 * Builds chunked 0x7777 model files in memory, loads them and compares the resulting Model, or the
 * reason for refusal, with values worked out by hand. The quad constants feed a mesh chunk, which
 * is wrapped in a whole file together with a surface list. Most tests change one piece of that
 * chain, such as the groups, the maps, the chunk order or a payload. Later tests also ask the
 * loader for its detail record, which keeps smoothing, corner normals and surfaces that the Model
 * merges or drops. A few read fixtures from disk and skip when those are absent.
 */
#include <cmath>

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "tools/samples/byte_writer.h"
#include "tests/support/fixtures.h"
#include "tools/samples/xray_files.h"

using namespace xray;

namespace {

// A quad of points 0-3 as two faces. Corner references: face 0 uses 0, 1, 2; face 1 uses
// 3, 4, 5, where 3 repeats point 0 with reference 0's texture coordinates (so it merges) and
// 5 repeats point 2 with other texture coordinates (so it stays apart).
const std::vector<Float3> quadPoints = {{1, 2, 3}, {4, 2, 3}, {4, 5, 3}, {1, 5, 3}};
// Each face lists its three corners as a point followed by a reference. Face 1 names references 3,
// 5, 4 in that order, so reference 5 is met before 4 and takes the lower vertex number.
const std::vector<ObjectFace> quadFaces = {{0, 0, 1, 1, 2, 2}, {0, 3, 2, 5, 3, 4}};
// Each reference holds a list of entries, a map number and then a pair number. {0, 3} is pair 3 of
// map 0, which quadUvs stores as (0, 1).
const std::vector<ObjectRefEntries> quadRefs = {{{0, 0}}, {{0, 1}}, {{0, 2}}, {{0, 0}}, {{0, 3}}, {{0, 4}}};
const ObjectMapSpec quadUvs = {"uvm", 0, false, {0, 0, 1, 0, 1, 1, 0, 1, 0.5f, 0.5f}};

// The default group puts both faces in one mesh. Callers pass other groups to split the faces or
// to repeat them.
ByteWriter quadMesh(const std::vector<ObjectGroupSpec>& groups = {{"skin", {0, 1}}})
{
    return objectMesh(quadPoints, quadFaces, quadRefs, groups, {quadUvs});
}

// The default surface bears the name of quadMesh's default group, and that name is what joins a
// mesh to its material. With a group renamed and the surfaces left alone, the mesh falls to the
// default material.
std::vector<uint8_t> oneMesh(const ByteWriter& mesh, const std::vector<ObjectSurfaceSpec>& surfaces = {{"skin", "models\\model", "eye"}})
{
    return objectFile({mesh}, 0x0907, objectSurfaces(0x0907, surfaces));
}

} // namespace

TEST(Object, QuadBecomesADeduplicatedMesh)
{
    LoadOutcome out = loadBytes(oneMesh(quadMesh()));
    ASSERT_NE(out.model, nullptr) << out.reason;
    const Model& model = *out.model;
    EXPECT_EQ(model.formatTag, 0x7777u);
    ASSERT_EQ(model.meshCount, 1u);
    ASSERT_EQ(model.materialCount, 1u);
    EXPECT_STREQ(model.materials[0].textureName, "eye");
    EXPECT_STREQ(model.materials[0].shaderName, "models\\model");
    const Mesh& mesh = model.meshes[0];
    EXPECT_EQ(mesh.materialIndex, 0);
    ASSERT_EQ(mesh.vertexCount, 5u);
    ASSERT_EQ(mesh.indexCount, 6u);
    // References 0, 1, 2 become vertices 0, 1, 2. Reference 3 equals reference 0 in point and
    // coordinates and reuses vertex 0, then references 5 and 4 are new and become 3 and 4: six
    // corners, five vertices.
    const uint16_t indices[6] = {0, 1, 2, 0, 3, 4};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(mesh.indices[i], indices[i]) << i;
    // Point (1, 2, 3) with y negated; u and v from the map.
    EXPECT_EQ(mesh.vertices[0].x, 1.0f);
    EXPECT_EQ(mesh.vertices[0].y, -2.0f);
    EXPECT_EQ(mesh.vertices[0].z, 3.0f);
    EXPECT_EQ(mesh.vertices[2].u, 1.0f);
    EXPECT_EQ(mesh.vertices[2].v, 1.0f);
    EXPECT_EQ(mesh.vertices[3].u, 0.5f); // reference 5: point 2 again, other coordinates
    EXPECT_EQ(mesh.vertices[3].y, -5.0f);
    EXPECT_EQ(mesh.vertices[4].u, 0.0f); // reference 4: point 3 at (0, 1)
    EXPECT_EQ(mesh.vertices[4].v, 1.0f);
    // The driver's pass gives boxes and normals for this format.
    EXPECT_EQ(mesh.boxMin.y, -5.0f);
    EXPECT_EQ(mesh.boxMax.x, 4.0f);
    // The quad lies in the plane z = 3, so its normal runs along z. fabs leaves open which of the
    // two sides it faces.
    EXPECT_EQ(std::fabs(mesh.normals[0].z), 1.0f);
}

TEST(Object, VertexComparisonAndTextureCoordinateRules)
{
    // Reference 0: a signed zero apart from reference 1; reference 2 has three entries and
    // takes map 0 only; reference 3 names map 1, whose type is not 0; reference 4 names a
    // pair beyond map 0's count; reference 5 has no entries and must not shift reference 6.
    const std::vector<Float3> points = {{0, 0, 0}, {-0.0f, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}};
    // The last face names one corner three times. It still adds three indices but only one vertex,
    // which gives nine indices over seven vertices.
    const std::vector<ObjectFace> faces = {{0, 0, 1, 1, 2, 2}, {3, 3, 4, 4, 5, 5}, {6, 6, 6, 6, 6, 6}};
    const std::vector<ObjectRefEntries> refs = {
        {{0, 0}}, {{0, 0}}, {{0, 1}, {1, 0}, {1, 1}}, {{1, 0}}, {{0, 9}}, {}, {{0, 2}}};
    // The second map's values, 7 and 8, are unlike every coordinate expected below, so a reference
    // that wrongly took them would show at once.
    const std::vector<ObjectMapSpec> maps = {{"uvm", 0, true, {0.5f, 0.5f, 0.25f, 0.75f, 0.125f, 0.375f}},
                                             {"weights", 2, false, {7, 8}}};
    for (bool newer : {true, false}) {
        SCOPED_TRACE(newer ? "newer maps" : "older maps");
        std::vector<ObjectMapSpec> m = maps;
        if (!newer)
            m[0].secondList = false;
        LoadOutcome out = loadBytes(oneMesh(objectMesh(points, faces, refs, {{"skin", {0, 1, 2}}}, m, newer)));
        ASSERT_NE(out.model, nullptr) << out.reason;
        const Mesh& mesh = out.model->meshes[0];
        ASSERT_EQ(mesh.vertexCount, 7u);
        ASSERT_EQ(mesh.indexCount, 9u);
        // 0.0f and -0.0f are equal under ==, and references 0 and 1 have the same coordinates.
        // Only a comparison that sees the sign bit keeps them apart; otherwise there would be six
        // vertices and every later index would shift.
        EXPECT_NE(std::signbit(mesh.vertices[0].x), std::signbit(mesh.vertices[1].x));
        EXPECT_EQ(mesh.vertices[2].u, 0.25f);
        // A reference with no usable entry gets coordinate 0 and does not make the file fail. This
        // holds for a map of another type, a pair out of range and an empty list alike.
        EXPECT_EQ(mesh.vertices[3].u, 0.0f);
        EXPECT_EQ(mesh.vertices[4].u, 0.0f);
        EXPECT_EQ(mesh.vertices[5].u, 0.0f);
        EXPECT_EQ(mesh.vertices[6].u, 0.125f);
        EXPECT_EQ(mesh.vertices[6].v, 0.375f);
    }
}

TEST(Object, EachSurfaceGroupIsAMeshWithItsOwnVertices)
{
    // Group "a" occurs twice in the first mesh chunk and its two entries are not joined: each
    // group entry makes a mesh of its own, three from the first chunk and one from the second.
    // Face numbers count within their own mesh chunk.
    LoadOutcome out = loadBytes(objectFile(
        {quadMesh({{"a", {0}}, {"b", {1}}, {"a", {1, 0}}}), quadMesh({{"c", {1}}})}, 0x0907,
        objectSurfaces(0x0907, {{"a", "s", "t1"}, {"b", "s", "t1"}, {"c", "s", "t2"}, {"unused", "s", "t1"}})));
    ASSERT_NE(out.model, nullptr) << out.reason;
    const Model& model = *out.model;
    ASSERT_EQ(model.meshCount, 4u);
    EXPECT_EQ(model.meshes[0].vertexCount, 3u);
    // Face 1 uses points 0, 2 and 3, yet its mesh has three vertices numbered from 0, since
    // nothing is shared with the mesh before it.
    EXPECT_EQ(model.meshes[1].vertexCount, 3u);
    EXPECT_EQ(model.meshes[1].indices[0], 0);
    EXPECT_EQ(model.meshes[2].vertexCount, 5u);
    EXPECT_EQ(model.meshes[2].indices[0], 0);  // face 1 first: its own first-seen order
    EXPECT_EQ(model.meshes[3].vertexCount, 3u);
    // a and b share (t1, s); c adds (t2, s); "unused" is borne by no mesh and adds one anyway.
    ASSERT_EQ(model.materialCount, 3u);
    const int32_t expected[4] = {0, 0, 0, 1};
    for (int m = 0; m < 4; ++m)
        EXPECT_EQ(model.meshes[m].materialIndex, expected[m]) << m;
    EXPECT_STREQ(model.materials[2].textureName, "t1");
}

TEST(Object, SurfaceLayoutsGiveTheSameMaterials)
{
    const std::vector<ObjectSurfaceSpec> surfaces = {{"skin", "sh1", "tex1"}, {"eye", "sh2", "tex2"}};
    // The id of the surface chunk selects its layout, so objectFile and objectSurfaces must be
    // given the same one. The checks look at the second surface because it reads correctly only if
    // the first was passed over at its exact length.
    for (uint32_t id : {0x0905u, 0x0906u, 0x0907u}) {
        SCOPED_TRACE(id);
        LoadOutcome out = loadBytes(objectFile({quadMesh({{"skin", {0}}, {"eye", {1}}})}, id, objectSurfaces(id, surfaces)));
        ASSERT_NE(out.model, nullptr) << out.reason;
        ASSERT_EQ(out.model->materialCount, 2u);
        EXPECT_STREQ(out.model->materials[1].textureName, "tex2");
        EXPECT_STREQ(out.model->materials[1].shaderName, "sh2");
        EXPECT_EQ(out.model->meshes[1].materialIndex, 1);
    }
}

TEST(Object, MeshesNoSurfaceBearsShareADefaultMaterial)
{
    LoadOutcome out = loadBytes(objectFile({quadMesh({{"a", {0}}, {"lost", {1}}, {"gone", {0}}})}, 0x0907,
                                           objectSurfaces(0x0907, {{"a", "s", "t"}})));
    ASSERT_NE(out.model, nullptr) << out.reason;
    // "lost" and "gone" match no surface. Both use one extra material placed after the listed one,
    // so the count is 2 and not 3.
    ASSERT_EQ(out.model->materialCount, 2u);
    EXPECT_EQ(out.model->meshes[0].materialIndex, 0);
    EXPECT_EQ(out.model->meshes[1].materialIndex, 1);
    EXPECT_EQ(out.model->meshes[2].materialIndex, 1);
    EXPECT_STREQ(out.model->materials[1].textureName, "");
    EXPECT_STREQ(out.model->materials[1].shaderName, "default");

    // No surface list at all: the file ends after the mesh list.
    ByteWriter list;
    list.chunk(0, quadMesh());
    ByteWriter body;
    body.chunk(0x0910, list);
    ByteWriter file;
    file.chunk(0x7777, body);
    LoadOutcome bare = loadBytes(file.bytes);
    ASSERT_NE(bare.model, nullptr) << bare.reason;
    // With no surfaces listed, the default is the only material and takes index 0.
    ASSERT_EQ(bare.model->materialCount, 1u);
    EXPECT_EQ(bare.model->meshes[0].materialIndex, 0);
}

TEST(Object, OrderRulesOfTheTopLevelWalk)
{
    // A surface list before the mesh list ends the read: materials and no meshes.
    ByteWriter body;
    body.chunk(0x0907, objectSurfaces(0x0907, {{"skin", "s", "t"}}));
    ByteWriter list;
    list.chunk(0, quadMesh());
    body.chunk(0x0910, list);
    ByteWriter first;
    first.chunk(0x7777, body);
    LoadOutcome out = loadBytes(first.bytes);
    ASSERT_NE(out.model, nullptr) << out.reason;
    EXPECT_EQ(out.model->meshCount, 0u);
    EXPECT_EQ(out.model->materialCount, 1u);

    // Mesh chunks 0, 2, 1: chunk 2 ends the list and it and chunk 1 are skipped as top-level.
    ByteWriter shuffled;
    shuffled.chunk(0, quadMesh({{"skin", {0}}})).chunk(2, quadMesh()).chunk(1, quadMesh());
    ByteWriter b2;
    b2.chunk(0x0910, shuffled).chunk(0x0907, objectSurfaces(0x0907, {{"skin", "s", "t"}}));
    ByteWriter f2;
    f2.chunk(0x7777, b2);
    LoadOutcome out2 = loadBytes(f2.bytes);
    ASSERT_NE(out2.model, nullptr) << out2.reason;
    EXPECT_EQ(out2.model->meshCount, 1u);
    // Mesh chunk 0 has one face while chunks 1 and 2 have two, so three indices prove which of
    // them was kept.
    EXPECT_EQ(out2.model->meshes[0].indexCount, 3u);
}

TEST(Object, MeshesStopAtTheVertexLimitOnWholeTriangles)
{
    // 21,846 faces of three new points each: 65,538 distinct corners. The corner that would
    // be vertex 65,535 (position 65,534) ends the mesh, rounded down to 21,844 triangles.
    const uint32_t faceCount = 21846;
    std::vector<Float3> points;
    std::vector<ObjectFace> faces;
    std::vector<ObjectRefEntries> refs;
    std::vector<uint32_t> group;
    for (uint32_t f = 0; f < faceCount; ++f) {
        for (uint32_t c = 0; c < 3; ++c) {
            // Points and references are numbered alike, three for each face. The references have
            // no entries, so it is the distinct positions alone that stop corners from merging.
            points.push_back({float(f), float(c), 0});
            refs.push_back({});
        }
        const uint32_t p = 3 * f;
        faces.push_back({p, p, p + 1, p + 1, p + 2, p + 2});
        group.push_back(f);
    }
    LoadOutcome out = loadBytes(oneMesh(objectMesh(points, faces, refs, {{"skin", group}}, {})));
    ASSERT_NE(out.model, nullptr) << out.reason;
    const Mesh& mesh = out.model->meshes[0];
    // Vertices 65,532 to 65,534 are the corners of face 21,844, whose triangle is dropped. They
    // stay in the mesh although no index names them, so the vertex count is three above the index
    // count.
    EXPECT_EQ(mesh.vertexCount, 65535u);
    EXPECT_EQ(mesh.indexCount, 65532u);
    // Every corner is a new vertex, so each index equals its own position. The last one kept is
    // 21,844 x 3 - 1 = 65,531.
    EXPECT_EQ(mesh.indices[65531], 65531);
}

TEST(Object, OnlyTheTopLevelSurfaceListCounts)
{
    // A surface list inside a mesh chunk is passed over; a second vertex maps chunk finds the
    // mesh chunk's work done and changes nothing.
    ByteWriter mesh = quadMesh();
    mesh.chunk(0x0907, objectSurfaces(0x0907, {{"skin", "inner", "inner"}}));
    mesh.chunk(0x1012, objectVertexMaps(true, {{"uvm", 0, false, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}}}));
    LoadOutcome out = loadBytes(oneMesh(mesh));
    ASSERT_NE(out.model, nullptr) << out.reason;
    ASSERT_EQ(out.model->materialCount, 1u);
    EXPECT_STREQ(out.model->materials[0].textureName, "eye");
    // Had the second maps chunk taken effect, every pair would be (9, 9). References 2 and 5 would
    // then merge and leave four vertices instead of five.
    EXPECT_EQ(out.model->meshes[0].vertexCount, 5u);
    EXPECT_EQ(out.model->meshes[0].vertices[2].u, 1.0f);
}

TEST(Object, MissingVertexMapsStillBuildTheMeshes)
{
    ByteWriter mesh;
    mesh.chunk(0x1005, objectPoints(quadPoints)).chunk(0x1006, objectFaces(quadFaces));
    mesh.chunk(0x1008, objectVertexRefs(quadRefs)).chunk(0x1009, objectSurfaceGroups({{"skin", {0, 1}}}));
    LoadOutcome out = loadBytes(oneMesh(mesh));
    ASSERT_NE(out.model, nullptr) << out.reason;
    const Mesh& m = out.model->meshes[0];
    EXPECT_EQ(m.vertexCount, 4u); // without texture coordinates references 0 and 3 are one vertex, 2 and 5 too
    EXPECT_EQ(m.indexCount, 6u);
}

TEST(Object, DamagedFilesFailWithAReason)
{
    // The quad mesh with the sub-chunk `id` replaced by `payload`.
    auto meshWith = [](uint32_t id, const ByteWriter& payload) {
        // The chunks keep the order of a sound mesh and one payload alone differs, so a refusal
        // comes from the chunk under test. An id that is not in this list would replace nothing
        // and leave the mesh sound.
        const std::pair<uint32_t, ByteWriter> parts[] = {
            {0x1005, objectPoints(quadPoints)},
            {0x1006, objectFaces(quadFaces)},
            {0x1008, objectVertexRefs(quadRefs)},
            {0x1009, objectSurfaceGroups({{"skin", {0, 1}}})},
            {0x1012, objectVertexMaps(true, {quadUvs})},
        };
        ByteWriter m;
        for (const auto& part : parts)
            m.chunk(part.first, part.first == id ? payload : part.second);
        return oneMesh(m);
    };
    // Each case pairs a damaged file with words its reason must contain. Several sit just past a
    // limit: five points need 60 bytes where 48 follow, reference 6 is named when 0 to 5 exist,
    // and face 2 when there are only 0 and 1.
    const std::vector<Refusal> cases = {
        {"points past their chunk", meshWith(0x1005, ByteWriter().u32(5).zeros(48)), "run past"},
        {"faces past their chunk", meshWith(0x1006, ByteWriter().u32(0x7FFFFFFF)), "run past"},
        {"face names a missing point", meshWith(0x1006, objectFaces({{0, 0, 9, 1, 2, 2}})), "names point 9"},
        {"face names a missing reference",
         oneMesh(objectMesh(quadPoints, {{0, 0, 1, 1, 2, 6}}, quadRefs, {{"skin", {0}}}, {})), "reference 6"},
        {"reference entries past their chunk", meshWith(0x1008, ByteWriter().u32(6).u8(3).zeros(16)), "runs past"},
        {"group names a missing face", meshWith(0x1009, objectSurfaceGroups({{"skin", {2}}})), "face 2"},
        {"group name without a terminator", meshWith(0x1009, ByteWriter().u16(1).text("skin.....")), "group 0 of 1"},
        {"group face count past its chunk", meshWith(0x1009, ByteWriter().u16(1).cstr("a").u32(1000)), "runs past"},
        {"map name over 31 characters", meshWith(0x1012, ByteWriter().u32(1).text(std::string(40, 'm')).u8(0).zeros(8)),
         "vertex map 0"},
        {"map values past their chunk", meshWith(0x1012, ByteWriter().u32(1).cstr("uv").u8(0).u8(0).u8(0).u32(100)),
         "values run past"},
        {"second references chunk for the same faces", [] {
             ByteWriter m;
             m.chunk(0x1005, objectPoints(quadPoints)).chunk(0x1006, objectFaces(quadFaces));
             // The points chunk is repeated as well, but the expected reason names the references.
             m.chunk(0x1008, objectVertexRefs(quadRefs)).chunk(0x1005, objectPoints(quadPoints));
             m.chunk(0x1008, objectVertexRefs(quadRefs));
             return oneMesh(m);
         }(), "second vertex references"},
        {"surface past its chunk", objectFile({quadMesh()}, 0x0907, ByteWriter().u32(2).cstr("a").cstr("b")),
         "surface 0 of 2"},
        {"mesh chunk past the end of the file", [] {
             ByteWriter b;
             // The headers are written as plain words so that a size can be false: the last one
             // claims 500 bytes and 10 follow.
             b.chunk(0x7777, ByteWriter().u32(0x0910).u32(0).u32(0).u32(500).zeros(10));
             return b.bytes;
         }(), "runs past the end"},
        {"sub-chunks that do not fill their mesh chunk", [] {
             ByteWriter list;
             // The two extra bytes count towards the mesh chunk's size but are too few for another
             // chunk header, so the walk over the sub-chunks ends in the middle of one.
             list.chunk(0, quadMesh().u8(1).u8(2));
             ByteWriter b;
             b.chunk(0x7777, ByteWriter().chunk(0x0910, list));
             return b.bytes;
         }(), "inside a chunk header"},
    };
    expectRefused(cases);
}

TEST(Object, GeneratedFilesSurviveEveryTruncation)
{
    // Two mesh chunks and a surface list let the cuts fall inside a second mesh and inside the
    // materials, not only in the first mesh.
    EXPECT_EQ(truncationSweep(objectFile({quadMesh({{"skin", {0}}, {"b", {1, 0}}}), quadMesh()}, 0x0905,
                                         objectSurfaces(0x0905, {{"skin", "s", "t"}, {"b", "s", "t"}}))),
              "");
}

TEST(Object, RealFilesThroughTheInfoTool)
{
    struct Case {
        const char* file;
        // A value of -1 for vertices or indices means that count is not checked. The mesh count
        // always is, so 0 there is a real expectation.
        int meshes, vertices, indices;
        const char* texture; // of material 0, when SOURCES.md names it
    } cases[] = {
        {"object/test_fmt.object", 1, 4, 6, "eye"},
        {"object/test_fmt_no_texture.object", 1, 4, 6, ""},
        {"object/test_fmt_texture_caps.object", 1, 4, 6, "CAPS"},
        {"object/test_fmt_broken.object", 0, 0, 0, nullptr},
        {"object/test_level_1.object", 1, -1, -1, nullptr},
        {"object/test_level_2.object", 1, -1, 24, nullptr},
        {"object/test_fmt_sg_new.object", 1, -1, 12, nullptr},
        {"object/test_fmt_bones.object", 1, -1, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = fixturePath(c.file);
        // The skip leaves the whole test, so one missing fixture also ends the cases after it and
        // the check of the compressed file.
        if (path.empty())
            GTEST_SKIP() << "../shared/fixtures/object is not here";
        std::string out;
        ASSERT_EQ(runInfo("--json '" + path + "'", out), 0);
        const auto j = nlohmann::json::parse(out);
        EXPECT_EQ(j["formatTag"], 0x7777);
        EXPECT_EQ(j["meshCount"], c.meshes);
        if (c.vertices >= 0) {
            EXPECT_EQ(j["vertexTotal"], c.vertices);
        }
        if (c.indices >= 0) {
            EXPECT_EQ(j["indexTotal"], c.indices);
        }
        // j is const, and indexing a const json array past its end is undefined. A file with no
        // meshes therefore has no element 0 to look at.
        if (c.meshes) {
            EXPECT_EQ(j["meshes"][0]["materialIndex"], 0);
        }
        if (c.texture) {
            EXPECT_EQ(j["materials"][0]["textureName"], c.texture);
        }
    }
    // The compressed variant is not a format the viewer reads.
    const std::string old = fixturePath("object/test_fmt_old.object");
    if (!old.empty()) {
        std::string out;
        EXPECT_NE(runInfo("--json '" + old + "'", out), 0);
    }
}

namespace {

// A surface list in the 0x0907 layout with each surface's flags.
ByteWriter flaggedSurfaces(const std::vector<std::pair<ObjectSurfaceSpec, uint32_t>>& surfaces)
{
    // The two fixed strings after the shader are what the detail test expects back as
    // compilerShader and gameMaterial; the flags come after the texture and map names.
    ByteWriter out;
    out.u32(uint32_t(surfaces.size()));
    for (const auto& s : surfaces) {
        out.cstr(s.first.name).cstr(s.first.shader).cstr("def_shaders\\def_vertex").cstr("materials\\wood");
        out.cstr(s.first.texture).cstr("uvmap").u32(s.second).u32(0x112).u32(1);
    }
    return out;
}

// The quad mesh with the detail chunks after it: flags, smoothing values, corner normals.
ByteWriter quadWithDetail(uint8_t flags, const std::vector<uint32_t>& smoothing, const std::vector<float>& normals = {})
{
    ByteWriter mesh = quadMesh();
    mesh.chunk(0x1002, ByteWriter().u8(flags));
    ByteWriter sg;
    for (uint32_t v : smoothing)
        sg.u32(v);
    // This chunk is written even when there are no values, because an empty one is a case of its
    // own. The normals chunk below is left out when empty.
    mesh.chunk(0x1013, sg);
    if (!normals.empty()) {
        ByteWriter n;
        for (float f : normals)
            n.f32(f);
        mesh.chunk(0x1014, n);
    }
    return mesh;
}

// Edges shared by two triangles of a mesh (matched by position), and how many of them the
// hard-edge smoothing values leave hard.
struct EdgeCount {
    int shared = 0;
    int hard = 0;
};

// Compares every pair of triangles once, edge against edge. smoothingGroups must hold one value
// for each triangle of the mesh, as it is indexed by triangle number, so callers check its size
// first.
EdgeCount hardEdges(const Mesh& mesh, const MeshDetail& detail)
{
    // Compares positions and not indices, since corners at one point may be separate vertices when
    // their texture coordinates differ.
    auto same = [&](uint16_t a, uint16_t b) {
        const MeshVertex& p = mesh.vertices[a];
        const MeshVertex& q = mesh.vertices[b];
        return p.x == q.x && p.y == q.y && p.z == q.z;
    };
    EdgeCount count;
    const uint32_t triangles = mesh.indexCount / 3;
    for (uint32_t s = 0; s < triangles; ++s)
        for (uint32_t t = s + 1; t < triangles; ++t)
            for (int e = 0; e < 3; ++e)
                for (int f = 0; f < 3; ++f) {
                    // Edge e runs from corner e to the next one, so edge 2 closes the triangle
                    // from corner 2 back to corner 0.
                    const uint16_t a0 = mesh.indices[3 * s + e], a1 = mesh.indices[3 * s + (e + 1) % 3];
                    const uint16_t b0 = mesh.indices[3 * t + f], b1 = mesh.indices[3 * t + (f + 1) % 3];
                    // An edge matches in either direction: neighbours wound alike run along it in
                    // opposite ways, a back side in the same way.
                    if (!(same(a0, b1) && same(a1, b0)) && !(same(a0, b0) && same(a1, b1)))
                        continue;
                    const uint32_t g = detail.smoothingGroups[s], h = detail.smoothingGroups[t];
                    ++count.shared;
                    // Bits 0 to 2 mark the triangle's own edges as hard, and one side's mark is
                    // enough. A value of 0x5 makes edges 0 and 2 hard and leaves 1 soft. The edge
                    // is also hard when the triangles differ in bit 3.
                    if ((g >> e & 1) || (h >> f & 1) || ((g ^ h) & 0x8))
                        ++count.hard;
                }
    return count;
}

} // namespace

TEST(Object, DetailReadsSmoothingInEachLayout)
{
    struct Case {
        const char* what;
        uint8_t flags;
        std::vector<uint32_t> stored;
        SmoothingRule rule;
        std::vector<uint32_t> kept;
    };
    // The files of the first three cases differ only in their stored values, so those must tell
    // the newer layout from the older. A flat face's 0xFFFFFFFF is kept as 0x7, all three edges
    // hard. For a back side, bits 1 and 2 change places and bit 3 stays. The quad has two faces,
    // so three values fit no layout and none are kept.
    const std::vector<Case> cases = {
        {"newer layout, a flat face", 0x1, {0x5, 0xFFFFFFFF}, smoothingHardEdges, {0x5, 0x7}},
        {"newer layout, a back side numbers its edges the other way", 0x1, {0x8 | 0x2, 0x8 | 0x4}, smoothingHardEdges,
         {0x8 | 0x4, 0x8 | 0x2}},
        {"older layout, group numbers", 0x1, {100, 17}, smoothingEqualValue, {100, 17}},
        {"bit masks by the mesh's flag", 0x5, {1, 6}, smoothingSharedBit, {1, 6}},
        {"the oldest layout's empty chunk smooths everything", 0x1, {}, smoothingEqualValue, {0, 0}},
        {"a list that is not one a face", 0x1, {1, 2, 3}, smoothingNone, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadOutcome out = loadWithDetail(oneMesh(quadWithDetail(c.flags, c.stored)));
        ASSERT_NE(out.model, nullptr) << out.reason;
        ASSERT_EQ(out.detail.meshes.size(), 1u);
        EXPECT_EQ(out.detail.meshes[0].smoothing, c.rule);
        EXPECT_EQ(out.detail.meshes[0].smoothingGroups, c.kept);
    }
}

TEST(Object, DetailKeepsSurfacesCornerNormalsAndWhichSurfaceAMeshBears)
{
    // Surfaces a and b share texture and shader, so the Model has one Material for both; the
    // record keeps each surface, with a's two-sided flag.
    const std::vector<float> normals = {0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
    ByteWriter mesh = objectMesh(quadPoints, quadFaces, quadRefs, {{"a", {0}}, {"b", {1}}}, {quadUvs});
    ByteWriter n;
    for (float f : normals)
        n.f32(f);
    // The values are six normals of three floats, in corner order: the first three belong to face
    // 0 and the rest to face 1.
    mesh.chunk(0x1014, n);
    const std::vector<uint8_t> file =
        objectFile({mesh}, 0x0907, flaggedSurfaces({{{"a", "models\\model", "wood"}, 1}, {{"b", "models\\model", "wood"}, 0}}));
    LoadOutcome out = loadWithDetail(file);
    ASSERT_NE(out.model, nullptr) << out.reason;
    ASSERT_EQ(out.model->materialCount, 1u);
    ASSERT_EQ(out.detail.materials.size(), 2u);
    const DetailMaterial& a = out.detail.materials[0];
    EXPECT_EQ(a.name, "a");
    EXPECT_EQ(a.modelMaterial, 0);
    EXPECT_EQ(a.shader, "models\\model");
    EXPECT_EQ(a.compilerShader, "def_shaders\\def_vertex");
    EXPECT_EQ(a.gameMaterial, "materials\\wood");
    EXPECT_EQ(a.textures[textureDiffuse], "wood");
    EXPECT_TRUE(a.twoSided);
    EXPECT_FALSE(a.hasColors);
    EXPECT_FALSE(out.detail.materials[1].twoSided);
    EXPECT_EQ(out.detail.materials[1].modelMaterial, 0);
    ASSERT_EQ(out.detail.meshes.size(), 2u);
    // These indices point into the detail record's materials, not the Model's. The two meshes
    // differ here although both surfaces lead to Model material 0.
    EXPECT_EQ(out.detail.meshes[0].material, 0);
    EXPECT_EQ(out.detail.meshes[1].material, 1);
    // Mesh 1 is face 1 alone: its corners' normals, y negated into model space.
    ASSERT_EQ(out.detail.meshes[1].cornerNormals.size(), 3u);
    EXPECT_EQ(out.detail.meshes[1].cornerNormals[0].x, 1.0f);
    EXPECT_EQ(out.detail.meshes[1].cornerNormals[2].z, 1.0f);
    ASSERT_EQ(out.detail.meshes[0].cornerNormals.size(), 3u);
    EXPECT_EQ(out.detail.meshes[0].cornerNormals[0].y, -1.0f);
    // The first file puts cuts in the normals and the flagged surfaces, the second in the flags
    // and smoothing chunks too.
    EXPECT_EQ(truncationSweep(file), "");
    EXPECT_EQ(truncationSweep(oneMesh(quadWithDetail(0x1, {0x5, 0xFFFFFFFF}, normals))), "");
}

TEST(Object, DetailOfFixturesFromOtherPrograms)
{
    const std::string newer = fixturePath("object/test_fmt_sg_new.object");
    const std::string plain = fixturePath("object/test_fmt.object");
    if (newer.empty() || plain.empty())
        GTEST_SKIP() << "../shared/fixtures is not there";
    // A tetrahedron whose smoothing leaves one of its six edges soft (as Blender's importer
    // of the format marks the other five sharp).
    LoadOutcome out = loadWithDetail(readFileBytes(newer), newer);
    ASSERT_NE(out.model, nullptr) << out.reason;
    ASSERT_EQ(out.detail.meshes.size(), 1u);
    const MeshDetail& tetrahedron = out.detail.meshes[0];
    EXPECT_EQ(tetrahedron.smoothing, smoothingHardEdges);
    // This must stop the test before hardEdges reads one value for each of the four triangles.
    ASSERT_EQ(tetrahedron.smoothingGroups.size(), 4u);
    const EdgeCount edges = hardEdges(out.model->meshes[0], tetrahedron);
    // Four triangles have twelve sides, and each edge joins two of them, which makes six. A lower
    // count would mean that corners failed to match by position.
    EXPECT_EQ(edges.shared, 6);
    EXPECT_EQ(edges.hard, 5);
    ASSERT_EQ(out.detail.materials.size(), 1u);
    EXPECT_EQ(out.detail.materials[0].name, "Material");
    EXPECT_EQ(out.detail.materials[0].shader, "models\\model");
    EXPECT_EQ(out.detail.materials[0].textures[textureDiffuse], out.model->materials[0].textureName);

    LoadOutcome quad = loadWithDetail(readFileBytes(plain), plain);
    ASSERT_NE(quad.model, nullptr) << quad.reason;
    EXPECT_EQ(quad.detail.meshes[0].smoothingGroups, (std::vector<uint32_t>{0, 0}));
    // Both values are 0, so no edge bit is set and bit 3 agrees: the diagonal between the two
    // triangles stays soft.
    EXPECT_EQ(hardEdges(quad.model->meshes[0], quad.detail.meshes[0]).hard, 0);
    EXPECT_EQ(quad.detail.materials[0].name, "plmat");
}
