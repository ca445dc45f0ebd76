// What the viewer tolerates but the outputs cannot carry as it is: names that are not UTF-8
// (JSON needs UTF-8), zero or not-finite normals (glTF needs unit normals), names that are not
// safe in a URI, positions that are not numbers.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include "tests/convert/convert_support.h"
#include "tests/support/fixtures.h"
#include "tools/convert/convert.h"
#include "tools/samples/xray_files.h"

using namespace xray;

namespace {

// Each stored name goes through an OGF file, convertFile and tinygltf, so what is compared is what
// a glTF reader sees. A name that is valid UTF-8 passes unchanged; otherwise every byte of it
// becomes one code point. In the cut case e2 82 lacks its third byte, so e2 becomes c3 a2 and 82
// becomes c2 82, while the ASCII letters stay as they are.
TEST(ConvertContent, NamesOutsideUtf8AreKeptWholeAsLatin1)
{
    const struct {
        std::string stored, expected;
    } cases[] = {
        {"props\\crate", "props\\crate"},
        {"\xd1\xf2\xe5\xed\xe0", "\xc3\x91\xc3\xb2\xc3\xa5\xc3\xad\xc3\xa0"},   // a CP1251 word
        {"caf\xc3\xa9", "caf\xc3\xa9"},                                         // UTF-8 stays
        {"cut\xe2\x82", "cut\xc3\xa2\xc2\x82"},                                 // a cut sequence
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        writeFile(folder.path + "/m.ogf", triangleOgf(c.stored, {0, 0, -1}));
        const ConvertOutcome outcome = convertFile(folder.path + "/m.ogf", folder.path + "/m.glb", OutputFormat::glb, {});
        ASSERT_TRUE(outcome.ok) << outcome.reason;
        tinygltf::Model gltf;
        ASSERT_TRUE(loadGlb(folder.path + "/m.glb", gltf));
        // Stops the test here on a wrong count, because materials[0] is read next.
        ASSERT_EQ(gltf.materials.size(), 1u);
        EXPECT_EQ(gltf.materials[0].name, c.expected);
        EXPECT_EQ(gltf.materials[0].extras.Get("textureName").Get<std::string>(), c.expected);
        EXPECT_EQ(gltf.materials[0].extras.Get("shaderName").Get<std::string>(), "models\\model");
    }
}

TEST(ConvertContent, UnusableNormalsBecomeUnitNormals)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        // The first case has length 2: scaled it is {0, 0, -1}, and the change of space flips z to
        // give {0, 0, 1}. The other three have no usable direction and get the fixed normal {0, 1,
        // 0}.
        Float3 stored, expected;
    } cases[] = {
        {{0, 0, -2}, {0, 0, 1}},   // not unit: scaled, and turned like the positions
        {{0, 0, 0}, {0, 1, 0}},
        {{nan, 0, 0}, {0, 1, 0}},
        {{inf, 0, 0}, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        writeFile(folder.path + "/m.ogf", triangleOgf("t", c.stored));
        const ConvertOutcome outcome = convertFile(folder.path + "/m.ogf", folder.path + "/m.glb", OutputFormat::glb, {});
        ASSERT_TRUE(outcome.ok) << outcome.reason;
        tinygltf::Model gltf;
        ASSERT_TRUE(loadGlb(folder.path + "/m.glb", gltf));
        const tinygltf::Accessor& accessor = gltf.accessors[size_t(gltf.meshes[0].primitives[0].attributes.at("NORMAL"))];
        const tinygltf::BufferView& view = gltf.bufferViews[size_t(accessor.bufferView)];
        // Reads the first normal only, which is enough because triangleOgf gives all three
        // vertices the same one. Just the view's offset is added, so this relies on the accessor's
        // own byteOffset being 0.
        const float* n = reinterpret_cast<const float*>(gltf.buffers[0].data.data() + view.byteOffset);
        // Adding 0.0f turns -0 into +0. The two compare equal anyway, so it only tidies what a
        // failure prints.
        EXPECT_EQ(n[0] + 0.0f, c.expected.x) << c.stored.x;
        EXPECT_EQ(n[1] + 0.0f, c.expected.y);
        EXPECT_EQ(n[2] + 0.0f, c.expected.z);
    }
}

TEST(ConvertContent, APositionThatIsNotANumberIsRefused)
{
    ScratchFolder folder;
    // The NaN is the x of the first corner; the normal is good, so the position alone must cause
    // the refusal.
    writeFile(folder.path + "/m.ogf", triangleOgf("t", {0, 0, -1}, std::numeric_limits<float>::quiet_NaN()));
    const ConvertOutcome outcome = convertFile(folder.path + "/m.ogf", folder.path + "/m.glb", OutputFormat::glb, {});
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.reason.find("not a finite number"), std::string::npos) << outcome.reason;
    // The input being the only file left shows that a refused conversion leaves neither an output
    // nor a partly written file behind.
    EXPECT_EQ(filesBelow(folder.path), std::vector<std::string>{"m.ogf"});
}

TEST(ConvertContent, CompanionNamesAreSafeInUrisAndApart)
{
    ScratchFolder folder;
    writeFile(folder.path + "/m.ogf", triangleOgf("t", {0, 0, -1}));
    // Replacing the space by an underscore and nothing more would give the first two outputs the
    // same .bin name. The second would then overwrite the first, and the count below would be 6,
    // not 7.
    for (const char* name : {"/a b.gltf", "/a_b.gltf", "/100%.gltf"})
        ASSERT_TRUE(convertFile(folder.path + "/m.ogf", folder.path + name, OutputFormat::gltf, {}).ok) << name;
    const std::vector<std::string> files = filesBelow(folder.path);
    ASSERT_EQ(files.size(), 7u);   // three .gltf, three .bin, the model
    for (const std::string& f : files) {
        // The size test comes first because size() - 4 would wrap round for a shorter name.
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".bin") == 0) {
            EXPECT_EQ(f.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_."),
                      std::string::npos)
                << f;
        }
    }
}

} // namespace
