// What Blender makes of the outputs: every sample and fixture converted to each format its
// importers take, imported one after another in one Blender process (blender_import.py), and
// compared with what trelvik-info reports: the objects (one a mesh with triangles), the faces,
// the materials the meshes use and the texture images attached to them, and where the model
// stands (place, up and scale the same whatever the format); cut-out materials import with
// their holes; meshes whose normals the converter made (smoothing groups, the crease rule)
// import with no triangle facing against its vertex normals.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/convert/convert_support.h"
#include "tests/support/fixtures.h"
#include "tools/convert/convert.h"

namespace fs = std::filesystem;

namespace {

// The formats Blender reads back, by the file's extension; blender_import.py knows the
// importer of each.
struct BlenderFormat {
    OutputFormat format;
    // Blender's objects: one per mesh, or (COLLADA: assimp writes a geometry per primitive, and
    // Blender makes an object of each) one per primitive.
    bool objectPerPrimitive;
    // Whether the importer can link a texture's alpha to the material's: Blender 3.4's COLLADA
    // importer reads only a colour for transparency and ignores a <transparent> texture.
    bool alphaReachesMaterial;
    // Whether the file says how to draw a cut-out (glTF's MASK); elsewhere the importer picks
    // the blend mode itself.
    bool clipMode;
};
const BlenderFormat blenderFormats[] = {
    {OutputFormat::glb, false, true, true},  {OutputFormat::gltf, false, true, true},
    {OutputFormat::obj, false, true, false}, {OutputFormat::fbx, false, true, false},
    {OutputFormat::dae, true, false, false},
};

// Materials drawn with holes where their texture's alpha is under a half.
const std::map<std::string, std::set<std::string>> cutouts = {
    {"textured-xray/gamedata/meshes/props/sign.ogf", {"props\\fence"}},
    {"textured-4a/content/meshes/props/sign.model", {"props\\picket"}},
};

struct Row {
    std::string input, output;
    const BlenderFormat* format = nullptr;
    long objects = 0, primitives = 0, faces = 0, materials = 0, images = 0;
    float lo[3] = {}, hi[3] = {};   // Blender's space: Z up
    bool checkNormals = false;
    std::set<std::string> cutouts;
};

std::string blenderPath()
{
    const std::string path = TRELVIK_BLENDER_PATH;
    return !path.empty() && path[0] == '/' && fs::exists(path) ? path : std::string();
}

// Counts from trelvik-info; the materials the export's primitives use and whether any of its
// normals are the converter's own, from the export scene.
bool expectedCounts(const std::string& input, Row& row)
{
    std::string json;
    if (runInfo("--json " + shellQuote(input), json) != 0)
        return false;
    const nlohmann::json info = nlohmann::json::parse(json);
    for (const auto& mesh : info["meshes"])
        if (mesh["indexCount"].get<long>() > 0) {
            ++row.objects;
            row.faces += mesh["indexCount"].get<long>() / 3;
        }
    if (row.objects == 0)
        return false;
    ExportCounts exported;
    if (!exportCounts(input, exported))
        return false;
    row.materials = exported.materials;
    row.primitives = exported.primitives;
    row.checkNormals = exported.madeNormals;
    // The viewer's (x, y, z) goes out as (x, -y, -z) (orientation.h), which Blender turns Z up.
    for (int k = 0; k < 3; ++k) {
        const float lo[3] = {exported.lo[0], exported.lo[2], -exported.hi[1]};
        const float hi[3] = {exported.hi[0], exported.hi[2], -exported.lo[1]};
        row.lo[k] = lo[k], row.hi[k] = hi[k];
    }
    return true;
}

std::string relativeToSamples(const std::string& path)
{
    const std::string samples = std::string(TRELVIK_SAMPLES_DIR) + "/";
    return path.compare(0, samples.size(), samples) == 0 ? path.substr(samples.size()) : path;
}

TEST(ConvertBlender, EverySampleAndFixtureImportsWithItsCountsTexturesAndCutouts)
{
    const std::string blender = blenderPath();
    if (blender.empty())
        GTEST_SKIP() << "blender not installed (Debian's blender package; scripts/install-deps.sh installs it)";
    ScratchFolder folder;
    std::vector<Row> rows;
    nlohmann::json table = nlohmann::json::array();
    for (const std::string& input : sampleAndFixtureFiles()) {
        Row expected;
        if (!expectedCounts(input, expected))
            continue;
        auto cut = cutouts.find(relativeToSamples(input));
        if (cut != cutouts.end())
            expected.cutouts = cut->second;
        for (const BlenderFormat& blenderFormat : blenderFormats) {
            const OutputFormat format = blenderFormat.format;
            Row row = expected;
            row.input = input;
            row.format = &blenderFormat;
            const std::string outFolder = folder.path + "/" + fileTestName(input) + "/" + (outputExtension(format) + 1);
            row.output = outFolder + "/out" + outputExtension(format);
            const ConvertOutcome outcome = convertFile(input, row.output, format, {});
            ASSERT_TRUE(outcome.ok) << input << ": " << outcome.reason;
            // The images written beside a .gltf are the ones a .glb holds.
            const std::string gltfFolder = folder.path + "/" + fileTestName(input) + "/gltf";
            if (format == OutputFormat::glb) {
                ASSERT_TRUE(convertFile(input, gltfFolder + "/out.gltf", OutputFormat::gltf, {}).ok);
            }
            for (const std::string& file : filesBelow(gltfFolder)) {
                const std::string extension = fs::path(file).extension().string();
                row.images += extension == ".png" || extension == ".jpg";
            }
            table.push_back({{"path", row.output}, {"format", outputExtension(format) + 1}, {"checkNormals", row.checkNormals}});
            rows.push_back(row);
        }
    }
    ASSERT_FALSE(rows.empty());
    const std::string tablePath = folder.path + "/table.json", resultsPath = folder.path + "/results.json";
    writeFile(tablePath, [&] {
        const std::string text = table.dump();
        return std::vector<uint8_t>(text.begin(), text.end());
    }());
    std::string out;
    const int status = runMerged(shellQuote(blender) + " -b --factory-startup --python " + shellQuote(TRELVIK_BLENDER_SCRIPT) +
                                     " -- " + shellQuote(tablePath) + " " + shellQuote(resultsPath),
                                 out);
    ASSERT_EQ(status, 0) << out;
    const std::vector<uint8_t> bytes = readFileBytes(resultsPath);
    const nlohmann::json results = nlohmann::json::parse(std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(results.size(), rows.size()) << out;

    bool anyCutout = false, anyNormals = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const nlohmann::json& got = results[i];
        SCOPED_TRACE(row.output + " from " + row.input);
        ASSERT_FALSE(got.contains("error")) << got["error"];
        EXPECT_EQ(got["objects"].get<long>(), row.format->objectPerPrimitive ? row.primitives : row.objects);
        EXPECT_EQ(got["faces"].get<long>(), row.faces);
        EXPECT_EQ(long(got["materials"].size()), row.materials) << got["materials"].dump();
        EXPECT_EQ(long(got["images"].size()), row.images) << got["images"].dump();
        EXPECT_EQ(got["againstNormals"].get<long>(), 0);
        anyNormals |= row.checkNormals;
        const float extent = std::max({row.hi[0] - row.lo[0], row.hi[1] - row.lo[1], row.hi[2] - row.lo[2], 1e-3f});
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(got["box"][0][k].get<double>(), row.lo[k], 1e-4 * extent) << "axis " << k;
            EXPECT_NEAR(got["box"][1][k].get<double>(), row.hi[k], 1e-4 * extent) << "axis " << k;
        }
        for (const std::string& name : row.cutouts) {
            anyCutout = true;
            ASSERT_TRUE(got["materials"].contains(name)) << got["materials"].dump();
            const nlohmann::json& material = got["materials"][name];
            if (row.format->alphaReachesMaterial) {
                EXPECT_TRUE(material["alphaLinked"].get<bool>()) << name;
            }
            if (row.format->clipMode) {
                EXPECT_EQ(material["blend"].get<std::string>(), "CLIP") << name;
                EXPECT_EQ(material["threshold"].get<double>(), 0.5) << name;
            }
        }
    }
    EXPECT_TRUE(anyCutout) << "no cut-out material in the table";
    if (!anyNormals)
        std::printf("note: no file's normals are the converter's own yet (no reader gives smoothing groups)\n");
}

} // namespace
