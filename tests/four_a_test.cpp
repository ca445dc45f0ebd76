/*
 * Exercises the loader on files assembled byte by byte in memory. Small builders write single
 * chunks (a material, vertices, indices, a name list) and nest them into meshes, mesh containers
 * and model files. Most tests hand those bytes to loadBytes with a path and, where a model names
 * companions, a table from path to bytes, then check the model or the reason for refusal. The path
 * matters as much as the bytes, because companion paths are derived from it. The two tests that
 * load from disk call loadModel instead and free the result with destroyModel.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/samples/byte_writer.h"
#include "tests/support/fixtures.h"

namespace {

// The fields of a float vertex that the reader uses. On disk 12 bytes lie between z and u, so a
// record is 32 bytes, not the 20 of this struct, and the fields are written one by one.
struct Vertex {
    float x, y, z, u, v;
};

// Two zero-terminated strings in chunk 2. A mesh needs this chunk ahead of its vertices, and
// meshes whose texture and shader both match share one material.
ByteWriter material(const std::string& texture, const std::string& shader)
{
    ByteWriter payload, out;
    payload.cstr(texture).cstr(shader);
    return out.chunk(2, payload);
}

// Bytes 12..23 of each record are filled with junk: the reader must not use them.
ByteWriter floatVertices(const std::vector<Vertex>& vertices)
{
    ByteWriter payload, out;
    // The count is the second word. A reader that took the first for it would see far more
    // vertices than 16-bit indices reach and refuse the file.
    payload.u32(0xDEADBEEF).u32(uint32_t(vertices.size()));
    for (const Vertex& v : vertices) {
        payload.f32(v.x).f32(v.y).f32(v.z);
        payload.f32(1e30f).f32(-7).f32(123);
        payload.f32(v.u).f32(v.v);
    }
    return out.chunk(3, payload);
}

// The leading byte says how many 61-byte blocks the reader must step over before the vertex count:
// with 2, the count starts 1 + 122 = 123 bytes into the payload. Each record is again 32 bytes: 6
// of position, 22 of junk, 4 of u and v.
ByteWriter packedVertices(uint8_t skipped, const std::vector<std::array<int16_t, 5>>& vertices)
{
    ByteWriter payload, out;
    payload.u8(skipped);
    for (int i = 0; i < skipped * 61; ++i)
        payload.u8(0xCD);
    payload.u32(uint32_t(vertices.size()));
    for (const auto& v : vertices) {
        // The cast keeps the bit pattern, so -5440 is stored as 60096 and the reader has to take
        // it back as signed.
        payload.u16(uint16_t(v[0])).u16(uint16_t(v[1])).u16(uint16_t(v[2]));
        for (int i = 0; i < 22; ++i)
            payload.u8(0xEE);
        payload.u16(uint16_t(v[3])).u16(uint16_t(v[4]));
    }
    return out.chunk(5, payload);
}

// The word and the indices are independent here, so a test can make them disagree; IndexCountRule
// shows how the loader settles it.
ByteWriter indexChunk(uint32_t word, const std::vector<uint16_t>& indices)
{
    ByteWriter payload, out;
    payload.u32(word);
    for (uint16_t i : indices)
        payload.u16(i);
    return out.chunk(4, payload);
}

// The smallest mesh that loads, in the order the reader needs: material, vertices, indices. The
// index word 3 has its upper 16 bits clear, so the count comes from the chunk's size, not from the
// word.
ByteWriter triangleMesh(const std::string& texture, const std::string& shader = "default")
{
    ByteWriter mesh;
    mesh.raw(material(texture, shader));
    mesh.raw(floatVertices({{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}}));
    mesh.raw(indexChunk(3, {0, 1, 2}));
    return mesh;
}

// A mesh file: container 9 holding meshes numbered 0, 1, 2, ...
std::vector<uint8_t> meshFile(const std::vector<ByteWriter>& meshes)
{
    ByteWriter payload, out;
    // Numbers must start at 0 and have no gap, since the reader stops at the first missing number
    // and would drop the meshes after it without an error.
    for (size_t i = 0; i < meshes.size(); ++i)
        payload.chunk(uint32_t(i), meshes[i]);
    return out.chunk(9, payload).bytes;
}

// Opens the files whose meshes or name list lie at file level instead of inside container 9.
ByteWriter leadingChunk()
{
    ByteWriter payload, out;
    payload.zeros(64);
    return out.chunk(1, payload);
}

// The text goes in unchanged, so empty entries, spaces and either kind of slash reach the loader
// as the test wrote them.
ByteWriter nameList(const std::string& text)
{
    ByteWriter payload, out;
    payload.u32(0).text(text).u8(0);
    return out.chunk(16, payload);
}

// A model file that names its companions and holds no meshes itself.
std::vector<uint8_t> modelNaming(const std::string& list)
{
    ByteWriter w;
    return w.raw(leadingChunk()).raw(nameList(list)).bytes;
}

} // namespace

TEST(FourA, MeshFileReadsConsecutiveMeshesAndSharesMaterials)
{
    // Three meshes, two materials: the first two agree in texture and shader, while the third
    // differs in its shader alone and so needs its own. That is why "wood" is expected twice.
    ByteWriter first = triangleMesh("wood", "models\\a");
    ByteWriter second;
    second.raw(material("wood", "models\\a"))
        .raw(floatVertices({{1, 2, 3, 0.25f, 0.75f}, {4, 5, 6, 0, 0}, {7, 8, 9, 1, 1}}))
        .raw(indexChunk(3, {2, 1, 0}));
    ByteWriter third = triangleMesh("wood", "models\\b");
    ByteWriter skippedNumber = triangleMesh("never");
    // Meshes 0, 1, 2 and then one numbered 4: the walk stops at the gap.
    ByteWriter payload, file;
    payload.chunk(0, first).chunk(1, second).chunk(2, third).chunk(4, skippedNumber);
    file.chunk(9, payload);

    LoadOutcome out = loadBytes(file.bytes, "props/crate.mesh");
    ASSERT_NE(out.model, nullptr) << out.reason;
    const Model& model = *out.model;
    EXPECT_EQ(model.formatTag, uint32_t(format4a));
    ASSERT_EQ(model.meshCount, 3u);
    EXPECT_EQ(textureNames(model), (std::vector<std::string>{"wood", "wood"}));
    EXPECT_STREQ(model.materials[0].shaderName, "models\\a");
    EXPECT_STREQ(model.materials[1].shaderName, "models\\b");
    EXPECT_EQ(model.meshes[0].materialIndex, 0);
    EXPECT_EQ(model.meshes[1].materialIndex, 0);
    EXPECT_EQ(model.meshes[2].materialIndex, 1);

    // y mirrored, u and v as stored, the junk in bytes 12..23 ignored; indices kept in order.
    const Mesh& mesh = model.meshes[1];
    ASSERT_EQ(mesh.vertexCount, 3u);
    EXPECT_EQ(mesh.vertices[0].x, 1.0f);
    EXPECT_EQ(mesh.vertices[0].y, -2.0f);
    EXPECT_EQ(mesh.vertices[0].z, 3.0f);
    EXPECT_EQ(mesh.vertices[0].u, 0.25f);
    EXPECT_EQ(mesh.vertices[0].v, 0.75f);
    ASSERT_EQ(mesh.indexCount, 3u);
    EXPECT_EQ(mesh.indices[0], 2);
    EXPECT_EQ(mesh.indices[2], 0);
    // The tail fills boxes from the vertices.
    EXPECT_EQ(mesh.boxMin.y, -8.0f);
    // x is not mirrored, so the largest stored x, 7, is the maximum; in y the largest stored
    // value, 8, became the minimum, -8.
    EXPECT_EQ(mesh.boxMax.x, 7.0f);
    // Three meshes of three vertices each; the mesh numbered 4 would have made it 12.
    EXPECT_EQ(model.vertexTotal, 9u);
    EXPECT_EQ(model.indexTotal, 9u);
}

TEST(FourA, FileLevelChunksAfterLeadingChunkOneAndInsideChunk15)
{
    ByteWriter entered;
    // The nested chunks begin 16 bytes into chunk 15, so a walk that started at its first byte
    // would read zeros as a chunk header.
    entered.zeros(16).raw(triangleMesh("inner"));
    ByteWriter file;
    // Chunk 77 means nothing to the loader and has to be stepped over by its length for chunk 15
    // to be found.
    file.raw(leadingChunk()).raw(triangleMesh("outer")).chunk(77, ByteWriter().zeros(5)).chunk(15, entered);
    LoadOutcome out = loadBytes(file.bytes, "model.model");
    ASSERT_NE(out.model, nullptr) << out.reason;
    EXPECT_EQ(out.model->meshCount, 2u);
    EXPECT_EQ(textureNames(*out.model), (std::vector<std::string>{"outer", "inner"}));
}

TEST(FourA, PackedVerticesAreScaled)
{
    ByteWriter mesh;
    // Positions are divided by 2720 and u and v by 2048. The first vertex gives x = 1, y = -1
    // after mirroring, z = -5440 / 2720 = -2, u = 1 and v = 1024 / 2048 = 0.5.
    mesh.raw(material("t", "s")).raw(packedVertices(2, {{2720, 2720, -5440, 2048, 1024}, {0, 0, 0, 0, 0}, {-2720, 0, 1360, -2048, 0}}))
        .raw(indexChunk(3, {0, 1, 2}));
    LoadOutcome out = loadBytes(meshFile({mesh}), "m.mesh");
    ASSERT_NE(out.model, nullptr) << out.reason;
    const MeshVertex& v = out.model->meshes[0].vertices[0];
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.y, -1.0f);
    EXPECT_FLOAT_EQ(v.z, -2.0f);
    EXPECT_FLOAT_EQ(v.u, 1.0f);
    EXPECT_FLOAT_EQ(v.v, 0.5f);
    // The third vertex checks the sign: read as unsigned, -2720 would be 62816 and x would come
    // out near 23.1 instead of -1.
    const MeshVertex& w = out.model->meshes[0].vertices[2];
    EXPECT_FLOAT_EQ(w.x, -1.0f);
    EXPECT_FLOAT_EQ(w.z, 0.5f);
    EXPECT_FLOAT_EQ(w.u, -1.0f);
}

// The word ahead of the indices has two meanings. With its upper 16 bits clear it is not used as a
// count: the payload less the 4-byte word gives (100 - 4) / 2 = 48 indices, whatever the 30 says.
// With any upper bit set, the low 16 bits count triangles: 8 gives 24 indices and leaves the rest
// unread, 0 gives an empty mesh that still loads, and 17 asks for more than is stored and fails.
TEST(FourA, IndexCountRule)
{
    struct Case {
        uint32_t word;
        size_t stored;
        int64_t expected; // -1: the load fails
    } cases[] = {
        {30, 48, 48},          // payload 100 bytes: 48 indices
        {0x00010010, 48, 48},  // upper bits set, low 16 bits 16 triangles
        {0xFFFF0008, 48, 24},  // 8 triangles
        {0x00010000, 48, 0},   // upper bits, no triangles
        {0x00010011, 48, -1},  // 17 triangles need 51 indices, 48 stored
        {5, 4, 3},             // a trailing partial triangle is dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        std::vector<uint16_t> indices(c.stored);
        // Every index stays below the mesh's three vertices, so a load can fail only over the
        // count.
        for (size_t i = 0; i < c.stored; ++i)
            indices[i] = uint16_t(i % 3);
        ByteWriter mesh;
        mesh.raw(material("t", "s")).raw(floatVertices({{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}}))
            .raw(indexChunk(c.word, indices));
        LoadOutcome out = loadBytes(meshFile({mesh}), "m.mesh");
        if (c.expected < 0) {
            EXPECT_EQ(out.model, nullptr);
            EXPECT_NE(out.reason.find("triangles"), std::string::npos) << out.reason;
            continue;
        }
        ASSERT_NE(out.model, nullptr) << out.reason;
        EXPECT_EQ(out.model->meshes[0].indexCount, uint32_t(c.expected));
    }
}

TEST(FourA, BrokenMeshesFailWithAReason)
{
    ByteWriter tooShortIndex;
    // Two bytes, where the leading word alone takes four.
    tooShortIndex.raw(material("t", "s")).chunk(4, ByteWriter().u16(0));
    ByteWriter beforeMaterial;
    beforeMaterial.raw(floatVertices({{0, 0, 0, 0, 0}}));
    ByteWriter outOfRange;
    // With one vertex the only valid index is 0, so 1 is the smallest that must be refused.
    outOfRange.raw(material("t", "s")).raw(floatVertices({{0, 0, 0, 0, 0}})).raw(indexChunk(3, {0, 0, 1}));
    ByteWriter tooMany;
    // 16-bit indices reach 65536 vertices, so this is the first count too many. The records are
    // all present, at 32 bytes each, so the refusal cannot come from missing data instead.
    tooMany.raw(material("t", "s")).chunk(3, ByteWriter().u32(0).u32(65537).zeros(65537 * 32));
    ByteWriter countPastData;
    // 100 vertices need 3200 bytes; the 64 present hold two.
    countPastData.raw(material("t", "s")).chunk(3, ByteWriter().u32(0).u32(100).zeros(64));
    struct Case {
        const char* name;
        ByteWriter mesh;
        const char* inReason;
    } cases[] = {
        {"index chunk shorter than its word", tooShortIndex, "too short"},
        {"vertices before any material", beforeMaterial, "before any material"},
        {"index past the vertices", outOfRange, "not below"},
        {"more vertices than 16-bit indices reach", tooMany, "more than 16-bit"},
        {"vertex count past the data", countPastData, "holds only"},
    };
    std::vector<Refusal> refusals;
    for (const Case& c : cases)
        refusals.push_back({c.name, meshFile({c.mesh}), c.inReason, "m.mesh"});
    expectRefused(refusals);
}

// An entry is appended to the part of the model's path before its "dynamic" folder, and ".mesh" is
// added: "d:\game\meshes\" and "dynamic\props\a" give "d:\game\meshes\dynamic\props\a.mesh". The
// empty entries made by the doubled and the trailing comma are passed over.
TEST(FourA, CompanionsLoadInListOrderFromTheModelsPath)
{
    const std::string modelPath = "d:\\game\\meshes\\dynamic\\props\\box.model";
    LoadOutcome out = loadBytes(modelNaming("dynamic\\props\\a,dynamic\\props\\b,,dynamic\\props\\c,"), modelPath,
                                {{"d:\\game\\meshes\\dynamic\\props\\a.mesh", meshFile({triangleMesh("a")})},
                                 {"d:\\game\\meshes\\dynamic\\props\\b.mesh", meshFile({triangleMesh("b")})},
                                 {"d:\\game\\meshes\\dynamic\\props\\c.mesh", meshFile({triangleMesh("c")})}});
    ASSERT_NE(out.model, nullptr) << out.reason;
    EXPECT_EQ(textureNames(*out.model), (std::vector<std::string>{"a", "b", "c"}));

    // A space after the comma belongs to the name.
    LoadOutcome spaced = loadBytes(modelNaming("dynamic\\a, dynamic\\b"), modelPath,
                                   {{"d:\\game\\meshes\\dynamic\\a.mesh", meshFile({triangleMesh("a")})},
                                    {"d:\\game\\meshes\\ dynamic\\b.mesh", meshFile({triangleMesh("b")})}});
    ASSERT_NE(spaced.model, nullptr) << spaced.reason;
    EXPECT_EQ(spaced.model->meshCount, 2u);
}

// Entries are written with backslashes, but the path asked for follows the model's own separators;
// an unconverted entry would match no companion here.
TEST(FourA, LinuxModelPathFindsCompanionsWithSlashes)
{
    LoadOutcome out = loadBytes(modelNaming("dynamic\\props\\box_part"), "meshes/dynamic/props/box.model",
                                {{"meshes/dynamic/props/box_part.mesh", meshFile({triangleMesh("part")})}});
    ASSERT_NE(out.model, nullptr) << out.reason;
    EXPECT_EQ(textureNames(*out.model), (std::vector<std::string>{"part"}));

    // The first "dynamic" followed by a separator counts, not one inside a longer name.
    LoadOutcome longer = loadBytes(modelNaming("dynamic\\p"), "/srv/dynamics/meshes/dynamic/box.model",
                                   {{"/srv/dynamics/meshes/dynamic/p.mesh", meshFile({triangleMesh("p")})}});
    // Cutting at the first run of those letters would ask for "/srv/dynamic/p.mesh", which is not
    // supplied, and the load would fail.
    EXPECT_NE(longer.model, nullptr) << longer.reason;
}

// Entries are judged by their form. The first goes one folder down and two up, ending above the
// folder that holds "dynamic"; a leading slash of either kind or a drive letter counts as
// absolute. The last two have an ordinary entry but a model path without a folder named exactly
// "dynamic", so there is nothing to resolve it against.
TEST(FourA, CompanionEntriesMayNotLeaveTheModelsTree)
{
    struct Case {
        const char* modelPath;
        const char* list;
        const char* inReason;
    } cases[] = {
        {"meshes/dynamic/box.model", "dynamic\\..\\..\\secret", "climbs out"},
        {"meshes/dynamic/box.model", "..", "climbs out"},
        {"meshes/dynamic/box.model", "\\etc\\passwd", "absolute"},
        {"meshes/dynamic/box.model", "/etc/passwd", "absolute"},
        {"meshes/dynamic/box.model", "c:\\windows\\x", "absolute"},
        {"meshes/props/box.model", "dynamic\\props\\part", "no dynamic folder"},
        {"meshes/dynamicprops/box.model", "dynamic\\props\\part", "no dynamic folder"},
    };
    std::vector<Refusal> refusals;
    for (const Case& c : cases)
        refusals.push_back({c.list, modelNaming(c.list), c.inReason, c.modelPath});
    expectRefused(refusals);
}

// Companion a loads, yet no partial model comes back, and the reason gives the full derived path
// of the one that is absent.
TEST(FourA, MissingCompanionFailsTheWholeLoad)
{
    LoadOutcome out = loadBytes(modelNaming("dynamic\\a,dynamic\\b"), "m/dynamic/x.model",
                                {{"m/dynamic/a.mesh", meshFile({triangleMesh("a")})}});
    EXPECT_EQ(out.model, nullptr);
    EXPECT_NE(out.reason.find("m/dynamic/b.mesh"), std::string::npos) << out.reason;
}

TEST(FourA, NameListEndsTheWalkAndACompanionListReplacesTheModels)
{
    // The container comes first, so the list after it is never read (no companion exists).
    ByteWriter containerFirst;
    containerFirst.raw(meshFile({triangleMesh("own")})).raw(nameList("dynamic\\missing"));
    LoadOutcome own = loadBytes(containerFirst.bytes, "m/dynamic/x.model");
    ASSERT_NE(own.model, nullptr) << own.reason;
    EXPECT_EQ(own.model->meshCount, 1u);

    // Companion a names b; the rest of the model's list (z, absent) is dropped.
    ByteWriter a;
    // Success is the proof here: had z still been asked for after b, its absence would have failed
    // the load.
    a.raw(leadingChunk()).raw(triangleMesh("a")).raw(nameList("dynamic\\b"));
    LoadOutcome chained = loadBytes(modelNaming("dynamic\\a,dynamic\\z"), "m/dynamic/x.model",
                                    {{"m/dynamic/a.mesh", a.bytes}, {"m/dynamic/b.mesh", meshFile({triangleMesh("b")})}});
    ASSERT_NE(chained.model, nullptr) << chained.reason;
    EXPECT_EQ(textureNames(*chained.model), (std::vector<std::string>{"a", "b"}));

    // Naming a companion twice loads it twice; lists naming each other in a loop fail.
    LoadOutcome twice = loadBytes(modelNaming("dynamic\\b,dynamic\\b"), "m/dynamic/x.model",
                                  {{"m/dynamic/b.mesh", meshFile({triangleMesh("b")})}});
    ASSERT_NE(twice.model, nullptr) << twice.reason;
    // Both copies are kept as meshes but share one material. Repeating a name within one list is
    // therefore not a loop; only lists that lead back to each other are.
    EXPECT_EQ(twice.model->meshCount, 2u);
    EXPECT_EQ(twice.model->materialCount, 1u);
    LoadOutcome loop = loadBytes(modelNaming("dynamic\\p"), "m/dynamic/x.model",
                                 {{"m/dynamic/p.mesh", modelNaming("dynamic\\q")},
                                  {"m/dynamic/q.mesh", modelNaming("dynamic\\p")}});
    EXPECT_EQ(loop.model, nullptr);
    EXPECT_NE(loop.reason.find("loop"), std::string::npos) << loop.reason;
}

TEST(FourA, CompanionOnDiskBesideTheModel)
{
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char root[] = "/tmp/trelvik-4a-XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    const std::string base = root;
    const std::string props = base + "/meshes/dynamic/props";
    ASSERT_EQ(mkdir((base + "/meshes").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((base + "/meshes/dynamic").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(props.c_str(), 0700), 0);
    // ASSERT_NE needs a function returning void, and on failure it leaves only this lambda, not
    // the test.
    auto write = [](const std::string& path, const std::vector<uint8_t>& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    write(props + "/box.model", modelNaming("dynamic\\props\\box_part"));
    write(props + "/box_part.mesh", meshFile({triangleMesh("part")}));

    std::string reason;
    Model* model = loadModel((props + "/box.model").c_str(), reason);
    ASSERT_NE(model, nullptr) << reason;
    EXPECT_EQ(model->meshCount, 1u);
    // Freed before the pointer is reused for the second load.
    destroyModel(model);

    // The same model must now fail, which shows that the companion is read from disk on each load.
    unlink((props + "/box_part.mesh").c_str());
    model = loadModel((props + "/box.model").c_str(), reason);
    EXPECT_EQ(model, nullptr);
    EXPECT_NE(reason.find("box_part.mesh"), std::string::npos) << reason;
    unlink((props + "/box.model").c_str());
    // rmdir removes only empty folders, so the files go first and then the folders from the
    // innermost out.
    rmdir(props.c_str());
    rmdir((base + "/meshes/dynamic").c_str());
    rmdir((base + "/meshes").c_str());
    rmdir(root);
}

TEST(FourA, TruncatedFilesFailOrLoadSoundly)
{
    ByteWriter packed;
    // The word 0x10001 states one triangle, so a cut among these indices leaves fewer than
    // promised, while the plain triangle beside it takes its count from the chunk's size. Together
    // the two meshes cover both vertex layouts and both count rules.
    packed.raw(material("p", "q")).raw(packedVertices(1, {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {0, 0, 0, 0, 0}}))
        .raw(indexChunk(0x10001, {0, 1, 2}));
    EXPECT_EQ(truncationSweep(meshFile({triangleMesh("a"), packed}), "m.mesh"), "");

    ByteWriter model;
    // With a mesh of its own and a list of two, cuts can fall in the mesh, between chunks or
    // inside a companion's name.
    model.raw(leadingChunk()).raw(triangleMesh("own")).raw(nameList("dynamic\\a,dynamic\\b"));
    EXPECT_EQ(truncationSweep(model.bytes, "m/dynamic/x.model",
                              {{"m/dynamic/a.mesh", meshFile({packed})}, {"m/dynamic/b.mesh", meshFile({triangleMesh("b")})}}),
              "");
}

TEST(FourA, SampleCrateLoadsItsLidFromDisk)
{
    std::string reason;
    Model* model = loadModel(TRELVIK_SAMPLES_DIR "/dynamic/props/crate.model", reason);
    ASSERT_NE(model, nullptr) << reason;
    // Meshes from a companion follow those the model holds, so the lid is mesh 1.
    EXPECT_EQ(model->meshCount, 2u);
    EXPECT_EQ(model->materialCount, 2u);
    EXPECT_LT(model->meshes[1].boxMin.y, model->meshes[0].boxMin.y); // the lid sits on top (-y)
    // Mirroring one axis turns a triangle's winding around while the indices keep their stored
    // order, so the facing is checked on the finished model.
    expectOutwardFaces(*model);
    destroyModel(model);
}
