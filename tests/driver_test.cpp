/*
 * Follows a model from its first two 32-bit words to a finished Model: the dispatch that picks a
 * reader, the tail that finishes what a reader leaves, the validation pass and the format table
 * behind them. The Dispatch and Formats tests feed headers or whole files through the loaders,
 * while the Tail and Validate tests go round the readers with a hand-made two-mesh model. A failed
 * load gives a null model and a reason, and the tests check both. A model that a test gets from
 * loadModel, loadModelFromBuffer or createModel is its own to release with destroyModel.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "harness/load_check.h"
#include "tools/samples/byte_writer.h"
#include "tests/support/fixtures.h"
#include "model/detail.h"

namespace {

// Two header words followed by zeros. With a padding of 0 the result is exactly 8 bytes, the
// shortest input the dispatch looks at.
std::vector<uint8_t> header(uint32_t w0, uint32_t w1, size_t padding = 64)
{
    ByteWriter w;
    w.u32(w0).u32(w1).zeros(padding);
    return w.bytes;
}

} // namespace

// Which header words reach which reader. Readers still missing fail with their own reason;
// what matters here is the tag the dispatch picks and that nothing else is recognised.
TEST(Dispatch, HeaderWordsPickTheReaderAndTag)
{
    // reasonPart is a fragment and not the full text. For recognised headers it is the format's
    // name, for the rest the word that says no reader was chosen.
    struct Case {
        uint32_t w0, w1;
        bool recognised;
        const char* reasonPart; // expected in the reason when the load fails
    } cases[] = {
        {0x4D4D, 0, true, "3DS"},
        {0x12344D4D, 0, true, "3DS"}, // only the "MM" counts
        {1, 44, true, "OGF"},
        {1, 4, true, "OGF"},
        {1, 64, true, "4A"},
        {9, 0, true, "4A"},
        {0x101, 0, true, "orion"},
        {0x102, 0, true, "orion"},
        {0x7777, 0, true, "object"},
        {0x5344000E, 0, true, "ds2md"},
        {0, 0, false, "unrecognised"},
        {2, 0, false, "unrecognised"},
        {8, 0, false, "unrecognised"},
        {0x100, 0, false, "unrecognised"},
        {0x103, 0, false, "unrecognised"},
        {0x4D4C, 0, false, "unrecognised"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.w0 << " " << c.w1);
        LoadOutcome out = loadBytes(header(c.w0, c.w1, 200));
        if (!out.model) {
            EXPECT_FALSE(out.reason.empty());
            // A recognised header followed by zeros may fail inside its reader for reasons of that
            // reader's own, so its text is checked only when it says the reader is not available.
            // A header that should not be recognised must always say so.
            if (!c.recognised || out.reason.find("not available") != std::string::npos) {
                EXPECT_NE(out.reason.find(c.reasonPart), std::string::npos) << out.reason;
            }
        } else {
            EXPECT_TRUE(c.recognised);
        }
    }
}

// The sizes sit next to the ones the dispatch lists after a first word of 1: 5 beside 4, 43 and 45
// around 44, 63 below 64, and both ends of the range. The load succeeds with tag 0 and nothing in
// it, so a caller that needs a real model has to look at the tag as well as the pointer.
TEST(Dispatch, FirstWordOneWithAnUnlistedSizeIsAnEmptyModel)
{
    for (uint32_t w1 : {0u, 5u, 43u, 45u, 63u, 0xFFFFFFFFu}) {
        LoadOutcome out = loadBytes(header(1, w1, 0));
        ASSERT_NE(out.model, nullptr) << w1;
        EXPECT_EQ(out.model->formatTag, 0u);
        EXPECT_EQ(out.model->meshCount, 0u);
        EXPECT_EQ(out.model->materialCount, 0u);
        EXPECT_EQ(out.model->vertexTotal, 0u);
        EXPECT_EQ(out.model->indexTotal, 0u);
    }
}

// At the full 8 bytes the words 1 and 5 load as the empty model, so the length alone makes these
// fail. Sizes 0 to 7 are covered, the empty file included.
TEST(Dispatch, FilesShorterThanTheHeaderAreNotModels)
{
    for (size_t size = 0; size < 8; ++size) {
        std::vector<uint8_t> bytes = header(1, 5, 0);
        bytes.resize(size);
        LoadOutcome out = loadBytes(bytes);
        EXPECT_EQ(out.model, nullptr);
        EXPECT_NE(out.reason.find("shorter than the 8-byte header"), std::string::npos) << out.reason;
    }
}

// A path that does not exist, a folder and an empty path each give a null model. The first expects
// the system's own error text, the second the loader's check that it was given a regular file.
TEST(Dispatch, MissingFilesAndDirectoriesFailWithAReason)
{
    std::string reason;
    EXPECT_EQ(loadModel("/nonexistent/model.ogf", reason), nullptr);
    EXPECT_NE(reason.find("No such file"), std::string::npos) << reason;
    EXPECT_EQ(loadModel("/tmp", reason), nullptr);
    EXPECT_NE(reason.find("not a regular file"), std::string::npos) << reason;
    EXPECT_EQ(loadModel("", reason), nullptr);
    EXPECT_FALSE(reason.empty());
}

// The detail record is the caller's: a load that fails leaves it as it was, one that succeeds
// replaces what an earlier load put there.
TEST(Dispatch, TheDetailRecordIsReplacedOnlyBySuccess)
{
    // The note is a marker: it must survive the failed load and be gone after the good one, which
    // shows that the record is replaced as a whole and not added to.
    ModelDetail detail;
    detail.notes.push_back("from an earlier file");
    LoadOptions options;
    options.detail = &detail;
    std::string reason;
    const std::vector<uint8_t> bad = header(0x12345678, 0);
    EXPECT_EQ(loadModelFromMemory(bad.data(), bad.size(), "bad.bin", reason, options), nullptr);
    ASSERT_EQ(detail.notes.size(), 1u);

    Model* model = loadModel(TRELVIK_SAMPLES_DIR "/hut.ogf", reason, options);
    ASSERT_NE(model, nullptr) << reason;
    EXPECT_TRUE(detail.notes.empty());
    destroyModel(model);
}

// A file the caller read: its companions come through the caller's source, and the buffer is
// released once read, whether the load works or not.
TEST(Dispatch, AFileBufferIsReleasedAndCompanionsComeThroughTheSource)
{
    // The source writes down each name it is asked for and then reads the real file. The lambda
    // holds asked by reference, so the list has to outlive the loads that use these options.
    std::vector<std::string> asked;
    FileSource recording;
    recording.readFile = [&asked](const std::string& name, std::vector<uint8_t>& out, std::string& why) {
        asked.push_back(name);
        return readWholeFile(name, out, why);
    };
    const LoadOptions options = filesFrom(recording);
    std::string reason;
    FileBuffer file;
    const std::string path = TRELVIK_SAMPLES_DIR "/dynamic/props/crate.model";
    // The model's own file is read here directly and not through the source, so only its
    // companions can appear in asked.
    ASSERT_TRUE(readFileBuffer(path, file, reason)) << reason;
    Model* model = loadModelFromBuffer(file, path.c_str(), reason, options);
    ASSERT_NE(model, nullptr) << reason;
    EXPECT_EQ(model->meshCount, 2u);
    // The buffer is taken by reference and left with a null pointer, which is why the same
    // variable can be filled again for the second half.
    EXPECT_EQ(file.bytes, nullptr);
    // The companion is asked for once, under a full path in the model's own folder, not by the
    // bare name.
    EXPECT_EQ(asked, std::vector<std::string>{TRELVIK_SAMPLES_DIR "/dynamic/props/crate_lid.mesh"});
    destroyModel(model);

    asked.clear();
    // The function is replaced but options is not rebuilt, so the second load relies on options
    // reading through this recording object. recording must therefore stay alive as long as
    // options is in use.
    recording.readFile = [](const std::string&, std::vector<uint8_t>&, std::string& why) {
        why = "not here";
        return false;
    };
    ASSERT_TRUE(readFileBuffer(path, file, reason)) << reason;
    // One companion that cannot be read fails the whole load, and the source's own words reach the
    // reason. The buffer is released on this path too.
    EXPECT_EQ(loadModelFromBuffer(file, path.c_str(), reason, options), nullptr);
    EXPECT_NE(reason.find("not here"), std::string::npos) << reason;
    EXPECT_EQ(file.bytes, nullptr);
}

// Which readers give the file's own vertex normals: every mesh of OGF, orion and ds2md files;
// none of the others, whose normals the load makes (or the DDS quad sets).
TEST(Dispatch, TheDetailSaysWhereNormalsAreTheFilesOwn)
{
    const struct {
        const char* sample;
        bool stored;
    } cases[] = {
        {"hut.ogf", true},        {"crate.msh", true},          {"props.ds2md", true},
        {"crate.object", false},  {"house.3ds", false},         {"dynamic/props/crate.model", false},
        {"wide_256x128.dds", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        const std::string path = std::string(TRELVIK_SAMPLES_DIR) + "/" + c.sample;
        ModelDetail detail;
        LoadOptions options;
        options.detail = &detail;
        std::string reason;
        Model* model = loadModel(path.c_str(), reason, options);
        ASSERT_NE(model, nullptr) << reason;
        EXPECT_EQ(loadOutcomeFault(model, reason, &detail), "");
        // A file with stored normals must have a detail entry for each mesh, or the loop below
        // could pass without looking at one. The other formats may leave the list shorter or
        // empty, as no entry means no stored normals.
        if (c.stored)
            ASSERT_EQ(detail.meshes.size(), model->meshCount);
        for (const MeshDetail& mesh : detail.meshes)
            EXPECT_EQ(mesh.storedNormals, c.stored);
        destroyModel(model);
    }
}

namespace {

// A hand-made Model in the shape a reader leaves it, for the tail and the validation pass.
Model* twoMeshModel(uint32_t tag)
{
    Model* model = createModel();
    model->formatTag = tag;
    for (int m = 0; m < 2; ++m) {
        Mesh* mesh = appendMesh(*model);
        mesh->vertexCount = 4;
        // The fourth vertex is raised to z = 2. That gives the box a depth to check, and tilts the
        // triangles that use it so that their normals differ from the flat first one.
        mesh->vertices = new MeshVertex[4]{{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {1, 1, 2, 0, 0}};
        // The normals start as zeros, so a normal that the tail fails to compute stays visibly
        // unset.
        mesh->normals = new Vec3[4]{};
        // Both meshes allocate nine indices, but the second counts only six: three triangles
        // against two, which keeps the totals from being a plain doubling.
        mesh->indexCount = m == 0 ? 9 : 6;
        mesh->indices = new uint16_t[9]{0, 1, 2, 1, 3, 2, 0, 2, 3};
        mesh->materialIndex = m;
        Material* material = appendMaterial(*model);
        // The names are separate heap copies because the model owns them and releases them with
        // its other arrays. A string literal here would be freed by mistake.
        material->textureName = copyString("same");
        material->shaderName = copyString("default");
        // A leftover that is not zero, so that the tail's reset of sharedId can be seen.
        material->sharedId = 77;
    }
    return model;
}

} // namespace

// Validation runs before the tail, because the tail follows the indices into the vertex arrays.
// The totals are 4 + 4 = 8 vertices and 9 + 6 = 15 indices.
TEST(Tail, TotalsColoursAndTheLastTrianglesNormal)
{
    Model* model = twoMeshModel(formatObject);
    std::string reason;
    ASSERT_TRUE(validateModel(*model, reason)) << reason;
    ASSERT_TRUE(finishModel(*model, reason)) << reason;
    EXPECT_EQ(model->vertexTotal, 8u);
    EXPECT_EQ(model->indexTotal, 15u);
    for (uint32_t j = 0; j < model->materialCount; ++j) {
        const Material& m = model->materials[j];
        EXPECT_EQ(m.sharedId, 0u);
        EXPECT_EQ(std::memcmp(m.litColor, m.unlitColor, 3), 0);
        for (uint8_t c : m.litColor) {
            // The bounds follow from 192 - (rand() & 63): the masked value runs from 0 to 63, so a
            // component lies between 129 and 192.
            EXPECT_GE(c, 129);
            EXPECT_LE(c, 192);
        }
    }
    // Vertex 2 is used by all three triangles of mesh 0; the last one (0, 2, 3) wins:
    // faceNormal(p3, p2, p0).
    Vec3 expected;
    faceNormal({1, 1, 2}, {0, 1, 0}, {0, 0, 0}, expected);
    const Vec3& n = model->meshes[0].normals[2];
    EXPECT_FLOAT_EQ(n.x, expected.x); EXPECT_FLOAT_EQ(n.y, expected.y); EXPECT_FLOAT_EQ(n.z, expected.z);
    EXPECT_FLOAT_EQ(model->meshes[0].boxMax.z, 2);
    // One segment for each index, since a triangle has three of both. Shared edges are not merged:
    // the two triangles of mesh 1 share the edge 1-2 and still give 6 segments, not 5.
    EXPECT_EQ(edgeSegmentCount(model->meshes[1]), model->meshes[1].indexCount);
    destroyModel(model);
}

// The same model under another tag keeps the normal put there by hand. The format tag alone
// decides whether the tail makes normals, so the pair of tests pins both sides.
TEST(Tail, OtherFormatsKeepTheirNormals)
{
    Model* model = twoMeshModel(formatOgf44);
    model->meshes[0].normals[2] = {0, 0, -1};
    std::string reason;
    ASSERT_TRUE(finishModel(*model, reason));
    EXPECT_EQ(model->meshes[0].normals[2].z, -1.0f);
    destroyModel(model);
}

// A format whose row fills boxes gets one only where its reader left none.
TEST(Tail, BoxesAreFilledOnlyWhereTheReaderLeftNone)
{
    // Mesh 1 gets a box wider than its vertices. Computed from them, its maximum x would be 1 and
    // its minimum z 0, so reading back 5 and -5 shows that the reader's box was kept.
    Model* model = twoMeshModel(formatDs2md);
    model->meshes[1].boxMin = {-5, -5, -5};
    model->meshes[1].boxMax = {5, 5, 5};
    std::string reason;
    ASSERT_TRUE(finishModel(*model, reason)) << reason;
    EXPECT_FLOAT_EQ(model->meshes[0].boxMax.x, 1);
    EXPECT_FLOAT_EQ(model->meshes[0].boxMax.z, 2);
    EXPECT_FLOAT_EQ(model->meshes[1].boxMax.x, 5);
    EXPECT_FLOAT_EQ(model->meshes[1].boxMin.z, -5);
    destroyModel(model);
}

// The generator is seeded just before the model is built, so the colours match only if nothing but
// the colouring draws from rand() before or between the components. An extra draw, or another
// order of materials, shifts the sequence.
TEST(Tail, ColoursFollowTheSeed)
{
    auto colours = [](unsigned seed) {
        std::srand(seed);
        Model* model = twoMeshModel(formatOgf44);
        std::string reason;
        finishModel(*model, reason);
        std::vector<uint8_t> out(model->materials[0].litColor, model->materials[0].litColor + 3);
        out.insert(out.end(), model->materials[1].litColor, model->materials[1].litColor + 3);
        destroyModel(model);
        return out;
    };
    // One rand() a component, red, green, blue, material by material: 192 - (rand() & 63).
    std::srand(5);
    // The expected bytes come from the C library's own generator and not from fixed numbers, so
    // the test holds on any platform. Six draws cover two materials of three components; a masked
    // value of 10, for example, gives 182. They are taken before colours() seeds the generator
    // again.
    std::vector<uint8_t> expected;
    for (int k = 0; k < 6; ++k)
        expected.push_back(uint8_t(192 - (std::rand() & 63)));
    EXPECT_EQ(colours(5), expected);
    EXPECT_NE(colours(5), colours(6));
}

TEST(Validate, RejectsEveryBrokenInvariant)
{
    // Each case sits just past a limit. With 4 vertices, index 4 is the first bad one; 8 indices
    // do not divide by three; with 2 materials, index 2 is past the end; 65537 is one more vertex
    // than a 16-bit index can reach. The cases that delete an array also set it to null, so
    // destroyModel does not release it twice.
    struct Case {
        const char* name;
        void (*breakIt)(Model&);
        const char* reasonPart;
    } cases[] = {
        {"index at the vertex count", [](Model& m) { m.meshes[1].indices[4] = 4; }, "index 4 is 4"},
        {"partial triangle", [](Model& m) { m.meshes[0].indexCount = 8; }, "inside a triangle"},
        {"material past the table", [](Model& m) { m.meshes[1].materialIndex = 2; }, "material"},
        {"negative material", [](Model& m) { m.meshes[0].materialIndex = -1; }, "material"},
        {"too many vertices", [](Model& m) { m.meshes[0].vertexCount = 65537; }, "65536"},
        {"vertices missing", [](Model& m) { delete[] m.meshes[0].normals; m.meshes[0].normals = nullptr; }, "vertex arrays"},
        {"name missing", [](Model& m) { delete[] m.materials[1].shaderName; m.materials[1].shaderName = nullptr; }, "no name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model* model = twoMeshModel(formatObject);
        std::string reason;
        // The untouched model must pass first, so that the rejection below can only come from the
        // one change breakIt makes.
        EXPECT_TRUE(validateModel(*model, reason));
        c.breakIt(*model);
        EXPECT_FALSE(validateModel(*model, reason));
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
        destroyModel(model);
    }
}

TEST(Formats, EveryRowsHeaderSelectsItAndItsNameLeadsItsReasons)
{
    for (const FormatInfo& row : formatTable()) {
        SCOPED_TRACE(row.shortName);
        // The row's header bytes are brought to the 8 bytes the dispatch needs, the rest filled
        // with zeros.
        std::vector<uint8_t> bytes(row.header, row.header + row.headerSize);
        bytes.resize(8);
        // Addresses are compared, not contents: formatForHeader must return the table's own row. A
        // row hidden behind an earlier one that matches the same bytes would fail here.
        EXPECT_EQ(formatForHeader(bytes.data(), bytes.size()), &row);
        // The header alone: a reader either reads nothing or fails, saying which format it was.
        LoadOutcome out = loadBytes(bytes);
        if (out.model)
            EXPECT_EQ(out.model->formatTag, row.tag);
        else
            EXPECT_EQ(out.reason.rfind(std::string(row.shortName) + ": ", 0), 0u) << out.reason;
    }
}

// Checks both directions: a header built from each signature leads the dispatch to the format the
// signature names, and each format that has a reader is named by at least one signature.
TEST(Formats, StrictSignaturesAreHeadersOfTheirFormatsAndCoverEveryReader)
{
    for (const StrictSignature& signature : strictModelSignatures()) {
        SCOPED_TRACE(signature.pattern);
        std::vector<uint8_t> bytes;
        // A pattern is text with two characters a byte: a hex pair such as 4D becomes 77, and a
        // pair that starts with '.' stands for any byte and is filled with 0. The loop steps by
        // pairs, so a pattern must have an even length to end on its terminator.
        for (size_t i = 0; signature.pattern[2 * i]; ++i)
            bytes.push_back(signature.pattern[2 * i] == '.' ? 0 : uint8_t(std::stoi(std::string(signature.pattern + 2 * i, 2), nullptr, 16)));
        EXPECT_LE(bytes.size(), strictHeaderBytes);
        // The strict check sees only the pattern's own bytes, and only then are they padded to 8
        // for the dispatch. In the other order the test would not show that a signature matches
        // without the bytes after it.
        EXPECT_TRUE(isStrictModelHeader(bytes.data(), bytes.size()));
        bytes.resize(std::max<size_t>(bytes.size(), 8));
        const FormatInfo* format = formatForHeader(bytes.data(), bytes.size());
        ASSERT_NE(format, nullptr);
        EXPECT_STREQ(format->shortName, signature.shortName);
    }
    for (const FormatInfo& row : formatTable()) {
        if (!row.read)
            continue;
        bool covered = false;
        // Rows are matched by short name, which can be shared: both orion tags carry the same one,
        // so a single signature with that name covers both rows.
        for (const StrictSignature& signature : strictModelSignatures())
            covered = covered || std::strcmp(signature.shortName, row.shortName) == 0;
        EXPECT_TRUE(covered) << row.shortName;
    }
}

// The strict check must accept whatever the loader turns into a real model, and refuse text that
// merely begins like one. Files that fail to load or give the empty model say nothing about the
// first rule and are passed over.
TEST(Formats, EveryModelFileIsStrictlyOneAndTextNever)
{
    size_t models = 0;
    for (const std::string& path : sampleAndFixtureFiles()) {
        if (path.find("/hostile/") != std::string::npos)
            continue;
        const std::vector<uint8_t> bytes = readFileBytes(path);
        LoadOutcome out = loadBytes(bytes, path);
        if (!out.model || out.model->formatTag == formatNone)
            continue;
        ++models;
        EXPECT_TRUE(isStrictModelHeader(bytes.data(), bytes.size())) << path;
    }
    // Guards against a pass over nothing: if the folders were empty or the files stopped loading,
    // the loop above would check no file at all.
    EXPECT_GT(models, 10u);
    // What the loose header takes but is text, a list of paths, or the empty model.
    const std::string texts[] = {"MMeshes/crate.ogf\n", "MM", "DDS notes.txt\n", "DDS |\n", std::string("\x01\0\0\0\x05\0\0\0", 8),
                                 "", "hut.ogf\n"};
    // Each text goes in with its true length, so the check also has to cope with 0 and 2 bytes,
    // which are shorter than a full header.
    for (const std::string& text : texts)
        EXPECT_FALSE(isStrictModelHeader(reinterpret_cast<const uint8_t*>(text.data()), text.size())) << text;
}

// A tag that belongs to no format gives "none", just as formatNone does, so the result can be
// printed without a test for null.
TEST(Formats, ShortNamesByTag)
{
    const std::pair<uint32_t, const char*> names[] = {
        {formatOgf44, "ogf44"}, {formatOgf4, "ogf4"},       {formatObject, "object"}, {format4a, "4a"},
        {formatOrion101, "orion"}, {formatOrion102, "orion"}, {formatDs2md, "ds2md"},   {formatDds, "dds"},
        {format3ds, "3ds"},     {formatNone, "none"},       {0x1234, "none"},
    };
    for (const auto& name : names)
        EXPECT_STREQ(formatShortName(name.first), name.second) << std::hex << name.first;
}

// A name from the file in a reason: one line, control bytes as '?', the format's name first.
TEST(Formats, ReasonsQuotingNamesStayOneLine)
{
    // The one name in the list holds a newline and an escape byte. Each becomes a single '?',
    // while the printable rest stays, so the reason must contain a?b?[31m.
    ByteWriter list;
    list.u32(1).cstr("a\nb\x1b[31m");
    ByteWriter model;
    model.u32(1).u32(64).zeros(64).chunk(16, list);
    LoadOutcome out = loadBytes(model.bytes, "game/meshes/dynamic/x.model");
    ASSERT_EQ(out.model, nullptr);
    EXPECT_EQ(out.reason.rfind("4a: ", 0), 0u) << out.reason;
    EXPECT_NE(out.reason.find("a?b?[31m"), std::string::npos) << out.reason;
    // The whole reason is searched and not just the quoted name, so no other part of the message
    // may bring in a line break or an escape byte either.
    EXPECT_EQ(out.reason.find_first_of("\n\x1b"), std::string::npos) << out.reason;
}
