/*
 * Builds OGF files in memory chunk by chunk, loads them through loadBytes and checks the resulting
 * model, or the reason given when the load is refused. Two generations are covered: one with a
 * 44-byte header, vertices in chunk 3, indices in 4 and children in 9, the other with a 4-byte
 * header, vertices in 7, indices in 8, a box in 6 and children in 17. The helpers nest: a visual
 * is one mesh, children() wraps visuals in a numbered list, and file44() puts a root header in
 * front. Chunk order matters, because a texture chunk opens the mesh that later chunks fill. The
 * last test runs the info tool on fixture files instead.
 */
#include <cmath>

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "tools/samples/byte_writer.h"
#include "tests/support/fixtures.h"
#include "tools/samples/xray_files.h"

using namespace xray;

namespace {

// Position components are all different and non-zero, so a wrong offset, a swapped axis or a
// missing y mirror shows up in the comparisons. Both generations' helpers write these same
// vertices.
const std::vector<OgfVertex> triangle = {
    {{1, 2, 3}, {0, 1, 0}, 0.25f, 0.75f},
    {{4, 5, 6}, {1, 0, 0}, 0.5f, 1},
    {{7, 8, 9}, {0, 0, 1}, 1, 0},
};

// One visual of the 44-byte-header generation: header, texture, vertices, indices.
ByteWriter visual44(const std::string& texture = "tex", const std::string& shader = "sh",
                    const std::vector<uint16_t>& indices = {0, 1, 2})
{
    ByteWriter w;
    // The radius of 3 is deliberately not what the box would give: half the diagonal of a 2 by 2
    // by 2 box is about 1.73. A mesh radius of 3 therefore proves that the stored value was used.
    w.chunk(1, ogfHeader44({-1, 0, -1}, {1, 2, 1}, 3));
    w.chunk(2, ogfTexture(texture, shader));
    w.chunk(3, ogfVertices112(triangle));
    w.chunk(4, ogfIndices(indices));
    return w;
}

// One visual of the 4-byte-header generation. Its header carries no box, so the bounds come from a
// chunk 6 of their own, which in the other generation is a sliding window. The box is written
// last, after the mesh it belongs to has been opened by the texture chunk.
ByteWriter visual4(const std::string& texture = "tex", Float3 boxMin = {0, 0, 0}, Float3 boxMax = {2, 2, 2})
{
    ByteWriter w;
    w.chunk(1, ByteWriter().u32(0));
    w.chunk(2, ogfTexture(texture, "sh"));
    w.chunk(7, ogfVertices112(triangle));
    w.chunk(8, ogfIndices({0, 1, 2}));
    w.chunk(6, ogfBox(boxMin, boxMax));
    return w;
}

// A root header chunk and then `body`.
std::vector<uint8_t> file44(const ByteWriter& body, Float3 boxMin = {0, 0, 0}, Float3 boxMax = {2, 4, 6})
{
    ByteWriter w;
    // The root radius 9 differs from the 3 in visual44, so a root value that leaked into a mesh
    // would be noticed.
    w.chunk(1, ogfHeader44(boxMin, boxMax, 9));
    w.raw(body);
    return w.bytes;
}

// Wraps the visuals in one chunk `id`, giving them consecutive numbers from `firstNumber`. With
// firstNumber 3 and two visuals the inner chunk ids are 3 and 4, which lets a nested list carry on
// the numbering of the list around it.
ByteWriter children(uint32_t id, const std::vector<ByteWriter>& visuals, uint32_t firstNumber = 0)
{
    ByteWriter body;
    for (size_t i = 0; i < visuals.size(); ++i)
        body.chunk(firstNumber + uint32_t(i), visuals[i]);
    ByteWriter w;
    w.chunk(id, body);
    return w;
}

} // namespace

