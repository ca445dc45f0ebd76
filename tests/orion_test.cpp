/*
 * Builds orion msh files in memory, loads them through loadBytes and checks the converted model or
 * the refusal reason. orion() writes the header, then positions, normals, triangle indices and
 * texture coordinates as separate arrays, and last a trailing block in which the loader looks for
 * the texture name. The declared counts can be made to disagree with the arrays, which is how the
 * broken files are produced. The last test loads the committed crate sample and checks which way
 * its faces point.
 */
#include <gtest/gtest.h>

#include "tools/samples/byte_writer.h"
#include "tests/support/fixtures.h"

namespace {

// One vertex as the tests state it. The file does not keep it together: orion() spreads it over
// three arrays, with the triangle indices between the normals and the texture coordinates.
struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

// An orion msh file: the 104-byte header, the four arrays, then the trailing block as given.
// `declaredVertices` / `declaredTriangles` override the header's counts when not negative.
std::vector<uint8_t> orion(const std::vector<Vertex>& vertices, const std::vector<uint16_t>& triangles,
                           const ByteWriter& block, uint32_t w0 = 0x101, int64_t declaredVertices = -1,
                           int64_t declaredTriangles = -1)
{
    // The header adds up as 4 + 20 + 4 + 4 + 72 = 104 bytes, which puts the triangle count at
    // offset 24 and the vertex count at 28.
    ByteWriter w;
    w.u32(w0).zeros(20);
    // The header counts triangles while the array holds indices, hence the division by 3. The
    // overrides are 64-bit so that 0xFFFFFFFF can be declared and -1 still means "not given".
    w.u32(declaredTriangles >= 0 ? uint32_t(declaredTriangles) : uint32_t(triangles.size() / 3));
    w.u32(declaredVertices >= 0 ? uint32_t(declaredVertices) : uint32_t(vertices.size()));
    w.zeros(72);
    for (const Vertex& v : vertices) w.f32(v.x).f32(v.y).f32(v.z);
    for (const Vertex& v : vertices) w.f32(v.nx).f32(v.ny).f32(v.nz);
    for (uint16_t i : triangles) w.u16(i);
    // Texture coordinates come last, so their bytes lie directly before the trailing block, where
    // the search for a name must not run into them.
    for (const Vertex& v : vertices) w.f32(v.u).f32(v.v);
    return w.raw(block).bytes;
}

// Positions are a hundred times what the model should hold: (100, 200, 300) is expected back as
// (1, -2, 3).
const std::vector<Vertex> threeVertices = {
    {100, 200, 300, 0, 1, 0, 0.25f, 0.75f},
    {-50, 0, 10, 1, 0, 0, 1, 0},
    {0, -400, 0, 0, 0, -1, 0.5f, 0.5f},
};

ByteWriter names(std::initializer_list<const char*> strings)
{
    ByteWriter w;
    for (const char* s : strings) w.cstr(s);
    return w;
}

} // namespace

