#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tools/samples/byte_writer.h"
#include "tests/support/fixtures.h"

namespace {

// 3DS chunks have a 16-bit id and a 32-bit size that counts the 6-byte header.
ByteWriter chunk3ds(uint16_t id, const ByteWriter& payload)
{
    ByteWriter w;
    w.u16(id).u32(uint32_t(6 + payload.size())).raw(payload);
    return w;
}

ByteWriter points(const std::vector<std::array<float, 3>>& list)
{
    ByteWriter p;
    p.u16(uint16_t(list.size()));
    for (const auto& v : list)
        p.f32(v[0]).f32(v[1]).f32(v[2]);
    return chunk3ds(0x4110, p);
}

ByteWriter texels(const std::vector<std::array<float, 2>>& list)
{
    ByteWriter p;
    p.u16(uint16_t(list.size()));
    for (const auto& t : list)
        p.f32(t[0]).f32(t[1]);
    return chunk3ds(0x4140, p);
}

ByteWriter group(const std::string& material, const std::vector<uint16_t>& faces)
{
    ByteWriter p;
    p.cstr(material).u16(uint16_t(faces.size()));
    for (uint16_t f : faces)
        p.u16(f);
    return chunk3ds(0x4130, p);
}

ByteWriter faces(const std::vector<std::array<uint16_t, 3>>& list, const ByteWriter& groups = ByteWriter())
{
    ByteWriter p;
    p.u16(uint16_t(list.size()));
    for (const auto& f : list)
        p.u16(f[0]).u16(f[1]).u16(f[2]).u16(7);
    p.raw(groups);
    return chunk3ds(0x4120, p);
}

ByteWriter object(const std::string& name, const ByteWriter& triangleChildren)
{
    ByteWriter p;
    p.cstr(name).raw(chunk3ds(0x4100, triangleChildren));
    return chunk3ds(0x4000, p);
}

ByteWriter material(const std::string& name, const std::string& texture)
{
    ByteWriter p, colour, rgb;
    p.raw(chunk3ds(0xA000, ByteWriter().cstr(name)));
    rgb.u8(200).u8(100).u8(50);
    p.raw(chunk3ds(0xA020, chunk3ds(0x0011, rgb)));
    if (!texture.empty()) {
        ByteWriter map;
        map.raw(chunk3ds(0x0030, ByteWriter().u16(100))).raw(chunk3ds(0xA300, ByteWriter().cstr(texture)));
        p.raw(chunk3ds(0xA200, map));
    }
    return chunk3ds(0xAFFF, p);
}

std::vector<uint8_t> file3ds(const ByteWriter& editorChildren, const ByteWriter& after = ByteWriter())
{
    ByteWriter main;
    main.raw(chunk3ds(0x0002, ByteWriter().u32(3))).raw(chunk3ds(0x3D3D, editorChildren)).raw(after);
    return chunk3ds(0x4D4D, main).bytes;
}

// A textured triangle mesh of `count` vertices whose first face uses `materialName`.
ByteWriter texturedMesh(const std::string& name, size_t count, const std::string& materialName)
{
    std::vector<std::array<float, 3>> p;
    std::vector<std::array<float, 2>> t;
    for (size_t i = 0; i < count; ++i) {
        p.push_back({float(i), float(i % 2), 0});
        t.push_back({0, 0});
    }
    ByteWriter children;
    children.raw(points(p)).raw(texels(t));
    children.raw(faces({{0, 1, 2}}, materialName.empty() ? ByteWriter() : group(materialName, {0})));
    return object(name, children);
}

} // namespace