TEST(Ogf, StaticModelMirrorsYAndKeepsTheHeaderBox)
{
    LoadOutcome out = loadBytes(visual44().bytes);
    ASSERT_NE(out.model, nullptr) << out.reason;
    const Model& model = *out.model;
    // The tag tells which generation was read: 0x4444 for the 44-byte header, 0x3333 for the
    // 4-byte one.
    EXPECT_EQ(model.formatTag, 0x4444u);
    ASSERT_EQ(model.meshCount, 1u);
    ASSERT_EQ(model.materialCount, 1u);
    EXPECT_STREQ(model.materials[0].textureName, "tex");
    EXPECT_STREQ(model.materials[0].shaderName, "sh");
    const Mesh& mesh = model.meshes[0];
    ASSERT_EQ(mesh.vertexCount, 3u);
    // Exact comparison is right here, since values are copied or negated and neither operation
    // rounds.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mesh.vertices[i].x, triangle[i].position.x);
        EXPECT_EQ(mesh.vertices[i].y, -triangle[i].position.y);
        EXPECT_EQ(mesh.vertices[i].z, triangle[i].position.z);
        EXPECT_EQ(mesh.vertices[i].u, triangle[i].u);
        EXPECT_EQ(mesh.vertices[i].v, triangle[i].v);
        EXPECT_EQ(mesh.normals[i].x, triangle[i].normal.x);
        EXPECT_EQ(mesh.normals[i].y, -triangle[i].normal.y);
        EXPECT_EQ(mesh.normals[i].z, triangle[i].normal.z);
    }
    ASSERT_EQ(mesh.indexCount, 3u);
    EXPECT_EQ(mesh.indices[0], 0);
    EXPECT_EQ(mesh.indices[2], 2);
    // Box y from 0 to 2 becomes 0 and -2, not re-sorted; the radius is the header's.
    EXPECT_EQ(mesh.boxMin.y, 0.0f);
    EXPECT_EQ(mesh.boxMax.y, -2.0f);
    EXPECT_EQ(mesh.boxMin.x, -1.0f);
    // The centre is taken after mirroring: (0 + -2) / 2 = -1.
    EXPECT_EQ(mesh.center.y, -1.0f);
    EXPECT_EQ(mesh.radius, 3.0f);
    // The header at offset 0 also gives the model's centre.
    EXPECT_EQ(model.center.y, -1.0f);
    EXPECT_EQ(model.center.x, 0.0f);
}

TEST(Ogf, HeaderOnlyFilesAndUnlistedHeaderSizesAreEmptyModels)
{
    LoadOutcome only = loadBytes(file44(ByteWriter(), {0, 0, 0}, {2, 4, 6}));
    ASSERT_NE(only.model, nullptr) << only.reason;
    EXPECT_EQ(only.model->meshCount, 0u);
    EXPECT_EQ(only.model->materialCount, 0u);
    // The box from (0, 0, 0) to (2, 4, 6) has its middle at (1, 2, 3), and mirroring turns y into
    // -2. No mesh is needed for this.
    EXPECT_EQ(only.model->center.x, 1.0f);
    EXPECT_EQ(only.model->center.y, -2.0f);
    EXPECT_EQ(only.model->center.z, 3.0f);

    // A first chunk of 12 bytes is neither of the two known header sizes, so no generation is
    // chosen. The complete visual behind it must then stay unread, while the load still succeeds
    // with tag 0.
    ByteWriter twelve;
    twelve.chunk(1, ByteWriter().zeros(12)).raw(visual44());
    LoadOutcome empty = loadBytes(twelve.bytes);
    ASSERT_NE(empty.model, nullptr) << empty.reason;
    EXPECT_EQ(empty.model->meshCount, 0u);
    EXPECT_EQ(empty.model->formatTag, 0u);
}