TEST(OrionMesh, ScalesMirrorsAndRewindsBothTags)
{
    for (uint32_t tag : {0x101u, 0x102u}) {
        SCOPED_TRACE(tag);
        LoadOutcome out = loadBytes(orion(threeVertices, {0, 1, 2, 2, 1, 0}, names({"skin", "body.dds"}), tag));
        ASSERT_NE(out.model, nullptr) << out.reason;
        const Model& model = *out.model;
        EXPECT_EQ(model.formatTag, tag);
        ASSERT_EQ(model.meshCount, 1u);
        ASSERT_EQ(model.materialCount, 1u);
        const Mesh& mesh = model.meshes[0];
        ASSERT_EQ(mesh.vertexCount, 3u);
        EXPECT_FLOAT_EQ(mesh.vertices[0].x, 1);
        EXPECT_FLOAT_EQ(mesh.vertices[0].y, -2);
        EXPECT_FLOAT_EQ(mesh.vertices[0].z, 3);
        EXPECT_EQ(mesh.vertices[0].u, 0.25f);
        EXPECT_EQ(mesh.vertices[0].v, 0.75f);
        EXPECT_FLOAT_EQ(mesh.vertices[2].y, 4);
        // Normals are mirrored but not scaled.
        EXPECT_EQ(mesh.normals[0].y, -1.0f);
        EXPECT_EQ(mesh.normals[1].x, 1.0f);
        EXPECT_EQ(mesh.normals[2].z, -1.0f);
        ASSERT_EQ(mesh.indexCount, 6u);
        // Mirroring y turns a triangle's winding round, so the first and third index of each
        // triangle are swapped to restore it. Reversing the whole list instead would give 0, 1, 2,
        // 2, 1, 0.
        const uint16_t expected[6] = {2, 1, 0, 0, 1, 2};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(mesh.indices[i], expected[i]) << i;
        EXPECT_EQ(mesh.materialIndex, 0);
        // The shader name is fixed. The string "skin" ahead of the texture name ends up in neither
        // field.
        EXPECT_STREQ(model.materials[0].shaderName, "default");
        EXPECT_STREQ(model.materials[0].textureName, "body");
        // The file has no box; the driver's box pass gives one from the vertices.
        EXPECT_FLOAT_EQ(mesh.boxMin.x, -0.5f);
        // The box is computed from the converted vertices, whose y values are -2, 0 and 4, so
        // unlike a mirrored file box its minimum and maximum are in order.
        EXPECT_FLOAT_EQ(mesh.boxMin.y, -2);
        EXPECT_FLOAT_EQ(mesh.boxMax.y, 4);
        EXPECT_EQ(model.indexTotal, 6u);
    }
}

TEST(OrionMesh, NoTrianglesKeepsTheVertices)
{
    LoadOutcome out = loadBytes(orion(threeVertices, {}, names({"a.dds"})));
    ASSERT_NE(out.model, nullptr) << out.reason;
    EXPECT_EQ(out.model->meshes[0].indexCount, 0u);
    EXPECT_EQ(out.model->meshes[0].vertexCount, 3u);
    EXPECT_EQ(out.model->vertexTotal, 3u);
}

