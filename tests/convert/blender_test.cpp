// Every sample and fixture converted, then imported by Blender itself (headless, one process
// for every file; skipped when Debian's blender is not installed): what a modder finds there
// must be what the converter meant to write. Per format a row says what Blender makes of the
// export scene: how many objects, whether a cut-out's alpha can reach the material.
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "loaders/loaders.h"
#include "model/export_mesh.h"
#include "tests/convert/convert_support.h"
#include "tests/support/fixtures.h"
#include "tools/convert/convert.h"

namespace fs = std::filesystem;

namespace {

struct Expected {
    size_t meshes = 0, primitives = 0, faces = 0, materials = 0, cutouts = 0;
    float lo[3], hi[3];   // in Blender's space: Z up, the output's +z front becomes -y
};

struct BlenderRow {
    OutputFormat format;
    // Blender's objects for the export scene: one per mesh, or (COLLADA: assimp writes a
    // geometry per primitive, and Blender makes an object of each) one per primitive.
    bool objectPerPrimitive;
    // Whether Blender's importer can link a texture's alpha to the material's: its COLLADA
    // importer reads only a colour there (3.4 ignores a <transparent> texture).
    bool alphaReachesMaterial;
};

const BlenderRow blenderRows[] = {
    {OutputFormat::fbx, false, true},
    {OutputFormat::dae, true, false},
};

// What the converter means to write for `input`; false when it does not convert.
bool expectedFor(const std::string& input, Expected& e)
{
    std::string reason;
    ModelDetail detail;
    LoadOptions options;
    options.detail = &detail;
    std::unique_ptr<Model, void (*)(Model*)> model(loadModel(input.c_str(), reason, options), destroyModel);
    ExportScene scene;
    if (!model || !buildExportScene(*model, &detail, scene, reason) || scene.meshes.empty())
        return false;
    std::set<int32_t> used, cutouts;
    for (int k = 0; k < 3; ++k)
        e.lo[k] = INFINITY, e.hi[k] = -INFINITY;
    for (const ExportMesh& mesh : scene.meshes) {
        ++e.meshes;
        e.faces += exportIndexCount(mesh) / 3;
        for (const ExportPrimitive& p : mesh.primitives) {
            ++e.primitives;
            used.insert(p.material);
            if (scene.materials[size_t(p.material)].alphaCutout)
                cutouts.insert(p.material);
        }
        for (uint32_t k = 0; k < exportIndexCount(mesh); ++k) {
            const MeshVertex& v = exportVertex(mesh, exportIndex(mesh, k));
            // The viewer's (x, y, z) is the output's (x, -y, -z), which Blender turns Z up.
            const float b[3] = {v.x, v.z, -v.y};
            for (int c = 0; c < 3; ++c)
                e.lo[c] = std::min(e.lo[c], b[c]), e.hi[c] = std::max(e.hi[c], b[c]);
        }
    }
    e.materials = used.size();
    e.cutouts = cutouts.size();
    return true;
}

struct Converted {
    std::string input, output;
    const BlenderRow* row;
    Expected expected;
    std::set<std::string> images;   // image files written beside the output
};

} // namespace

TEST(ConvertBlender, EveryFileImportsWithItsMeshesFacesMaterialsAndImages)
{
    if (TRELVIK_BLENDER_PATH[0] != '/')
        GTEST_SKIP() << "blender not installed (Debian's blender package; scripts/install-deps.sh installs it)";
    ScratchFolder folder;
    std::vector<Converted> converted;
    std::string files;
    for (const std::string& input : sampleAndFixtureFiles()) {
        Expected expected;
        if (!expectedFor(input, expected))
            continue;
        for (const BlenderRow& row : blenderRows) {
            const std::string dir = folder.path + "/" + fileTestName(input) + "/" + (outputExtension(row.format) + 1);
            const std::string output = dir + "/out" + outputExtension(row.format);
            const ConvertOutcome outcome = convertFile(input, output, row.format, {});
            ASSERT_TRUE(outcome.ok) << input << ": " << outcome.reason;
            Converted c{input, output, &row, expected, {}};
            for (const std::string& f : filesBelow(dir))
                if (f != "out" + std::string(outputExtension(row.format)))
                    c.images.insert(f);
            converted.push_back(c);
            files += " " + shellQuote(output);
        }
    }
    ASSERT_FALSE(converted.empty());

    std::string out;
    runMerged(shellQuote(TRELVIK_BLENDER_PATH) + " -b --factory-startup --python " +
                  shellQuote(TRELVIK_BLENDER_SCRIPT) + " --" + files,
              out);
    std::map<std::string, nlohmann::json> reports;
    for (size_t at = out.find("TRELVIK-BLENDER "); at != std::string::npos; at = out.find("TRELVIK-BLENDER ", at + 1)) {
        const size_t start = at + 16, end = out.find('\n', start);
        const nlohmann::json report = nlohmann::json::parse(out.substr(start, end - start));
        reports[report["path"].get<std::string>()] = report;
    }
    ASSERT_EQ(reports.size(), converted.size()) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);

    for (const Converted& c : converted) {
        SCOPED_TRACE(c.output + " from " + c.input);
        const nlohmann::json& r = reports[c.output];
        ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
        const Expected& e = c.expected;
        EXPECT_EQ(r["objects"].get<size_t>(), c.row->objectPerPrimitive ? e.primitives : e.meshes);
        EXPECT_EQ(r["faces"].get<size_t>(), e.faces);
        EXPECT_EQ(r["materials"].get<size_t>(), e.materials);
        std::set<std::string> attached;
        for (const auto& image : r["images"].items()) {
            attached.insert(image.key());
            EXPECT_TRUE(image.value().get<bool>()) << "image not loaded: " << image.key();
        }
        EXPECT_EQ(attached, c.images);
        if (c.row->alphaReachesMaterial) {
            EXPECT_GE(r["alphaLinked"].size(), e.cutouts);
        }
        // Where Blender puts the model: the same place, up and scale whatever the format.
        const float extent = std::max({e.hi[0] - e.lo[0], e.hi[1] - e.lo[1], e.hi[2] - e.lo[2], 1e-3f});
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(r["box"][0][k].get<double>(), e.lo[k], 1e-4 * extent) << "axis " << k;
            EXPECT_NEAR(r["box"][1][k].get<double>(), e.hi[k], 1e-4 * extent) << "axis " << k;
        }
    }
}