TEST(Ogf, EveryVertexFormatOfEachGeneration)
{
    // One vertex layout: `size` is the byte length of a vertex and the next four fields are byte
    // offsets inside it. The same code can differ between generations: code 1 means 60 bytes under
    // the large header but 36 under the small one. Codes 2, 3 and 4 are accepted only under the
    // large header, although the small one does take the 64-byte layout as 0x240E3300.
    struct Case {
        bool large;
        uint32_t code;
        size_t size, position, normal, u, v;
        bool accepted;
    } cases[] = {
        {true, 0x112, 32, 0, 12, 24, 28, true},
        {true, 1, 60, 0, 12, 48, 52, true},
        {true, 0x12071980, 60, 0, 12, 48, 52, true},
        {true, 2, 64, 4, 16, 56, 60, true},
        {true, 0x240E3300, 64, 4, 16, 56, 60, true},
        {true, 3, 70, 6, 18, 62, 66, true},   // floats at offsets that are not multiples of 4
        {true, 4, 76, 8, 20, 68, 72, true},
        {false, 0x112, 32, 0, 12, 24, 28, true},
        {false, 1, 36, 0, 12, 24, 28, true},
        {false, 0x12071980, 36, 0, 12, 24, 28, true},
        {false, 0x240E3300, 64, 4, 16, 56, 60, true},
        {false, 2, 64, 4, 16, 56, 60, false},
        {false, 3, 70, 6, 18, 62, 66, false},
        {false, 4, 76, 8, 20, 68, 72, false},
        {true, 5, 32, 0, 12, 24, 28, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.large ? "44-byte header" : "4-byte header") << ", code 0x"
                                        << std::hex << c.code);
        // The bytes are laid out as the case describes even when the code is not accepted, so a
        // refused case differs from a good one by its code and generation alone.
        const ByteWriter vertices = ogfVertices(c.code, c.size, c.position, c.normal, c.u, c.v, triangle);
        // A second visual after the first shows that the walk goes on after an unknown format.
        ByteWriter w;
        if (c.large) {
            w.chunk(1, ogfHeader44({0, 0, 0}, {1, 1, 1}, 1));
            w.chunk(9, ByteWriter()
                           .chunk(0, ByteWriter().chunk(1, ogfHeader44({0, 0, 0}, {1, 1, 1}, 1))
                                         .chunk(2, ogfTexture("a", "s"))
                                         .chunk(3, vertices)
                                         .chunk(4, ogfIndices({0, 1, 2})))
                           .chunk(1, visual44("b")));
        } else {
            // The same structure in the other generation's numbering: children in 17, vertices in
            // 7, indices in 8.
            w.chunk(1, ByteWriter().u32(0));
            w.chunk(17, ByteWriter()
                            .chunk(0, ByteWriter().chunk(1, ByteWriter().u32(0))
                                          .chunk(2, ogfTexture("a", "s"))
                                          .chunk(7, vertices)
                                          .chunk(8, ogfIndices({0, 1, 2})))
                            .chunk(1, visual4("b")));
        }
        LoadOutcome out = loadBytes(w.bytes);
        ASSERT_NE(out.model, nullptr) << out.reason;
        ASSERT_EQ(out.model->meshCount, 2u);
        // Checked for refused formats too: the sibling after the unknown format must arrive
        // complete.
        EXPECT_EQ(out.model->meshes[1].vertexCount, 3u);
        const Mesh& mesh = out.model->meshes[0];
        if (!c.accepted) {
            // Passed over: no vertices, and so no triangles to draw.
            EXPECT_EQ(mesh.vertexCount, 0u);
            // The index chunk is well formed and holds three entries, yet none may remain, because
            // 0, 1 and 2 would point at vertices that were not loaded. The file as a whole is not
            // refused for it.
            EXPECT_EQ(mesh.indexCount, 0u);
            continue;
        }
        ASSERT_EQ(mesh.vertexCount, 3u);
        EXPECT_EQ(mesh.indexCount, 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(mesh.vertices[i].x, triangle[i].position.x);
            EXPECT_EQ(mesh.vertices[i].y, -triangle[i].position.y);
            EXPECT_EQ(mesh.vertices[i].z, triangle[i].position.z);
            EXPECT_EQ(mesh.vertices[i].u, triangle[i].u);
            EXPECT_EQ(mesh.vertices[i].v, triangle[i].v);
            EXPECT_EQ(mesh.normals[i].y, -triangle[i].normal.y);
            EXPECT_EQ(mesh.normals[i].z, triangle[i].normal.z);
        }
    }
}

