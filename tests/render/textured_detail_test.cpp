// Textured pictures drawn from what the file holds beyond the Model: a 3DS mesh whose faces use
// several materials shows each face's texture, and lit textured pictures shade by the file's
// smoothing groups, not by the one face normal the Model keeps at a shared corner.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include "tests/render/image_compare.h"
#include "tests/support/fixtures.h"
#include "tests/support/scratch_folder.h"
#include "tools/samples/byte_writer.h"

namespace {

ByteWriter chunk3ds(uint16_t id, const ByteWriter& payload)
{
    ByteWriter w;
    w.u16(id).u32(uint32_t(6 + payload.size())).raw(payload);
    return w;
}

ByteWriter material3ds(const std::string& name, const std::string& map)
{
    ByteWriter p;
    p.raw(chunk3ds(0xA000, ByteWriter().cstr(name)));
    if (!map.empty())
        p.raw(chunk3ds(0xA200, ByteWriter().raw(chunk3ds(0x0030, ByteWriter().u16(100)))
                                   .raw(chunk3ds(0xA300, ByteWriter().cstr(map)))));
    return chunk3ds(0xAFFF, p);
}

// A unit cube on 8 shared corners (corner index x + 2y + 4z), two triangles a side, wound
// counter-clockwise seen from outside as 3DS files are.
const std::array<std::array<uint16_t, 3>, 12> cubeFaces = {{
    {4, 5, 7}, {4, 7, 6},   // +z
    {0, 2, 3}, {0, 3, 1},   // -z
    {5, 1, 3}, {5, 3, 7},   // +x
    {0, 4, 6}, {0, 6, 2},   // -x
    {6, 7, 3}, {6, 3, 2},   // +y
    {0, 1, 5}, {0, 5, 4},   // -y
}};

struct FaceGroup {
    std::string material;
    std::vector<uint16_t> faces;
};

// The cube as one mesh: `groups` give the faces' materials (the first group's first face is the
// one the Model keeps), `smoothing` one value a face or nothing.
std::vector<uint8_t> cubeFile(const std::vector<std::pair<std::string, std::string>>& materials,
                              const std::vector<FaceGroup>& groups, const std::vector<uint32_t>& smoothing)
{
    ByteWriter points, texels, faces;
    points.u16(8);
    texels.u16(8);
    for (int k = 0; k < 8; ++k) {
        points.f32(float(k & 1)).f32(float((k >> 1) & 1)).f32(float((k >> 2) & 1));
        texels.f32(float(k & 1)).f32(float((k >> 1) & 1));
    }
    faces.u16(uint16_t(cubeFaces.size()));
    for (const auto& f : cubeFaces)
        faces.u16(f[0]).u16(f[1]).u16(f[2]).u16(7);
    for (const FaceGroup& g : groups) {
        ByteWriter list;
        list.cstr(g.material).u16(uint16_t(g.faces.size()));
        for (uint16_t face : g.faces)
            list.u16(face);
        faces.raw(chunk3ds(0x4130, list));
    }
    if (!smoothing.empty()) {
        ByteWriter list;
        for (uint32_t s : smoothing)
            list.u32(s);
        faces.raw(chunk3ds(0x4150, list));
    }
    ByteWriter triangles, named, editor, main;
    triangles.raw(chunk3ds(0x4110, points)).raw(chunk3ds(0x4140, texels)).raw(chunk3ds(0x4120, faces));
    named.cstr("cube").raw(chunk3ds(0x4100, triangles));
    editor.raw(chunk3ds(0x3D3E, ByteWriter().u32(3)));
    for (const auto& m : materials)
        editor.raw(material3ds(m.first, m.second));
    editor.raw(chunk3ds(0x4000, named));
    main.raw(chunk3ds(0x0002, ByteWriter().u32(3))).raw(chunk3ds(0x3D3D, editor));
    return chunk3ds(0x4D4D, main).bytes;
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && whole;
}

bool writeFlatTexture(const std::string& path, uint8_t r, uint8_t g, uint8_t b)
{
    RgbImage image;
    image.width = image.height = 4;
    for (int i = 0; i < 16; ++i)
        image.pixels.insert(image.pixels.end(), {r, g, b});
    std::string reason;
    return writePngFile(path, image, reason);
}

// The cube in `folder` drawn by trelvik-shot with `args`, as RGBA (alpha marks the model).
void shootCube(const std::string& folder, const std::vector<uint8_t>& file, const std::string& args, RgbImage& image)
{
    static int shots = 0;
    const std::string model = folder + "/cube.3ds";
    ASSERT_TRUE(writeBytes(model, file));
    LoadOutcome loaded = loadBytes(file, model);
    ASSERT_NE(loaded.model, nullptr) << loaded.reason;
    expectOutwardFaces(*loaded.model);
    // Kept in the build folder to be looked at when a case fails.
    const std::string out = outputPath(std::string("detail.") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                       "." + std::to_string(++shots) + ".png");
    // A thumbnail sizes and places the picture itself.
    const std::string place = args.find("--thumbnail") == std::string::npos ? " --size 200x200 --zoom 4" : "";
    std::string errors, reason;
    ASSERT_EQ(runShot(shellQuote(model) + " " + shellQuote(out) + place +
                          " --seed 7 --rot 30,40,0 --no-guides --transparent " + args,
                      errors),
              0)
        << errors;
    EXPECT_EQ(errors, "");
    ASSERT_TRUE(readPngFile(out, image, reason, true)) << reason;
    ASSERT_EQ(image.channels, 4);
}

struct Coverage {
    long covered = 0, red = 0, blue = 0;
    std::set<uint32_t> colours;
};

Coverage coverage(const RgbImage& image)
{
    Coverage c;
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const uint8_t* p = &image.pixels[i];
        if (!p[3])
            continue;
        ++c.covered;
        c.red += p[0] > p[2] + 60;
        c.blue += p[2] > p[0] + 60;
        c.colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
    return c;
}

} // namespace