TEST(ThreeDs, ConvertsPositionsTexcoordsWindingAndNormals)
{
    ByteWriter children;
    children.raw(points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 2, 3}}));
    children.raw(texels({{0, 0}, {1, 0}, {0, 1}, {0.25f, 0.25f}}));
    children.raw(faces({{0, 1, 2}}, group("brick", {0})));
    ByteWriter editor;
    editor.raw(material("brick", "BRICK.TGA")).raw(object("wall", children));

    LoadOutcome out = loadBytes(file3ds(editor), "wall.3ds");
    ASSERT_NE(out.model, nullptr) << out.reason;
    const Model& model = *out.model;
    EXPECT_EQ(model.formatTag, uint32_t(format3ds));
    ASSERT_EQ(model.materialCount, 1u);
    EXPECT_STREQ(model.materials[0].textureName, "BRICK");
    EXPECT_STREQ(model.materials[0].shaderName, "default");
    ASSERT_EQ(model.meshCount, 1u);
    const Mesh& mesh = model.meshes[0];
    EXPECT_EQ(mesh.materialIndex, 0);
    ASSERT_EQ(mesh.vertexCount, 4u);
    // (X, Y, Z) -> (X, -Z, Y); v = 1 - t.
    EXPECT_EQ(mesh.vertices[3].x, 1.0f);
    EXPECT_EQ(mesh.vertices[3].y, -3.0f);
    EXPECT_EQ(mesh.vertices[3].z, 2.0f);
    EXPECT_EQ(mesh.vertices[3].u, 0.25f);
    EXPECT_EQ(mesh.vertices[3].v, 0.75f);
    // Face (0, 1, 2) reversed; its normal, from the unreversed order, points up (-y).
    ASSERT_EQ(mesh.indexCount, 3u);
    EXPECT_EQ(mesh.indices[0], 2);
    EXPECT_EQ(mesh.indices[1], 1);
    EXPECT_EQ(mesh.indices[2], 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(mesh.normals[i].y, -1.0f) << i;
        EXPECT_FLOAT_EQ(mesh.normals[i].x, 0.0f) << i;
    }
    EXPECT_EQ(mesh.normals[3].y, 0.0f); // used by no face
    // 3DS has no boxes: the tail's pass gives box mode one from the vertices.
    EXPECT_EQ(mesh.boxMin.y, -3.0f);
    EXPECT_EQ(mesh.boxMax.z, 2.0f);
    EXPECT_FLOAT_EQ(mesh.center.x, 0.5f);
}

TEST(ThreeDs, MaterialsAndMeshesKeepFileOrderAndEveryMeshGetsAMaterial)
{
    ByteWriter editor;
    editor.raw(material("zeta", "BRICK.TGA"))
        .raw(material("alpha", ""))       // no map: "default"
        .raw(material("mid", "ABCD"))     // exactly four characters: empty
        .raw(material("beta", "ab"))      // shorter than four: empty as well
        .raw(material("alpha", "DUP.TGA")); // a second "alpha": faces find the first
    ByteWriter untextured;
    untextured.raw(points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}})).raw(faces({{0, 1, 2}}, group("zeta", {0})));
    ByteWriter noFaces;
    noFaces.raw(points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}}))
        .raw(texels({{0, 0}}));
    editor.raw(texturedMesh("zz", 3, "mid"))
        .raw(object("aa", untextured))
        .raw(texturedMesh("mm", 5, "alpha"))
        .raw(texturedMesh("bb", 6, ""))
        .raw(texturedMesh("cc", 7, "unknown"))
        .raw(object("dd", noFaces));

    LoadOutcome out = loadBytes(file3ds(editor), "order.3ds");
    ASSERT_NE(out.model, nullptr) << out.reason;
    const Model& model = *out.model;
    EXPECT_EQ(textureNames(model), (std::vector<std::string>{"BRICK", "default", "", "", "DUP", "default"}));
    ASSERT_EQ(model.meshCount, 6u);
    const uint32_t vertexCounts[] = {3, 4, 5, 6, 7, 8};
    // Textured with a known first-face material: that material; otherwise the appended default.
    const int32_t materials[] = {2, 5, 1, 5, 5, 5};
    for (uint32_t m = 0; m < 6; ++m) {
        EXPECT_EQ(model.meshes[m].vertexCount, vertexCounts[m]) << m;
        EXPECT_EQ(model.meshes[m].materialIndex, materials[m]) << m;
    }
    EXPECT_EQ(model.meshes[5].indexCount, 0u);
    // One texel for eight points: the first vertex takes it, the rest keep (0, 0).
    EXPECT_EQ(model.meshes[5].vertices[0].v, 1.0f);
    EXPECT_EQ(model.meshes[5].vertices[7].v, 0.0f);
    for (uint32_t j = 0; j < model.materialCount; ++j)
        EXPECT_STREQ(model.materials[j].shaderName, "default");
}