TEST(Ogf, ChildrenShareMaterialsAndTheNumberingRunsOn)
{
    // Children 0-2, a nested children chunk holding 3 and 4, then a top-level chunk whose id
    // continues the numbering: it is read as child 5. Chunk 0x12 after it is top-level again.
    ByteWriter nested = children(9, {visual44("a", "s"), visual44("a", "s")}, 3);
    ByteWriter body;
    // raw() appends the nested list as chunk 9 beside children 0 to 2, not inside a child number
    // 3. The walk has to enter it and go on counting from there.
    body.chunk(0, visual44("a", "s")).chunk(1, visual44("a", "s")).chunk(2, visual44("a", "t")).raw(nested);
    ByteWriter w;
    w.chunk(9, body);
    w.chunk(5, visual44("c", "s"));
    w.chunk(0x12, ByteWriter().zeros(10));
    w.chunk(6 + 0x30, visual44("d", "s")); // skipped: the numbering ended at 0x12
    LoadOutcome out = loadBytes(file44(w));
    ASSERT_NE(out.model, nullptr) << out.reason;
    const Model& model = *out.model;
    // Three direct children, two from the nested list and the one that continues at top level make
    // six. The visual with texture "d" must not be among them.
    ASSERT_EQ(model.meshCount, 6u);
    ASSERT_EQ(model.materialCount, 3u);
    // Materials are shared when both texture and shader match, and are numbered in order of first
    // use. The pairs in file order are a/s, a/s, a/t, a/s, a/s, c/s, which gives 0, 0, 1, 0, 0, 2.
    // The third mesh shows that an equal texture alone is not enough.
    const int32_t expected[6] = {0, 0, 1, 0, 0, 2};
    for (int m = 0; m < 6; ++m)
        EXPECT_EQ(model.meshes[m].materialIndex, expected[m]) << m;
    EXPECT_STREQ(model.materials[1].shaderName, "t");
    EXPECT_STREQ(model.materials[2].textureName, "c");
    // Only the root header (offset 0) sets the model's centre.
    EXPECT_EQ(model.center.y, -2.0f);
}