TEST(OrionMesh, TextureNameFromTheFirstDdsInTheTrailingBlock)
{
    struct Case {
        const char* name;
        ByteWriter block;
        // A null here stands for the 300-letter name, which must come back uncut. The name is
        // found by the first ".dds" and then loses its last four characters whatever they are, so
        // "a.dds.bak" becomes "a.dds".
        const char* texture;
    } cases[] = {
        {"first of two", names({"skin", "body.dds", "head.dds"}), "body"},
        {"folder kept", names({"maps\\rock.dds"}), "maps\\rock"},
        {"capitals are not found", names({"ROCK.DDS"}), ""},
        {"no .dds at all", names({"skin", "rock.png"}), ""},
        {"empty block", ByteWriter(), ""},
        {"only the extension", names({".dds"}), ""},
        {"later extension cut by four", names({"a.dds.bak"}), "a.dds"},
        // The name starts at the block even though the texture coordinates before it are
        // not zero: the walk back stops at the block's first byte.
        {"no zero before the name", ByteWriter().text("ab.dds").u8(0), "ab"},
        // No terminator: the name ends with the file.
        {"runs to the end", ByteWriter().cstr("x").text("tree.dds"), "tree"},
        // ".dd" in the last three bytes is not a match and is not read past.
        {"cut-off extension", ByteWriter().cstr("x").text("tree.dd"), ""},
        {"longer than 259", names({(std::string(300, 'n') + ".dds").c_str()}), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Non-zero texture coordinates right before the block.
        std::vector<Vertex> vertices = {{0, 0, 0, 0, 0, 1, 0.5f, 0.75f}};
        // With a single vertex, 0 is the only valid index, so the triangle is degenerate. The
        // loader has to accept that, as only the name is of interest here.
        LoadOutcome out = loadBytes(orion(vertices, {0, 0, 0}, c.block));
        ASSERT_NE(out.model, nullptr) << out.reason;
        const std::string expected = c.texture ? c.texture : std::string(300, 'n');
        EXPECT_EQ(out.model->materials[0].textureName, expected);
    }
}

TEST(OrionMesh, BrokenFilesFailWithAReason)
{
    const ByteWriter block = names({"a.dds"});
    // An empty mesh is exactly 104 bytes. Cutting it to 60 leaves both counts readable and only
    // the rest of the header missing.
    std::vector<uint8_t> shortHeader = orion({}, {}, ByteWriter());
    shortHeader.resize(60);
    // The count cases use an empty block, so no trailing bytes can make up for the missing data: a
    // fourth vertex needs 12 + 12 + 8 = 32 more bytes, a second triangle 6. Counts near 2^32 would
    // wrap in 32-bit size arithmetic and could then seem to fit. Valid indices lie strictly below
    // the vertex count.
    const std::vector<Refusal> cases = {
        {"header cut short", shortHeader, "header is cut short"},
        {"one vertex more than the file holds", orion(threeVertices, {0, 1, 2}, ByteWriter(), 0x101, 4),
         "only"},
        {"a triangle more than the file holds", orion(threeVertices, {0, 1, 2}, ByteWriter(), 0x101, -1, 2),
         "only"},
        {"counts near 2^32", orion(threeVertices, {0, 1, 2}, block, 0x101, 0xFFFFFFFF, 0xFFFFFFFF), "only"},
        {"index equal to the vertex count", orion(threeVertices, {0, 3, 1}, block), "is 3, not below"},
        {"index far out", orion(threeVertices, {0xFFFF, 0, 1}, block), "is 65535, not below"},
        {"triangles without vertices", orion({}, {0, 0, 0}, block), "is 0, not below"},
    };
    expectRefused(cases);
}

TEST(OrionMesh, MoreVerticesThanSixteenBitIndicesReachFails)
{
    // A 16-bit index reaches 65535, so 65536 vertices is the largest usable count and 65537 the
    // first to be refused.
    std::vector<Vertex> vertices(65537, Vertex{1, 2, 3, 0, 1, 0, 0, 0});
    LoadOutcome out = loadBytes(orion(vertices, {0, 1, 2}, names({"a.dds"})));
    EXPECT_EQ(out.model, nullptr);
    EXPECT_NE(out.reason.find("65537 vertices"), std::string::npos) << out.reason;
    vertices.pop_back();
    LoadOutcome largest = loadBytes(orion(vertices, {0, 1, 65535}, names({"a.dds"})));
    ASSERT_NE(largest.model, nullptr) << largest.reason;
    // The last index of the triangle comes first after rewinding, so this also shows that the
    // highest index survives.
    EXPECT_EQ(largest.model->meshes[0].indices[0], 65535);
}

TEST(OrionMesh, EveryPrefixFailsCleanlyOrLoads)
{
    EXPECT_EQ(truncationSweep(orion(threeVertices, {0, 1, 2, 1, 2, 0}, names({"skin", "maps\\body.dds"}))), "");
}

// The committed sample: its triangles must face out of the crate in the viewer's space, and
// agree with the normals the file carries.
TEST(OrionMesh, TheSampleCrateFacesOutward)
{
    const std::vector<uint8_t> bytes = readFileBytes(std::string(TRELVIK_SAMPLES_DIR) + "/crate.msh");
    // Stops here when the sample cannot be read, so that a missing file is not reported as a
    // loader failure.
    ASSERT_FALSE(bytes.empty());
    LoadOutcome out = loadBytes(bytes, "crate.msh");
    ASSERT_NE(out.model, nullptr) << out.reason;
    const Mesh& mesh = out.model->meshes[0];
    // Twelve triangles, two for each of a box's six sides.
    ASSERT_EQ(mesh.indexCount, 36u);
    EXPECT_STREQ(out.model->materials[0].textureName, "textures\\props\\crate");
    expectOutwardFaces(*out.model, true);
}