TEST(ThreeDs, FilesWithoutMeshes)
{
    // A camera object and no triangle mesh; a keyframer after the editor is not read.
    ByteWriter camera;
    camera.cstr("cam").raw(chunk3ds(0x4700, ByteWriter().zeros(32)));
    ByteWriter editor;
    editor.raw(chunk3ds(0x4000, camera));
    LoadOutcome out = loadBytes(file3ds(editor, chunk3ds(0xB000, ByteWriter().zeros(40))), "cam.3ds");
    ASSERT_NE(out.model, nullptr) << out.reason;
    EXPECT_EQ(out.model->meshCount, 0u);
    EXPECT_EQ(out.model->materialCount, 0u);
}

// The first face's material as lib3ds would leave it: the last group naming face 0 in the
// last face list; the face indices are checked against the last point list, wherever it is.
TEST(ThreeDs, FirstFaceMaterialAndIndicesFollowTheLastLists)
{
    const ByteWriter three = points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const ByteWriter two = points({{0, 0, 0}, {1, 0, 0}});
    const ByteWriter uv = texels({{0, 0}, {1, 0}, {0, 1}});
    ByteWriter materials;
    materials.raw(material("red", "RED.TGA")).raw(material("blue", "BLUE.TGA"));
    struct Case {
        const char* name;
        ByteWriter mesh;
        int32_t material; // -1: the load fails
    };
    ByteWriter bothGroups, earlierList, pointsAfterFaces, pointsShrinkAfterFaces, noGroupForFace0;
    bothGroups.raw(three).raw(uv).raw(faces({{0, 1, 2}, {2, 1, 0}}, ByteWriter().raw(group("red", {0, 1})).raw(group("blue", {0}))));
    earlierList.raw(three).raw(uv).raw(faces({{0, 1, 2}}, group("blue", {0}))).raw(faces({{0, 1, 2}}, group("red", {0})));
    pointsAfterFaces.raw(two).raw(uv).raw(faces({{0, 1, 2}}, group("blue", {0}))).raw(three);
    pointsShrinkAfterFaces.raw(three).raw(uv).raw(faces({{0, 1, 2}})).raw(two);
    noGroupForFace0.raw(three).raw(uv).raw(faces({{0, 1, 2}, {2, 1, 0}}, group("blue", {1})));
    const Case cases[] = {
        {"two groups name face 0: the later wins", bothGroups, 1},
        {"an earlier face list's groups are gone", earlierList, 0},
        {"points after the faces are the ones checked", pointsAfterFaces, 1},
        {"a shorter point list after the faces", pointsShrinkAfterFaces, -1},
        {"no group names face 0: the default", noGroupForFace0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteWriter editor = materials;
        editor.raw(object("mesh", c.mesh));
        LoadOutcome out = loadBytes(file3ds(editor), "groups.3ds");
        if (c.material < 0) {
            EXPECT_EQ(out.model, nullptr);
            EXPECT_NE(out.reason.find("uses vertex 2 of 2"), std::string::npos) << out.reason;
            continue;
        }
        ASSERT_NE(out.model, nullptr) << out.reason;
        EXPECT_EQ(out.model->meshes[0].materialIndex, c.material);
    }
}

// Each of these trees makes lib3ds 1.3 loop forever, or read or write outside its heap blocks,
// or would leave it with a name too long for its buffers: the check must refuse them first.
TEST(ThreeDs, DamagedChunkTreesFailBeforeLib3dsSeesThem)
{
    const ByteWriter triangle = points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    ByteWriter zeroSize;
    zeroSize.raw(triangle).u16(0x1234).u32(0);
    ByteWriter overrun;
    overrun.raw(triangle).u16(0x1234).u32(100).zeros(4);
    ByteWriter stray;
    stray.raw(triangle).zeros(3);
    ByteWriter faceOutside;
    faceOutside.raw(triangle).raw(faces({{0, 1, 60000}}));
    ByteWriter groupOutside;
    groupOutside.raw(triangle).raw(faces({{0, 1, 2}}, group("m", {5000})));
    ByteWriter shortPoints;
    shortPoints.raw(chunk3ds(0x4110, ByteWriter().u16(50).zeros(12)));
    ByteWriter longGroupName;
    longGroupName.raw(triangle).raw(faces({{0, 1, 2}}, group(std::string(64, 'g'), {0})));
    ByteWriter unterminated;
    unterminated.raw(triangle).raw(faces({{0, 1, 2}}, chunk3ds(0x4130, ByteWriter().text("abc"))));

    std::vector<Refusal> cases = {
        {"zero-size chunk", file3ds(object("a", zeroSize)), "smaller than its header"},
        {"chunk past its parent", file3ds(object("a", overrun)), "remain"},
        {"stray bytes", file3ds(object("a", stray)), "stray"},
        {"face vertex past the points", file3ds(object("a", faceOutside)), "uses vertex"},
        {"material group face past the faces", file3ds(object("a", groupOutside)), "names face"},
        {"point count past the data", file3ds(object("a", shortPoints)), "too short"},
        {"object name of 64 characters", file3ds(object(std::string(64, 'n'), triangle)), "longer than"},
        {"group name of 64 characters", file3ds(object("a", longGroupName)), "longer than"},
        {"unterminated name", file3ds(object("a", unterminated)), "not terminated"},
        {"material name of 64 characters", file3ds(material(std::string(64, 'm'), "")), "longer than"},
    };
    for (Refusal& c : cases)
        c.path = "broken.3ds";
    expectRefused(cases);

    // The main chunk claiming more than the file holds: truncated.
    std::vector<uint8_t> cut = file3ds(object("a", triangle));
    cut.resize(cut.size() - 10);
    LoadOutcome truncated = loadBytes(cut, "cut.3ds");
    EXPECT_EQ(truncated.model, nullptr);
    EXPECT_NE(truncated.reason.find("0x4D4D"), std::string::npos) << truncated.reason;
}

TEST(ThreeDs, FixturesFromOtherPrograms)
{
    struct Case {
        const char* file;
        uint32_t meshes, vertices, triangles, materials;
    } cases[] = {
        {"3ds/cube_with_diffuse_texture.3DS", 1, 32, 12, 1},
        {"3ds/cubes_with_alpha.3DS", 5, 130, 60, 5},
        {"3ds/CameraRollAnimWithChildObject.3ds", 2, 52, 24, 1}, // none in the file: the default
        {"3ds/fels.3ds", 1, 386, 768, 2},                       // no texcoords: the default added
    };
    bool any = false;
    for (const Case& c : cases) {
        const std::string path = fixturePath(c.file);
        if (path.empty())
            continue;
        any = true;
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> bytes = readFileBytes(path);
        LoadOutcome out = loadBytes(bytes, path);
        ASSERT_NE(out.model, nullptr) << out.reason;
        EXPECT_EQ(out.model->meshCount, c.meshes);
        EXPECT_EQ(out.model->vertexTotal, c.vertices);
        EXPECT_EQ(out.model->indexTotal / 3, c.triangles);
        EXPECT_EQ(out.model->materialCount, c.materials);
    }
    if (!any)
        GTEST_SKIP() << "shared 3DS fixtures are absent";

    const std::string cube = fixturePath("3ds/cube_with_diffuse_texture.3DS");
    LoadOutcome textured = loadBytes(readFileBytes(cube), cube);
    ASSERT_NE(textured.model, nullptr) << textured.reason;
    EXPECT_EQ(textureNames(*textured.model), (std::vector<std::string>{"TEST"}));

    // Materials "04", "01", "05", "03", "Transparent" in the file; only "01" has a map. Sorted
    // by name it would come first; in file order it is material 1, and mesh i uses material i.
    const std::string cubes = fixturePath("3ds/cubes_with_alpha.3DS");
    LoadOutcome alpha = loadBytes(readFileBytes(cubes), cubes);
    ASSERT_NE(alpha.model, nullptr) << alpha.reason;
    EXPECT_EQ(textureNames(*alpha.model),
              (std::vector<std::string>{"default", "BERETTA_", "default", "default", "default"}));
    for (uint32_t m = 0; m < alpha.model->meshCount; ++m)
        EXPECT_EQ(alpha.model->meshes[m].materialIndex, int32_t(m));

    const std::string empty = fixturePath("3ds/invalid_empty.3ds");
    if (!empty.empty()) {
        LoadOutcome none = loadBytes(readFileBytes(empty), empty);
        EXPECT_EQ(none.model, nullptr);
        EXPECT_FALSE(none.reason.empty());
    }
}

// Every prefix, and every byte set to a few values, either fails with a reason or loads a
// valid Model; run under the sanitizer build this also shows lib3ds never steps outside.
TEST(ThreeDs, TruncatedAndCorruptedFilesNeverCrash)
{
    ByteWriter children;
    children.raw(points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}))
        .raw(texels({{0, 0}, {1, 0}, {0, 1}, {1, 1}}))
        .raw(faces({{0, 1, 2}, {1, 3, 2}}, group("m", {0, 1})));
    ByteWriter editor;
    editor.raw(material("m", "SKIN.PNG")).raw(object("body", children));
    std::vector<uint8_t> built = file3ds(editor);
    EXPECT_EQ(truncationSweep(built, "built.3ds"), "");

    std::vector<std::vector<uint8_t>> inputs = {built};
    const std::string fixture = fixturePath("3ds/cube_with_diffuse_texture.3DS");
    if (!fixture.empty())
        inputs.push_back(readFileBytes(fixture));
    for (const std::vector<uint8_t>& original : inputs) {
        for (size_t i = 2; i < original.size(); ++i) { // keep "MM" so the 3DS reader runs
            for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(original[i] ^ 0x80)}) {
                std::vector<uint8_t> bytes = original;
                bytes[i] = value;
                LoadOutcome out = loadBytes(bytes, "corrupt.3ds");
                if (!out.model) {
                    EXPECT_FALSE(out.reason.empty()) << i;
                    // lib3ds keeps a nesting record in a fixed static buffer that a read
                    // failing halfway never unwinds: the check must refuse every bad tree.
                    EXPECT_EQ(out.reason.find("lib3ds"), std::string::npos) << i << ": " << out.reason;
                    continue;
                }
                std::string invalid;
                EXPECT_TRUE(validateModel(*out.model, invalid)) << i << ": " << invalid;
            }
        }
    }
}