TEST(Ogf, SlidingWindowKeepsOnlyItsFirstWindow)
{
    // With 256 vertices every value of i % 256 is a valid index, and 600 indices make 200 whole
    // triangles. Refusals below therefore come from the windows and not from the indices.
    std::vector<OgfVertex> many(256, OgfVertex{{0, 0, 0}, {0, 1, 0}, 0, 0});
    std::vector<uint16_t> indices(600);
    // The repeating pattern reveals where a window begins: position 300, for example, holds 300 %
    // 256 = 44.
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = uint16_t(i % 256);
    // Builds a file whose first visual has 600 indices followed by one or more window chunks. The
    // windows come after the index chunk because they cut down the indices the mesh already holds.
    // Without the index chunk there is nothing for them to select from.
    auto withWindows = [&](const ByteWriter& window, bool withIndices = true,
                           const std::vector<ByteWriter>& moreWindows = {}) {
        ByteWriter v;
        v.chunk(1, ogfHeader44({0, 0, 0}, {1, 1, 1}, 1)).chunk(2, ogfTexture("t", "s"));
        v.chunk(3, ogfVertices112(many));
        if (withIndices)
            v.chunk(4, ogfIndices(indices));
        v.chunk(6, window);
        for (const ByteWriter& w : moreWindows)
            v.chunk(6, w);
        return file44(children(9, {v, visual44()}));
    };

    LoadOutcome out = loadBytes(withWindows(ogfSlidingWindow({{300, 50, 10}, {0, 200, 0}, {3, 1, 1}})));
    ASSERT_NE(out.model, nullptr) << out.reason;
    const Mesh& mesh = out.model->meshes[0];
    // A window gives a start position in the index array and a number of triangles, so {300, 50,
    // 10} keeps 50 * 3 = 150 indices from position 300. The other two windows of the chunk have no
    // effect.
    ASSERT_EQ(mesh.indexCount, 150u);
    for (uint32_t k = 0; k < 150; ++k)
        ASSERT_EQ(mesh.indices[k], (300 + k) % 256) << k;

    // A second sliding-window chunk counts in the indices the first one left; a new index
    // chunk starts again from its own array.
    LoadOutcome twice = loadBytes(withWindows(ogfSlidingWindow({{300, 50, 10}}), true,
                                              {ogfSlidingWindow({{3, 10, 0}})}));
    ASSERT_NE(twice.model, nullptr) << twice.reason;
    // The first chunk leaves positions 300 to 449. The second starts 3 into those, at original
    // position 303, and keeps 10 * 3 = 30 indices.
    ASSERT_EQ(twice.model->meshes[0].indexCount, 30u);
    for (uint32_t k = 0; k < 30; ++k)
        ASSERT_EQ(twice.model->meshes[0].indices[k], (303 + k) % 256) << k;

    // A chunk that lists no windows leaves the index array as it was.
    LoadOutcome none = loadBytes(withWindows(ogfSlidingWindow({})));
    ASSERT_NE(none.model, nullptr) << none.reason;
    EXPECT_EQ(none.model->meshes[0].indexCount, 600u);

    // The upper limit is inclusive: 0 + 200 * 3 = 600 ends exactly at the end of the array and is
    // accepted.
    LoadOutcome whole = loadBytes(withWindows(ogfSlidingWindow({{0, 200, 0}})));
    ASSERT_NE(whole.model, nullptr) << whole.reason;
    EXPECT_EQ(whole.model->meshes[0].indexCount, 600u);

    // A window outside the index array is refused, never read past.
    struct Bad {
        const char* what;
        // The smallest overrun is 451 + 50 * 3 = 601 against 600 indices. For the second chunk it
        // is 1 + 150 = 151 against the 150 left by the first. The hand-written payloads show the
        // layout: 16 bytes, a count, then 8 bytes per window. One claims 3 windows but holds 1,
        // and the 18-byte one ends inside the count.
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"runs past the end", withWindows(ogfSlidingWindow({{451, 50, 0}}))},
        {"starts past the end", withWindows(ogfSlidingWindow({{4000000000u, 1, 0}}))},
        {"no index chunk", withWindows(ogfSlidingWindow({{0, 1, 0}}), false)},
        {"window count past the chunk", withWindows(ByteWriter().zeros(16).u32(3).u32(0).u16(1).u16(0))},
        {"chunk too short for its count", withWindows(ByteWriter().zeros(18))},
        {"second window past what the first left",
         withWindows(ogfSlidingWindow({{300, 50, 10}}), true, {ogfSlidingWindow({{1, 50, 0}})})},
    };
    for (const Bad& b : bad) {
        LoadOutcome o = loadBytes(b.bytes);
        EXPECT_EQ(o.model, nullptr) << b.what;
        EXPECT_NE(o.reason.find("sliding"), std::string::npos) << b.what << ": " << o.reason;
    }
}

