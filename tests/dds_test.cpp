/*
 * Checks how a DDS file is loaded as a model: a flat quad of four vertices and two triangles,
 * shaped like the texture and carrying its name. Most tests build a header in memory and pass it
 * to the loader along with a path, which also supplies the texture name. The last one sends real
 * files through the info tool and checks its JSON against the same rules.
 */
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "tools/samples/byte_writer.h"
#include "tests/support/fixtures.h"

namespace {

// Builds just enough of a DDS file for the quad: the magic and four numbers, 20 bytes in all, with
// the height before the width. Zeros fill it up to the requested size, and a size below 20 cuts it
// short.
std::vector<uint8_t> dds(uint32_t width, uint32_t height, size_t size = 128)
{
    ByteWriter w;
    w.text("DDS ").u32(124).u32(0x1007).u32(height).u32(width);
    // Without this test, size - w.size() would wrap around to a huge count whenever the requested
    // size is below 20.
    if (w.size() < size)
        w.zeros(size - w.size());
    w.bytes.resize(size);
    return w.bytes;
}

} // namespace

TEST(DdsQuad, KeepsTheTexturesProportions)
{
    // The longer side becomes 1 and the other keeps its ratio to it, so 317x177 gives x = 1 and y
    // = 177 / 317, about 0.56.
    struct Case {
        uint32_t width, height;
        float x, y; // vertex 0 is (-x, y)
    } cases[] = {
        {256, 128, 1, 0.5f},
        {128, 256, 0.5f, 1},
        {64, 64, 1, 1},
        {100, 0, 1, 0},   // flattened onto y = 0
        {0, 100, 0, 1},   // flattened onto x = 0
        {0, 0, 1, 1},     // both zero: nothing to scale by, the square
        {317, 177, 1, 177.0f / 317.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        LoadOutcome out = loadBytes(dds(c.width, c.height), "textures/wood.dds");
        ASSERT_NE(out.model, nullptr) << out.reason;
        const Model& model = *out.model;
        EXPECT_EQ(model.formatTag, uint32_t(formatDds));
        ASSERT_EQ(model.meshCount, 1u);
        ASSERT_EQ(model.materialCount, 1u);
        const Mesh& mesh = model.meshes[0];
        ASSERT_EQ(mesh.vertexCount, 4u);
        ASSERT_EQ(mesh.indexCount, 6u);
        // Each row is x, y, z, u, v. The corners go round the quad from (-x, y), and v is 1 at +y
        // and 0 at -y.
        const float expected[4][5] = {
            {-c.x, c.y, 0, 0, 1}, {c.x, c.y, 0, 1, 1}, {c.x, -c.y, 0, 1, 0}, {-c.x, -c.y, 0, 0, 0}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(mesh.vertices[i].x, expected[i][0]) << i;
            EXPECT_FLOAT_EQ(mesh.vertices[i].y, expected[i][1]) << i;
            EXPECT_EQ(mesh.vertices[i].z, 0.0f);
            EXPECT_EQ(mesh.vertices[i].u, expected[i][3]);
            EXPECT_EQ(mesh.vertices[i].v, expected[i][4]);
            EXPECT_EQ(mesh.normals[i].z, -1.0f);
            EXPECT_EQ(mesh.normals[i].x, 0.0f);
        }
        // The two triangles share the diagonal between vertices 1 and 3.
        const uint16_t indices[6] = {0, 3, 1, 1, 3, 2};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(mesh.indices[i], indices[i]);
        EXPECT_EQ(model.vertexTotal, 4u);
        EXPECT_EQ(model.indexTotal, 6u);
        // The file has no box; one from the vertices lets box mode outline the quad.
        EXPECT_FLOAT_EQ(mesh.boxMax.x, c.x);
        EXPECT_FLOAT_EQ(mesh.boxMin.y, -c.y);
    }
}

TEST(DdsQuad, TextureNameIsThePathWithoutItsLastFourCharacters)
{
    // The cut goes by length alone: the extension's case does not matter, and folders and
    // backslashes stay as they are. A path of four characters or fewer leaves nothing.
    struct Case {
        const char* path;
        const char* texture;
    } cases[] = {
        {"textures\\wood.dds", "textures\\wood"},
        {"/home/me/ROCK.DDS", "/home/me/ROCK"},
        {"a.dds", "a"},
        {".dds", ""},
        {"x", ""},      // nothing before a would-be extension
        {"", ""},
    };
    for (const Case& c : cases) {
        LoadOutcome out = loadBytes(dds(8, 8), c.path);
        ASSERT_NE(out.model, nullptr) << c.path;
        EXPECT_STREQ(out.model->materials[0].textureName, c.texture);
        EXPECT_STREQ(out.model->materials[0].shaderName, "default");
    }
}

TEST(DdsQuad, AHeaderCutBeforeItsSizesFails)
{
    // Width is the last number needed and ends at byte 20, so 19 bytes must still fail and exactly
    // 20 must load.
    for (size_t size = 8; size < 20; ++size) {
        LoadOutcome out = loadBytes(dds(8, 8, size), "t.dds");
        EXPECT_EQ(out.model, nullptr) << size;
        EXPECT_NE(out.reason.find("dds: header"), std::string::npos) << out.reason;
    }
    LoadOutcome exact = loadBytes(dds(8, 8, 20), "t.dds");
    EXPECT_NE(exact.model, nullptr);
    EXPECT_EQ(truncationSweep(dds(300, 20), "t.dds"), "");
}

TEST(DdsQuad, RealFilesThroughTheInfoTool)
{
    struct Case {
        const char* file;
        float x, y;
    } cases[] = {
        {"dds/BC1DXT1_RGB_Modern_317x177.dds", 1, 177.0f / 317.0f},
        {"dds/BC1DXT1_RGB_Modern_320x180.dds", 1, 180.0f / 320.0f},
        {"dds/CubemapLayoutGuide.dds", 1, 1},
    };
    for (const Case& c : cases) {
        const std::string path = fixturePath(c.file);
        // The skip leaves the whole test, so one missing fixture also ends the cases after it.
        if (path.empty())
            GTEST_SKIP() << "../shared/fixtures is not here";
        std::string out;
        // The path stands in single quotes for the shell, so it must not contain one itself.
        ASSERT_EQ(runInfo("--json --full '" + path + "'", out), 0) << c.file;
        const auto j = nlohmann::json::parse(out);
        EXPECT_EQ(j["formatTag"], 0x20534444u);
        EXPECT_EQ(j["meshCount"], 1);
        EXPECT_EQ(j["triangleCount"], 2);
        // Vertex 0 is the corner (-x, y), so its two coordinates are enough to show the
        // proportions.
        EXPECT_FLOAT_EQ(j["meshes"][0]["vertices"][0][0].get<float>(), -c.x);
        EXPECT_FLOAT_EQ(j["meshes"][0]["vertices"][0][1].get<float>(), c.y);
        EXPECT_EQ(j["materials"][0]["textureName"], path.substr(0, path.size() - 4));
    }
}