TEST(ThreeDs, SampleHouseKeepsFileOrder)
{
    std::string reason;
    Model* model = loadModel(TRELVIK_SAMPLES_DIR "/house.3ds", reason);
    ASSERT_NE(model, nullptr) << reason;
    EXPECT_EQ(textureNames(*model), (std::vector<std::string>{"ROOF", "BRICK"}));
    ASSERT_EQ(model->meshCount, 2u);
    EXPECT_EQ(model->meshes[0].materialIndex, 1); // walls: brick
    EXPECT_EQ(model->meshes[1].materialIndex, 0); // roof: roof tiles
    expectOutwardFaces(*model);
    destroyModel(model);
}

namespace {

ByteWriter colourBytes(uint16_t id, uint8_t r, uint8_t g, uint8_t b)
{
    return chunk3ds(id, chunk3ds(0x0011, ByteWriter().u8(r).u8(g).u8(b)));
}

ByteWriter percent(uint16_t id, uint16_t value) { return chunk3ds(id, chunk3ds(0x0030, ByteWriter().u16(value))); }

ByteWriter textureMap(uint16_t id, const std::string& name)
{
    return chunk3ds(id, ByteWriter().raw(chunk3ds(0x0030, ByteWriter().u16(100))).raw(chunk3ds(0xA300, ByteWriter().cstr(name))));
}

// Two materials: "glass" with every value and map the record keeps, "plain" with nothing but
// its name; then one textured mesh whose three faces use both, with smoothing groups and a
// mesh frame.
std::vector<uint8_t> detailedFile(const ByteWriter& faceChildren, const ByteWriter& extraMaterialChunks = ByteWriter())
{
    ByteWriter glass;
    glass.raw(chunk3ds(0xA000, ByteWriter().cstr("glass")));
    glass.raw(colourBytes(0xA010, 51, 51, 51)).raw(colourBytes(0xA020, 255, 0, 102));
    glass.raw(chunk3ds(0xA030, chunk3ds(0x0010, ByteWriter().f32(0.5f).f32(0.25f).f32(2.0f))));
    glass.raw(percent(0xA040, 40)).raw(percent(0xA050, 25)).raw(percent(0xA084, 50));
    glass.raw(chunk3ds(0xA081, ByteWriter()));
    glass.raw(textureMap(0xA200, "GLASS.JPG")).raw(textureMap(0xA204, "GLASS_S.TGA"));
    glass.raw(textureMap(0xA230, "GLASS_N.PNG")).raw(textureMap(0xA210, "GLASS_A.BMP"));
    glass.raw(extraMaterialChunks);
    ByteWriter plain;
    plain.raw(chunk3ds(0xA000, ByteWriter().cstr("plain")));

    ByteWriter matrix;
    // X axis, Y axis, Z axis, origin in 3DS axes.
    for (float v : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 10.0f, 20.0f, 30.0f})
        matrix.f32(v);
    ByteWriter children;
    children.raw(points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
    children.raw(texels({{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    ByteWriter list;
    list.u16(3);
    for (std::array<uint16_t, 3> f : {std::array<uint16_t, 3>{0, 1, 2}, {1, 3, 2}, {0, 2, 3}})
        list.u16(f[0]).u16(f[1]).u16(f[2]).u16(7);
    list.raw(faceChildren);
    children.raw(chunk3ds(0x4120, list));
    children.raw(chunk3ds(0x4160, matrix));
    ByteWriter editor;
    editor.raw(chunk3ds(0xAFFF, glass)).raw(chunk3ds(0xAFFF, plain)).raw(object("pane", children));
    return file3ds(editor);
}

ByteWriter smoothingChunk(const std::vector<uint32_t>& groups)
{
    ByteWriter p;
    for (uint32_t g : groups)
        p.u32(g);
    return chunk3ds(0x4150, p);
}

} // namespace

TEST(ThreeDs, DetailKeepsMaterialValuesEveryTextureSlotFaceMaterialsAndSmoothing)
{
    ByteWriter faceChildren;
    faceChildren.raw(group("plain", {1})).raw(group("glass", {0, 2})).raw(smoothingChunk({1, 3, 0}));
    LoadOutcome out = loadWithDetail(detailedFile(faceChildren), "pane.3ds");
    ASSERT_NE(out.model, nullptr) << out.reason;
    const ModelDetail& detail = out.detail;

    // One record per Model material, in the Model's order.
    ASSERT_EQ(detail.materials.size(), out.model->materialCount);
    ASSERT_EQ(detail.materials.size(), 2u);
    const DetailMaterial& glass = detail.materials[0];
    EXPECT_EQ(glass.name, "glass");
    EXPECT_EQ(glass.modelMaterial, 0);
    EXPECT_TRUE(glass.hasColors);
    EXPECT_FLOAT_EQ(glass.diffuse[0], 1.0f);
    EXPECT_FLOAT_EQ(glass.diffuse[1], 0.0f);
    EXPECT_FLOAT_EQ(glass.diffuse[2], 0.4f);
    EXPECT_FLOAT_EQ(glass.ambient[0], 0.2f);
    EXPECT_FLOAT_EQ(glass.specular[1], 0.25f);
    EXPECT_FLOAT_EQ(glass.specular[2], 1.0f) << "colours are kept within 0..1";
    EXPECT_FLOAT_EQ(glass.emissive[2], 0.2f);
    EXPECT_FLOAT_EQ(glass.opacity, 0.75f);
    EXPECT_FLOAT_EQ(glass.shininess, 0.4f);
    EXPECT_TRUE(glass.twoSided);
    EXPECT_FALSE(glass.alphaCutout);
    EXPECT_EQ(glass.textures[textureDiffuse], "GLASS.JPG");
    EXPECT_EQ(glass.textures[textureSpecular], "GLASS_S.TGA");
    EXPECT_EQ(glass.textures[textureNormal], "GLASS_N.PNG");
    EXPECT_EQ(glass.textures[textureOpacity], "GLASS_A.BMP");
    const DetailMaterial& plain = detail.materials[1];
    EXPECT_EQ(plain.name, "plain");
    EXPECT_FALSE(plain.hasColors);
    EXPECT_FALSE(plain.twoSided);
    EXPECT_EQ(plain.textures[textureDiffuse], "");

    ASSERT_EQ(detail.meshes.size(), 1u);
    const MeshDetail& mesh = detail.meshes[0];
    EXPECT_EQ(out.model->meshes[0].materialIndex, 0) << "the Model keeps the first face's material";
    EXPECT_EQ(mesh.faceMaterials, (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(mesh.smoothingGroups, (std::vector<uint32_t>{1, 3, 0}));
    EXPECT_EQ(mesh.smoothing, smoothingSharedBit);
    EXPECT_FALSE(mesh.storedNormals);
    // The frame's origin (10, 20, 30) in 3DS axes is (10, -30, 20) in the Model's.
    EXPECT_FLOAT_EQ(mesh.matrix[12], 10.0f);
    EXPECT_FLOAT_EQ(mesh.matrix[13], -30.0f);
    EXPECT_FLOAT_EQ(mesh.matrix[14], 20.0f);
    EXPECT_FLOAT_EQ(mesh.matrix[0] + mesh.matrix[5] + mesh.matrix[10], 3.0f);
}

// What the record cannot trust is left out, never read past its chunk, and the load goes on
// as it would without the record.
TEST(ThreeDs, DetailLeavesOutWhatDoesNotHoldItsBytes)
{
    struct Case {
        const char* what;
        ByteWriter faceChildren;
        ByteWriter materialChunks;
    };
    std::string longName(70, 'x');
    std::vector<Case> cases;
    cases.push_back({"smoothing list shorter than the faces", ByteWriter().raw(smoothingChunk({1, 2})), ByteWriter()});
    cases.push_back({"all faces in one group", ByteWriter().raw(group("glass", {0, 1, 2})),
                     ByteWriter().raw(chunk3ds(0xA030, chunk3ds(0x0010, ByteWriter().f32(0.5f))))});
    cases.push_back({"overlong bump map name", ByteWriter(), ByteWriter().raw(textureMap(0xA230, longName))});
    cases.push_back({"a percentage cut short", ByteWriter(), ByteWriter().raw(chunk3ds(0xA050, chunk3ds(0x0030, ByteWriter().u8(9))))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadOutcome out = loadWithDetail(detailedFile(c.faceChildren, c.materialChunks), "pane.3ds");
        ASSERT_NE(out.model, nullptr) << out.reason;
        ASSERT_EQ(out.detail.meshes.size(), 1u);
        const MeshDetail& mesh = out.detail.meshes[0];
        EXPECT_TRUE(mesh.smoothingGroups.empty());
        EXPECT_TRUE(mesh.faceMaterials.empty());
    }
    // One group for every face: the mesh's material, not a list.
    LoadOutcome one = loadWithDetail(detailedFile(ByteWriter().raw(group("plain", {0, 1, 2}))), "pane.3ds");
    ASSERT_NE(one.model, nullptr) << one.reason;
    EXPECT_EQ(one.detail.meshes[0].material, 1);
    // A cut specular colour keeps lib3ds's own; an overlong bump name is dropped, the rest kept.
    LoadOutcome cut = loadWithDetail(detailedFile(ByteWriter(), ByteWriter().raw(textureMap(0xA230, longName))), "pane.3ds");
    ASSERT_NE(cut.model, nullptr);
    EXPECT_EQ(cut.detail.materials[0].textures[textureNormal], "GLASS_N.PNG");
    EXPECT_EQ(truncationSweep(detailedFile(ByteWriter().raw(group("plain", {1})).raw(smoothingChunk({1, 3, 0}))), "pane.3ds"), "");
}

TEST(ThreeDs, DetailOfFixturesFromOtherPrograms)
{
    const std::string cubes = fixturePath("3ds/cubes_with_alpha.3DS");
    if (cubes.empty())
        GTEST_SKIP() << "../shared/fixtures is not there";
    LoadOutcome out = loadWithDetail(readFileBytes(cubes), cubes);
    ASSERT_NE(out.model, nullptr) << out.reason;
    ASSERT_EQ(out.detail.materials.size(), 5u);
    const DetailMaterial& clear = out.detail.materials[4];
    EXPECT_EQ(clear.name, "Transparent");
    EXPECT_NEAR(clear.opacity, 0.83f, 1e-6f);
    EXPECT_NEAR(clear.diffuse[0], 178 / 255.0f, 1e-6f);
    EXPECT_EQ(out.detail.materials[1].textures[textureDiffuse], "BERETTA_.JPG");
    // Each cube's faces use one material, and every face is in a smoothing group.
    ASSERT_EQ(out.detail.meshes.size(), 5u);
    for (size_t m = 0; m < 5; ++m) {
        EXPECT_TRUE(out.detail.materials[m].hasColors);
        EXPECT_EQ(out.detail.meshes[m].material, int32_t(m));
        EXPECT_TRUE(out.detail.meshes[m].faceMaterials.empty());
        EXPECT_EQ(out.detail.meshes[m].smoothingGroups.size(), 12u);
    }
}