TEST(Ogf, SmallHeaderGenerationReadsItsOwnChunks)
{
    // Chunks 3, 4 and 5 are skipped in this generation; 9 is not a children chunk.
    ByteWriter first = visual4("a", {0, 0, 0}, {2, 4, 6});
    // These payloads of 5, 3 and 0 bytes are too short to be vertex or index chunks, so the load
    // succeeds only if the chunks are passed over by id without being parsed.
    first.chunk(3, ByteWriter().zeros(5)).chunk(4, ByteWriter().zeros(3)).chunk(5, ByteWriter());
    ByteWriter w;
    w.chunk(1, ByteWriter().u32(0));
    // Holds a valid visual on purpose: if chunk 9 were entered as a children list here, meshCount
    // would be 3.
    w.chunk(9, ByteWriter().chunk(0, visual4("skipped")));
    w.raw(children(17, {first, visual4("b", {-2, 0, 0}, {4, 2, 0})}));
    LoadOutcome out = loadBytes(w.bytes);
    ASSERT_NE(out.model, nullptr) << out.reason;
    const Model& model = *out.model;
    EXPECT_EQ(model.formatTag, 0x3333u);
    ASSERT_EQ(model.meshCount, 2u);
    const Mesh& mesh = model.meshes[0];
    EXPECT_EQ(mesh.vertexCount, 3u);
    EXPECT_EQ(mesh.vertices[1].y, -5.0f);
    EXPECT_EQ(mesh.indexCount, 3u);
    EXPECT_EQ(mesh.boxMax.y, -4.0f);
    // This generation's box chunk stores no radius, so it is half the box diagonal. For sides 2, 4
    // and 6 that is half the square root of 56, about 3.74.
    EXPECT_FLOAT_EQ(mesh.radius, 0.5f * std::sqrt(4.0f + 16.0f + 36.0f));
    EXPECT_EQ(mesh.center.z, 3.0f);
    // The first box gives the model's centre; the second box's centre x is 1, not 0, but the
    // rule only replaces a centre whose x is still 0.
    EXPECT_EQ(model.center.x, 1.0f);
    // Both boxes have centre x 1, so y is what tells them apart: -2 comes from the first box,
    // while the second would give -1.
    EXPECT_EQ(model.center.y, -2.0f);
    EXPECT_EQ(model.meshes[1].center.x, 1.0f);

    // A first box whose centre x is 0 lets the next box set the centre again.
    ByteWriter zero;
    zero.chunk(1, ByteWriter().u32(0));
    // The first centre x is (-1 + 1) / 2 = 0, which counts as not yet set. The second box then
    // supplies (0 + 4) / 2 = 2.
    zero.raw(children(17, {visual4("a", {-1, 0, 0}, {1, 2, 0}), visual4("b", {0, 0, 0}, {4, 4, 4})}));
    LoadOutcome again = loadBytes(zero.bytes);
    ASSERT_NE(again.model, nullptr) << again.reason;
    EXPECT_EQ(again.model->center.x, 2.0f);
}

TEST(Ogf, ChunksBeforeAnyMeshAreSkipped)
{
    // Vertex, index and sliding-window chunks before the first texture chunk have no mesh to
    // fill; a bounding box there still gives the model's centre.
    ByteWriter w;
    w.chunk(1, ogfHeader44({0, 0, 0}, {0, 0, 0}, 0));
    w.chunk(3, ogfVertices112(triangle)).chunk(4, ogfIndices({0, 1, 2, 2, 1, 0}));
    // Were there a mesh, this window would fit: 3 + 1 * 3 = 6 of the six indices above. The chunks
    // are thus skipped for want of a mesh and not for bad content.
    w.chunk(6, ogfSlidingWindow({{3, 1, 0}}));
    LoadOutcome large = loadBytes(w.bytes);
    ASSERT_NE(large.model, nullptr) << large.reason;
    EXPECT_EQ(large.model->meshCount, 0u);

    ByteWriter s;
    s.chunk(1, ByteWriter().u32(0)).chunk(6, ogfBox({2, 2, 2}, {4, 4, 4})).chunk(7, ogfVertices112(triangle));
    LoadOutcome small = loadBytes(s.bytes);
    ASSERT_NE(small.model, nullptr) << small.reason;
    EXPECT_EQ(small.model->meshCount, 0u);
    EXPECT_EQ(small.model->center.x, 3.0f);
    EXPECT_EQ(small.model->center.y, -3.0f);
}

