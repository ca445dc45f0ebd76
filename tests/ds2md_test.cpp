/*
 * Builds ds2md files in memory and checks what the reader makes of them. ds2md() writes a header
 * and then each Record through record(), in one of two layouts picked by whether the version text
 * starts with "0.6"; loadBytes turns the bytes into a model or a reason. The expected values
 * follow from the stored ones: positions are divided by 100, and y changes sign in positions and
 * normals alike. Most tests take a default Record, which loads, and alter the one thing they are
 * about. The last test reads a committed sample file instead.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tools/samples/byte_writer.h"
#include "tests/support/fixtures.h"

namespace {

// Values as the file stores them, before scaling and mirroring. The 0.6 layout writes these eight
// floats together for each vertex, the older one as three separate runs.
struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

// Vertex 0 at (100, 50, -20) must load as (1, -0.5, -0.2). The points differ on every axis, so a
// swapped or unscaled component shows.
const std::vector<Vertex> threeVertices = {
    {100, 50, -20, 0, 1, 0, 0.25f, 0.75f},
    {0, -100, 40, 1, 0, 0, 1, 0},
    {-10, 0, 0, 0, 0, -1, 0.5f, 0.5f},
};

struct Record {
    std::string shader = "models\\crate";
    std::string texture = "textures\\props\\barrel.dds";
    // The string after the texture path carries the "note" the reader finds records by.
    std::string strings[4] = {"note: crate", "lod0", "none", "none"};
    // Written in the older layout only; 0.6 files carry no box.
    float box[6] = {-100, -100, -100, 100, 100, 100};
    std::vector<Vertex> vertices = threeVertices;
    std::vector<uint16_t> indices = {0, 1, 2};
    // -1 means the real vector size. The type is 64 bits wide so that 0xFFFFFFFF stays a positive
    // count and is not taken for -1.
    int64_t declaredVertices = -1, declaredIndices = -1; // override the stored counts
};

// A 16-bit byte count followed by the text, with no terminator; an empty string is just the two
// count bytes.
ByteWriter& str(ByteWriter& w, const std::string& s) { return w.u16(uint16_t(s.size())).text(s); }

ByteWriter ds2mdHeader(const std::string& version, uint8_t meshCount)
{
    ByteWriter w;
    // 0x0E is 14, the length of the text that follows: "DS2MD model" and three more bytes. The
    // first four bytes, 0E 00 44 53, read as a little-endian word give the format tag 0x5344000E.
    w.u8(0x0E).u8(0).text("DS").text("2MD model\x01\x02\x03");
    str(w, version);
    // Compares the first three characters, so "0.6.2" takes this branch as well. The mesh count
    // comes before the scene string here and after it in the older layout.
    if (version.compare(0, 3, "0.6") == 0) {
        w.u32(0x11111111).u8(meshCount).u8(0x22);
        str(w, "scene");
    } else {
        str(w, "scene");
        w.u8(meshCount);
    }
    return w;
}

// Appends one record: six counted strings in both layouts, then the geometry in the order the
// layout asks for.
ByteWriter& record(ByteWriter& w, const Record& r, bool layout06)
{
    str(w, r.shader);
    str(w, r.texture);
    for (const std::string& s : r.strings) str(w, s);
    // An override changes the stored number alone. The arrays are still written at their real
    // size, which is how a test makes a count that lies.
    const uint32_t vertexCount = r.declaredVertices >= 0 ? uint32_t(r.declaredVertices) : uint32_t(r.vertices.size());
    const uint32_t indexCount = r.declaredIndices >= 0 ? uint32_t(r.declaredIndices) : uint32_t(r.indices.size());
    if (layout06) {
        // Both counts come first, then 32 bytes per vertex, then the indices.
        w.u32(0x33333333).u32(vertexCount).u32(indexCount).u8(0x44);
        for (const Vertex& v : r.vertices) w.f32(v.x).f32(v.y).f32(v.z).f32(v.nx).f32(v.ny).f32(v.nz).f32(v.u).f32(v.v);
        for (uint16_t i : r.indices) w.u16(i);
    } else {
        for (float f : r.box) w.f32(f);
        // Nine bytes stand between the box and the index count; a different length here would
        // shift everything after it.
        w.text("ninebytes");
        w.u32(indexCount);
        for (uint16_t i : r.indices) w.u16(i);
        // The older layout keeps the vertex count in 16 bits and after the indices, so a count
        // near 2^32 can be stored in the 0.6 layout only.
        w.u16(uint16_t(vertexCount));
        for (const Vertex& v : r.vertices) w.f32(v.x).f32(v.y).f32(v.z);
        for (const Vertex& v : r.vertices) w.f32(v.nx).f32(v.ny).f32(v.nz);
        for (const Vertex& v : r.vertices) w.f32(v.u).f32(v.v);
    }
    return w;
}

// Unknown data that follows a record in real files; the reader must search past it.
const uint8_t trailer[] = {0x05, 0x00, 0x00, 0x00, 0x7F, 0x80, 0x00, 0x01, 0x02, 0x03};

// meshCount goes into the header as given and need not match records.size(); tests use the
// difference. The trailer also follows the last record unless withTrailers is false.
std::vector<uint8_t> ds2md(const std::string& version, uint8_t meshCount, const std::vector<Record>& records,
                           bool withTrailers = true)
{
    ByteWriter w = ds2mdHeader(version, meshCount);
    const bool layout06 = version.compare(0, 3, "0.6") == 0;
    for (const Record& r : records) {
        record(w, r, layout06);
        if (withTrailers) w.raw(trailer, sizeof trailer);
    }
    return w.bytes;
}

} // namespace

TEST(Ds2md, OlderLayoutScalesMirrorsAndKeepsTheStoredBox)
{
    LoadOutcome out = loadBytes(ds2md("0.5", 1, {Record()}));
    ASSERT_NE(out.model, nullptr) << out.reason;
    const Model& model = *out.model;
    EXPECT_EQ(model.formatTag, 0x5344000Eu);
    ASSERT_EQ(model.meshCount, 1u);
    ASSERT_EQ(model.materialCount, 1u);
    const Mesh& mesh = model.meshes[0];
    ASSERT_EQ(mesh.vertexCount, 3u);
    EXPECT_FLOAT_EQ(mesh.vertices[0].x, 1);
    EXPECT_FLOAT_EQ(mesh.vertices[0].y, -0.5f);
    EXPECT_FLOAT_EQ(mesh.vertices[0].z, -0.2f);
    EXPECT_EQ(mesh.vertices[0].u, 0.25f);
    EXPECT_EQ(mesh.vertices[0].v, 0.75f);
    // Normals are mirrored in y but not scaled: (0, 1, 0) becomes (0, -1, 0).
    EXPECT_EQ(mesh.normals[0].y, -1.0f);
    EXPECT_EQ(mesh.normals[1].x, 1.0f);
    EXPECT_EQ(mesh.normals[2].z, -1.0f);
    ASSERT_EQ(mesh.indexCount, 3u);
    EXPECT_EQ(mesh.indices[0], 0);
    EXPECT_EQ(mesh.indices[2], 2); // stored order
    EXPECT_EQ(mesh.materialIndex, 0);
    EXPECT_STREQ(model.materials[0].shaderName, "models\\crate");
    EXPECT_STREQ(model.materials[0].textureName, "barrel");
    // The stored box, scaled, with both y values mirrored: boxMin.y ends up the larger.
    EXPECT_FLOAT_EQ(mesh.boxMin.x, -1);
    EXPECT_FLOAT_EQ(mesh.boxMin.y, 1);
    EXPECT_FLOAT_EQ(mesh.boxMin.z, -1);
    EXPECT_FLOAT_EQ(mesh.boxMax.x, 1);
    EXPECT_FLOAT_EQ(mesh.boxMax.y, -1);
    EXPECT_FLOAT_EQ(mesh.boxMax.z, 1);
    EXPECT_FLOAT_EQ(mesh.center.x, 0);
    EXPECT_FLOAT_EQ(mesh.center.y, 0);
    // The scaled box spans -1 to 1 on each axis, so the distance from its centre to a corner is
    // sqrt(1 + 1 + 1).
    EXPECT_FLOAT_EQ(mesh.radius, std::sqrt(3.0f));
}

TEST(Ds2md, VersionSixLayoutReadsInterleavedVerticesAndBoxesThemFromTheVertices)
{
    for (const char* version : {"0.6", "0.6.2"}) {
        SCOPED_TRACE(version);
        Record r;
        // One triangle and its reverse. Index 2 in front shows that the stored order is kept.
        r.indices = {2, 1, 0, 0, 1, 2};
        LoadOutcome out = loadBytes(ds2md(version, 1, {r}));
        ASSERT_NE(out.model, nullptr) << out.reason;
        const Mesh& mesh = out.model->meshes[0];
        ASSERT_EQ(mesh.vertexCount, 3u);
        EXPECT_FLOAT_EQ(mesh.vertices[0].x, 1);
        EXPECT_FLOAT_EQ(mesh.vertices[0].y, -0.5f);
        EXPECT_FLOAT_EQ(mesh.vertices[1].y, 1);
        EXPECT_EQ(mesh.vertices[2].u, 0.5f);
        EXPECT_EQ(mesh.normals[0].y, -1.0f);
        EXPECT_EQ(mesh.normals[2].z, -1.0f);
        ASSERT_EQ(mesh.indexCount, 6u);
        EXPECT_EQ(mesh.indices[0], 2);
        EXPECT_STREQ(out.model->materials[0].textureName, "barrel");
        // No box in the file: the one around the vertices.
        EXPECT_FLOAT_EQ(mesh.boxMin.x, -0.1f);
        // The mirrored y values are -0.5, 1 and 0. This box is taken after mirroring, so boxMin.y
        // is the smaller one here, unlike the stored box of the older layout.
        EXPECT_FLOAT_EQ(mesh.boxMin.y, -0.5f);
        EXPECT_FLOAT_EQ(mesh.boxMin.z, -0.2f);
        EXPECT_FLOAT_EQ(mesh.boxMax.x, 1);
        EXPECT_FLOAT_EQ(mesh.boxMax.y, 1);
        EXPECT_FLOAT_EQ(mesh.boxMax.z, 0.4f);
        EXPECT_GT(mesh.radius, 0);
    }
}

TEST(Ds2md, TextureNameIsTheFilePartOfThePath)
{
    struct Case {
        const char* path;
        const char* texture;
    } cases[] = {
        {"textures\\props\\barrel.dds", "barrel"},
        {"barrel", "barrel"},              // no backslash and no dot: the whole path
        {"barrel.old.dds", "barrel.old"},  // the last dot
        {"tex.v2\\barrel", "barrel"},      // the only dot belongs to a folder
        {"textures\\", ""},
        {"", ""},
        {"a\\.dds", ".dds"},               // the byte after a backslash is not looked at
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Both layouts have to cut the name in the same way.
        for (const char* version : {"0.5", "0.6"}) {
            Record r;
            r.texture = c.path;
            LoadOutcome out = loadBytes(ds2md(version, 1, {r}));
            ASSERT_NE(out.model, nullptr) << out.reason;
            EXPECT_STREQ(out.model->materials[0].textureName, c.texture) << version;
        }
    }
}

TEST(Ds2md, LaterRecordsAreFoundByTheirNote)
{
    for (const char* version : {"0.5", "0.6"}) {
        SCOPED_TRACE(version);
        Record second;
        second.shader = "models\\rock";
        second.texture = "rock_diffuse.dds";
        // Four vertices against three in the default record, so the total for all three records is
        // 3 + 4 + 3 = 10, and a mix-up between records shows in the counts.
        second.vertices = {{1, 2, 3, 0, 1, 0, 0, 0}, {4, 5, 6, 0, 1, 0, 0, 0}, {7, 8, 9, 0, 1, 0, 0, 0},
                           {0, 0, 0, 0, 1, 0, 0, 0}};
        second.indices = {3, 2, 1};
        // Two records with the same names still get a Material each.
        LoadOutcome out = loadBytes(ds2md(version, 3, {Record(), second, Record()}));
        ASSERT_NE(out.model, nullptr) << out.reason;
        const Model& model = *out.model;
        ASSERT_EQ(model.meshCount, 3u);
        ASSERT_EQ(model.materialCount, 3u);
        EXPECT_EQ(model.meshes[1].vertexCount, 4u);
        EXPECT_FLOAT_EQ(model.meshes[1].vertices[2].y, -0.08f);
        EXPECT_EQ(model.meshes[1].indices[0], 3);
        EXPECT_EQ(model.meshes[1].materialIndex, 1);
        EXPECT_EQ(model.meshes[2].materialIndex, 2);
        EXPECT_STREQ(model.materials[1].shaderName, "models\\rock");
        EXPECT_STREQ(model.materials[1].textureName, "rock_diffuse");
        EXPECT_STREQ(model.materials[0].textureName, model.materials[2].textureName);
        EXPECT_EQ(model.vertexTotal, 10u);

        // Records that follow each other with nothing between them are found as well.
        LoadOutcome packed = loadBytes(ds2md(version, 2, {Record(), second}, false));
        ASSERT_NE(packed.model, nullptr) << packed.reason;
        EXPECT_EQ(packed.model->meshCount, 2u);
    }
}

TEST(Ds2md, TheMeshCountByteAndTheLastNoteEndTheReading)
{
    // The expected number is the count byte, raised to at least 1 and limited to the records
    // present: 5 asked of 2 gives 2.
    struct Case {
        uint8_t meshCount;
        size_t records;
        uint32_t expected;
    } cases[] = {
        {0, 2, 1},  // 0 still reads one record
        {1, 2, 1},
        {2, 3, 2},
        {5, 2, 2},  // asks for more than the file holds: no further "note", keep the two
        {255, 1, 1},
    };
    for (const Case& c : cases) {
        // A uint8_t would be streamed as a character, hence the int().
        SCOPED_TRACE(testing::Message() << int(c.meshCount) << " of " << c.records);
        LoadOutcome out = loadBytes(ds2md("0.5", c.meshCount, std::vector<Record>(c.records)));
        ASSERT_NE(out.model, nullptr) << out.reason;
        EXPECT_EQ(out.model->meshCount, c.expected);
        EXPECT_EQ(out.model->materialCount, c.expected);
    }
}

TEST(Ds2md, AMarkerWithNoRecordStartBeforeItEndsTheReading)
{
    // "note" right after the first record, with no string counts in front of it: walking back
    // would run into the first record, so there is no second one.
    for (const char* version : {"0.5", "0.6"}) {
        SCOPED_TRACE(version);
        ByteWriter w;
        // The header asks for two records, so the reader does go looking for another after the
        // first.
        w.raw(ds2md(version, 2, {Record()}, false));
        w.u8(0x01).u8(0x01).text("note").zeros(80);
        LoadOutcome out = loadBytes(w.bytes);
        ASSERT_NE(out.model, nullptr) << out.reason;
        EXPECT_EQ(out.model->meshCount, 1u);
    }
}

TEST(Ds2md, BrokenRecordsFailWithAReason)
{
    Record hugeVertices;
    // 4294967295 vertices of 32 bytes need far more than a 32-bit size can hold, so the check has
    // to survive the multiplication.
    hugeVertices.declaredVertices = 0xFFFFFFFF;
    Record hugeIndices;
    hugeIndices.declaredIndices = 0xFFFFFFFF;
    Record moreVerticesThanStored;
    // Four vertices need 128 bytes where 96 are stored, and the case below adds no trailer behind
    // them.
    moreVerticesThanStored.declaredVertices = 4;
    Record badIndex;
    badIndex.indices = {0, 1, 3};
    Record partialTriangle;
    partialTriangle.indices = {0, 1, 2, 0};
    // The older layout ends with 24 bytes of texture coordinates, so taking 10 off cuts inside the
    // second record's last array. Its "note" is still there, which makes this a failure and not an
    // early end of the reading.
    std::vector<uint8_t> secondCut = ds2md("0.5", 2, {Record(), Record()}, false);
    secondCut.resize(secondCut.size() - 10);
    std::vector<uint8_t> noVersion = ds2mdHeader("0.5", 1).bytes;
    // The version's length starts at byte 16 and its text at byte 18, so 19 bytes keep just the
    // first character.
    noVersion.resize(19);

    const std::vector<Refusal> cases = {
        {"0.6 vertex count near 2^32", ds2md("0.6", 1, {hugeVertices}), "need"},
        {"0.6 index count near 2^32", ds2md("0.6", 1, {hugeIndices}), "need"},
        {"older index count near 2^32", ds2md("0.5", 1, {hugeIndices}), "need"},
        {"older vertex count past the end", ds2md("0.5", 1, {moreVerticesThanStored}, false), "need"},
        {"index at the vertex count", ds2md("0.5", 1, {badIndex}), "index 2 is 3"},
        {"partial triangle", ds2md("0.6", 1, {partialTriangle}), "inside a triangle"},
        {"second record cut short", secondCut, "record 1 is cut short"},
        {"header without its version", noVersion, "header is cut short"},
        {"header with no record after it", ds2mdHeader("0.5", 1).bytes, "record 0 is cut short"},
    };
    expectRefused(cases);
}

TEST(Ds2md, MoreVerticesThanSixteenBitIndicesReachFails)
{
    Record r;
    // 16-bit indices name 65536 vertices, 0 to 65535, and this is one more. All of them are really
    // in the file, so the failure cannot come from missing data. The older layout could not store
    // this count.
    r.vertices.assign(65537, Vertex{1, 2, 3, 0, 1, 0, 0, 0});
    LoadOutcome out = loadBytes(ds2md("0.6", 1, {r}));
    EXPECT_EQ(out.model, nullptr);
    EXPECT_NE(out.reason.find("65537 vertices"), std::string::npos) << out.reason;
}

TEST(Ds2md, EveryPrefixFailsCleanlyOrLoads)
{
    Record second;
    second.texture = "rock.dds";
    for (const char* version : {"0.5", "0.6"}) {
        SCOPED_TRACE(version);
        // An empty string from the sweep means it found nothing to report at any length.
        EXPECT_EQ(truncationSweep(ds2md(version, 2, {Record(), second})), "");
    }
}

// The committed sample: two records, the second behind unknown data, both facing outward in
// the viewer's space and agreeing with their stored normals.
TEST(Ds2md, TheSamplePropsLoadAndFaceOutward)
{
    const std::vector<uint8_t> bytes = readFileBytes(std::string(TRELVIK_SAMPLES_DIR) + "/props.ds2md");
    // A sample that cannot be read stops the test here instead of looking like a refusal by the
    // reader.
    ASSERT_FALSE(bytes.empty());
    LoadOutcome out = loadBytes(bytes, "props.ds2md");
    ASSERT_NE(out.model, nullptr) << out.reason;
    ASSERT_EQ(out.model->meshCount, 2u);
    EXPECT_STREQ(out.model->materials[1].textureName, "post");
    // 36 indices are twelve triangles.
    for (uint32_t m = 0; m < 2; ++m)
        ASSERT_EQ(out.model->meshes[m].indexCount, 36u);
    expectOutwardFaces(*out.model, true);
}
