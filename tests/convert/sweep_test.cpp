// Every sample and fixture, converted once to every format in-process, then checked by outside
// readers: the Khronos glTF validator (0 errors) and assimp's importer (trelvik-info's
// triangles, and the meshes and vertices the export meshes give).
#include <filesystem>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/convert/convert_support.h"
#include "tests/support/fixtures.h"
#include "tools/convert/convert.h"

namespace fs = std::filesystem;

namespace {

const OutputFormat everyFormat[] = {OutputFormat::glb, OutputFormat::gltf, OutputFormat::obj, OutputFormat::ply,
                                    OutputFormat::stl, OutputFormat::dae,  OutputFormat::fbx};

struct Expected {
    bool loads = false;
    long meshes = 0, triangles = 0;   // over the meshes that have triangles
    ExportCounts exported;            // primitives and vertices as they go out
};

struct Converted {
    std::string input, output;
    OutputFormat format;
    ConvertOutcome outcome;
};

// Converts every file to every format into `folder`, noting what trelvik-info reports.
void convertEverything(const std::string& folder, std::map<std::string, Expected>& expected,
                       std::vector<Converted>& converted)
{
    for (const std::string& input : sampleAndFixtureFiles()) {
        std::string json;
        Expected e;
        if (runInfo("--json " + shellQuote(input), json) == 0) {
            const nlohmann::json info = nlohmann::json::parse(json);
            for (const auto& mesh : info["meshes"])
                if (mesh["indexCount"].get<long>() > 0) {
                    ++e.meshes;
                    e.triangles += mesh["indexCount"].get<long>() / 3;
                }
            e.loads = e.meshes > 0 && exportCounts(input, e.exported);
        }
        expected[input] = e;
        const std::string stem = folder + "/" + fileTestName(input);
        for (OutputFormat format : everyFormat) {
            const std::string output = stem + "/out" + outputExtension(format);
            converted.push_back({input, output, format, convertFile(input, output, format, {})});
        }
    }
}

void expectOutcomes(const std::string& folder, std::map<std::string, Expected>& expected,
                    const std::vector<Converted>& converted)
{
    for (const Converted& c : converted) {
        SCOPED_TRACE(c.output);
        const Expected& e = expected[c.input];
        EXPECT_EQ(c.outcome.ok, e.loads) << c.outcome.reason;
        if (!c.outcome.ok) {
            EXPECT_FALSE(c.outcome.reason.empty());
            EXPECT_EQ(c.outcome.reason.find('\n'), std::string::npos);
            // Every format failed for this input, so its folder stays empty.
            EXPECT_TRUE(filesBelow(fs::path(c.output).parent_path().string()).empty());
        }
    }
    // Nothing staged is left behind anywhere.
    for (const std::string& f : filesBelow(folder))
        EXPECT_EQ(f.find(".trelvik-convert-"), std::string::npos) << f;
}

void expectValidGltf(const std::vector<Converted>& converted)
{
    const std::string validator = validatorFolder();
    if (validator.empty())
        GTEST_SKIP() << "glTF validator not installed (tests/convert/install_validator.sh " TRELVIK_VALIDATOR_DIR ")";
    std::string files;
    size_t count = 0;
    for (const Converted& c : converted)
        if (c.outcome.ok && (c.format == OutputFormat::glb || c.format == OutputFormat::gltf)) {
            files += " " + shellQuote(c.output);
            ++count;
        }
    ASSERT_GT(count, 0u);
    std::string out;
    ASSERT_EQ(runMerged(shellQuote(TRELVIK_NODE_PATH) + " " + shellQuote(TRELVIK_VALIDATE_SCRIPT) + " " +
                            shellQuote(validator) + files, out),
              0)
        << out;
    size_t reports = 0;
    for (size_t start = 0; start < out.size();) {
        const size_t end = out.find('\n', start);
        const nlohmann::json report = nlohmann::json::parse(out.substr(start, end - start));
        EXPECT_EQ(report["errors"].get<int>(), 0) << report.dump();
        ++reports;
        start = end == std::string::npos ? out.size() : end + 1;
    }
    EXPECT_EQ(reports, count);
}

void expectAssimpCounts(std::map<std::string, Expected>& expected, const std::vector<Converted>& converted)
{
    if (TRELVIK_ASSIMP_PATH[0] != '/')
        GTEST_SKIP() << "assimp command line (assimp-utils) not installed";
    for (const Converted& c : converted) {
        if (!c.outcome.ok)
            continue;
        SCOPED_TRACE(c.output);
        const Expected& e = expected[c.input];
        AssimpCounts counts;
        std::string output;
        if (!assimpInfo(c.output, counts, output)) {
            ADD_FAILURE() << "assimp cannot read it: " << output;
            continue;
        }
        // PLY and STL hold one mesh; elsewhere assimp makes a mesh of each primitive (one
        // material's faces of a mesh).
        const bool oneMesh = c.format == OutputFormat::ply || c.format == OutputFormat::stl;
        const bool gltf = c.format == OutputFormat::glb || c.format == OutputFormat::gltf;
        EXPECT_EQ(counts.meshes, oneMesh ? 1 : e.exported.primitives);
        EXPECT_EQ(counts.faces, e.triangles);
        // glTF primitives share their mesh's vertices, which assimp gives each of them.
        if (c.format == OutputFormat::ply || (gltf && e.exported.onePrimitiveEach)) {
            EXPECT_EQ(counts.vertices, e.exported.vertices);
        } else if (!gltf) {
            EXPECT_EQ(counts.vertices, 3 * e.triangles);   // a vertex per corner
        }
    }
}

// One test, so the files are converted once: each gtest case runs in a process of its own.
TEST(ConvertSweep, EveryFileToEveryFormatReadsBackAndValidates)
{
    ScratchFolder folder;
    std::map<std::string, Expected> expected;
    std::vector<Converted> converted;
    convertEverything(folder.path, expected, converted);
    ASSERT_FALSE(converted.empty());
    expectOutcomes(folder.path, expected, converted);
    expectAssimpCounts(expected, converted);
    expectValidGltf(converted);   // last: it skips while the validator is not installed
}

} // namespace