TEST(Ogf, NamesWithoutTerminatorsEndWithTheirChunk)
{
    // The payload of a texture chunk is two strings, texture then shader. text() writes no
    // terminating zero and cstr() does, so the cases cover a name ended by the chunk, a missing
    // second name, an empty chunk, and extra bytes after the second name, which are ignored.
    struct Case {
        ByteWriter payload;
        const char *texture, *shader;
    } cases[] = {
        {ByteWriter().text("abc"), "abc", ""},
        {ByteWriter().cstr("abc").text("de"), "abc", "de"},
        {ByteWriter(), "", ""},
        {ByteWriter().cstr("abc").cstr("de").text("tail"), "abc", "de"},
    };
    for (const Case& c : cases) {
        ByteWriter v;
        // The vertex chunk follows directly, so a name read past its own chunk would pick up bytes
        // of the next chunk header and fail the comparison.
        v.chunk(1, ogfHeader44({0, 0, 0}, {1, 1, 1}, 1)).chunk(2, c.payload).chunk(3, ogfVertices112(triangle));
        LoadOutcome out = loadBytes(file44(children(9, {v})));
        ASSERT_NE(out.model, nullptr) << out.reason;
        EXPECT_STREQ(out.model->materials[0].textureName, c.texture);
        EXPECT_STREQ(out.model->materials[0].shaderName, c.shader);
    }
}

TEST(Ogf, TwoTextureChunksWithoutAHeaderBetweenMakeTwoMeshes)
{
    ByteWriter v = visual44("a", "s");
    // The visual already has a complete mesh. The second texture chunk opens another one, and the
    // vertex chunk after it must go to that mesh and leave the first unchanged.
    v.chunk(2, ogfTexture("b", "s")).chunk(3, ogfVertices112(triangle));
    LoadOutcome out = loadBytes(file44(children(9, {v})));
    ASSERT_NE(out.model, nullptr) << out.reason;
    ASSERT_EQ(out.model->meshCount, 2u);
    EXPECT_EQ(out.model->meshes[0].radius, 3.0f);
    EXPECT_EQ(out.model->meshes[1].radius, 0.0f); // no header chunk prepared its box
    EXPECT_EQ(out.model->meshes[1].vertexCount, 3u);
}

TEST(Ogf, DamagedFilesFailWithAReason)
{
    // Puts `tail` right after a texture chunk. A mesh is open by then, so vertex and index chunks
    // in the tail are really parsed; before the texture chunk they would be skipped and the damage
    // would go unseen.
    auto inChild = [](const ByteWriter& tail) {
        ByteWriter v;
        v.chunk(1, ogfHeader44({0, 0, 0}, {1, 1, 1}, 1)).chunk(2, ogfTexture("t", "s")).raw(tail);
        return file44(children(9, {v}));
    };
    ByteWriter cutChild;
    // Three bytes left over after the last chunk are too few for another chunk header, so the
    // child's size does not add up.
    cutChild.chunk(0, visual44().raw(ByteWriter().u8(1).u8(2).u8(3)));
    ByteWriter shortHeader;
    // The root header is intact and fixes the generation, so a 40-byte header in a child is an
    // error. In the root position an unlisted size gives an empty model instead.
    shortHeader.chunk(1, ByteWriter().zeros(40)).chunk(2, ogfTexture("t", "s"));
    // Each case breaks one rule. Two 32-byte vertices need 64 bytes where 32 follow, and
    // 0xFFFFFFFF of them would overflow a 32-bit product. Index 3 is the first value outside three
    // vertices, and four indices leave one over after a whole triangle.
    const std::vector<Refusal> cases = {
        {"vertex count past its chunk", inChild(ByteWriter().chunk(3, ByteWriter().u32(0x112).u32(2).zeros(32))),
         "run past"},
        {"huge vertex count", inChild(ByteWriter().chunk(3, ByteWriter().u32(0x112).u32(0xFFFFFFFF))), "run past"},
        {"index count past its chunk", inChild(ByteWriter().chunk(4, ByteWriter().u32(4).u16(0).u16(1).u16(2))),
         "run past"},
        {"index at the vertex count",
         inChild(ByteWriter().chunk(3, ogfVertices112(triangle)).chunk(4, ogfIndices({0, 1, 3}))), "index 2 is 3"},
        {"not whole triangles",
         inChild(ByteWriter().chunk(3, ogfVertices112(triangle)).chunk(4, ogfIndices({0, 1, 2, 0}))),
         "not whole triangles"},
        {"child sizes do not add up", file44(ByteWriter().chunk(9, cutChild)), "inside a chunk header"},
        {"chunk past its visual", inChild(ByteWriter().chunkHeader(0x20, 100)), "runs past"},
        {"chunk past the end of the file", file44(ByteWriter().chunkHeader(0x20, 100).zeros(20)), "runs past"},
        {"file ends inside a header", file44(ByteWriter().u32(0x20)), "inside a chunk header"},
        {"short header chunk", file44(children(9, {shortHeader})), "shorter than 44"},
        {"short bounding box", [] {
             ByteWriter s;
             s.chunk(1, ByteWriter().u32(0)).chunk(6, ByteWriter().zeros(20));
             return s.bytes;
         }(), "shorter than 24"},
    };
    expectRefused(cases);
}