// Each side's first triangle uses "red", its second "blue": every picture that draws textures
// shows both, unlit and lit, in a plain shot and in a thumbnail; the untextured solid picture
// keeps one material for the mesh as it always has.
TEST(TexturedDetail, EachFaceDrawsItsOwnMaterialsTexture)
{
    const ScratchFolder scratch("faces");
    ASSERT_FALSE(scratch.path.empty());
    ASSERT_TRUE(writeFlatTexture(scratch.path + "/red.png", 255, 0, 0));
    ASSERT_TRUE(writeFlatTexture(scratch.path + "/blue.png", 0, 0, 255));
    std::vector<uint16_t> first, second;
    for (uint16_t t = 0; t < 12; t += 2) {
        first.push_back(t);
        second.push_back(uint16_t(t + 1));
    }
    const std::vector<uint8_t> file =
        cubeFile({{"red", "RED.PNG"}, {"blue", "BLUE.PNG"}}, {{"red", first}, {"blue", second}}, {});
    const struct {
        const char* args;
        bool bothTextures;
    } cases[] = {
        {"--mode solid --textured", true},
        {"--mode solid --light 1 --textured", true},
        {"--thumbnail 128 --view start", true},
        {"--mode solid --light 1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        RgbImage image;
        shootCube(scratch.path, file, c.args, image);
        if (HasFatalFailure())
            return;
        const Coverage seen = coverage(image);
        ASSERT_GT(seen.covered, 2000);
        if (c.bothTextures) {
            EXPECT_GT(seen.red, seen.covered / 4);
            EXPECT_GT(seen.blue, seen.covered / 4);
            EXPECT_GT(seen.red + seen.blue, seen.covered * 9 / 10);
        } else {
            EXPECT_EQ(seen.red + seen.blue, 0) << "the untextured picture draws material colours, not textures";
        }
    }
}

// A lit cube under a white texture: flat where the file's smoothing groups keep its sides apart
// (or where it has none and its sides meet at right angles), one colour a visible side; smooth
// where one group holds every face. The untextured lit picture keeps the Model's normals (one
// face's at each shared corner), which shade a side unevenly.
TEST(TexturedDetail, LitTexturedPicturesShadeByTheFilesSmoothingGroups)
{
    const ScratchFolder scratch("smoothing");
    ASSERT_FALSE(scratch.path.empty());
    ASSERT_TRUE(writeFlatTexture(scratch.path + "/white.png", 255, 255, 255));
    std::vector<uint16_t> all(12);
    for (uint16_t t = 0; t < 12; ++t)
        all[t] = t;
    std::vector<uint32_t> bySide(12), oneGroup(12, 1);
    for (size_t t = 0; t < 12; ++t)
        bySide[t] = 1u << (t / 2);
    const struct {
        const char* what;
        std::vector<uint32_t> smoothing;
        const char* args;
        bool flat;
    } cases[] = {
        {"a group a side", bySide, "--textured", true},
        {"no smoothing groups, right angles", {}, "--textured", true},
        {"one group for every face", oneGroup, "--textured", false},
        {"a group a side, untextured", bySide, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RgbImage image;
        shootCube(scratch.path, cubeFile({{"white", "WHITE.PNG"}}, {{"white", all}}, c.smoothing),
                  std::string("--mode solid --light 1 ") + c.args, image);
        if (HasFatalFailure())
            return;
        const Coverage seen = coverage(image);
        ASSERT_GT(seen.covered, 2000);
        if (c.flat)
            EXPECT_LE(seen.colours.size(), 3u);
        else
            EXPECT_GT(seen.colours.size(), 30u);
    }
}