TEST(Ogf, GeneratedModelsSurviveEveryTruncation)
{
    ByteWriter w;
    w.raw(children(9, {visual44("a"), visual44("b")}));
    ByteWriter v = visual44("c");
    v.chunk(6, ogfSlidingWindow({{0, 1, 3}}));
    // Id 2 continues the numbering of children 0 and 1, so this visual is read as a third child
    // outside the list. The cuts then also fall in that path and in a sliding window.
    w.chunk(2, v);
    EXPECT_EQ(truncationSweep(file44(w)), "");
    ByteWriter s;
    s.chunk(1, ByteWriter().u32(0)).raw(children(17, {visual4("a"), visual4("b")}));
    EXPECT_EQ(truncationSweep(s.bytes), "");
}

TEST(Ogf, RealFilesThroughTheInfoTool)
{
    // A null texture or shader means that the name is not compared for that file.
    struct Case {
        const char* file;
        uint32_t tag, vertices, indices;
        const char *texture, *shader;
    } cases[] = {
        {"ogf/test_fmt_ogf_st.ogf", 0x4444, 56, 132, "$shadertest", "models\\model"},
        {"ogf/test_fmt_ogf_pm_1_link.ogf", 0x4444, 56, 44 * 3, nullptr, nullptr},
        {"ogf/test_fmt_ogf_v3.ogf", 0x3333, 24, 36, "item\\item_ustroystva", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = fixturePath(c.file);
        // GTEST_SKIP returns from the whole test, so the first missing fixture also ends the cases
        // after it.
        if (path.empty())
            GTEST_SKIP() << "../shared/fixtures/ogf is not here";
        std::string out;
        // Fatal on purpose: the output of a failed run need not be JSON, and parse() throws on
        // anything else.
        ASSERT_EQ(runInfo("--json '" + path + "'", out), 0);
        const auto j = nlohmann::json::parse(out);
        EXPECT_EQ(j["formatTag"], c.tag);
        EXPECT_EQ(j["meshCount"], 1);
        EXPECT_EQ(j["materialCount"], 1);
        EXPECT_EQ(j["vertexTotal"], c.vertices);
        EXPECT_EQ(j["indexTotal"], c.indices);
        if (c.texture) {
            EXPECT_EQ(j["materials"][0]["textureName"], c.texture);
        }
        if (c.shader) {
            EXPECT_EQ(j["materials"][0]["shaderName"], c.shader);
        }
    }
}
