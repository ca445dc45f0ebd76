/*
 * Runs outside programs for the conversion tests, makes small OGF models in memory and reads files
 * back. The model builders return bytes that a test puts on disk with writeFile before converting
 * them. assimpInfo parses the text that runMerged captures from the tool, and loadGlb reads a
 * finished .glb. exportCounts never looks at an output: it loads the input and builds the export
 * scene itself, which gives numbers to hold against those of a written file.
 */
#include "tests/convert/convert_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include <tiny_gltf.h>

#include <memory>
#include <set>

#include "loaders/loaders.h"
#include "model/detail.h"
#include "model/export_mesh.h"

namespace fs = std::filesystem;

int runMerged(const std::string& command, std::string& out)
{
    // The redirection lands at the end of the whole string, so in a pipeline or an && list it
    // covers the last command only.
    ProcessResult result = runCommand(command + " 2>&1");
    out = std::move(result.out);
    return result.status;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    FILE* file = std::fopen(path.c_str(), "wb");
    // A failed open is not reported; the caller notices it only by the file being absent or
    // unchanged.
    if (!file)
        return;
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

std::vector<std::string> filesBelow(const std::string& folder)
{
    std::vector<std::string> out;
    std::error_code error;
    // With the error_code overloads a folder that cannot be opened gives an empty list, and an
    // error on the way ends the walk with what was found so far.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file())
            out.push_back(fs::relative(it->path(), folder).string());
    // Directory order is unspecified; sorting lets tests compare the list with a literal one.
    std::sort(out.begin(), out.end());
    return out;
}

bool assimpInfo(const std::string& path, AssimpCounts& counts, std::string& output)
{
    if (runMerged(shellQuote(TRELVIK_ASSIMP_PATH) + " info " + shellQuote(path) + " -r", output) != 0)
        return false;
    auto field = [&output](const char* name) {
        std::smatch match;
        // The leading newline ties the name to the start of a line, so "\nFaces:   12" gives 12
        // and a name inside another line does not match. A field that is not found gives -1.
        const std::regex pattern(std::string("\n") + name + ":\\s+([0-9]+)");
        return std::regex_search(output, match, pattern) ? std::atol(match[1].str().c_str()) : -1L;
    };
    counts.meshes = field("Meshes");
    counts.vertices = field("Vertices");
    counts.faces = field("Faces");
    // Vertices is not required: it can still be -1 when this returns true.
    return counts.meshes >= 0 && counts.faces >= 0;
}

std::string validatorFolder()
{
    // A node path that is not absolute counts as node missing.
    if (TRELVIK_NODE_PATH[0] != '/')
        return "";
    for (const std::string folder : {TRELVIK_VALIDATOR_DIR, TRELVIK_VALIDATOR_FALLBACK_DIR}) {
        std::error_code error;
        if (fs::exists(folder + "/node_modules/gltf-validator/package.json", error))
            return folder;
    }
    return "";
}

std::vector<uint8_t> triangleOgf(const std::string& texture, xray::Float3 normal, float x)
{
    using namespace xray;
    ByteWriter w;
    // The header's extent stays the same whatever x is, so an odd x reaches the file through the
    // first vertex alone.
    w.chunk(1, ogfHeader44({0, 0, 0}, {1, 1, 0}, 1));
    w.chunk(2, ogfTexture(texture, "models\\model"));
    w.chunk(3, ogfVertices112({{{x, 0, 0}, normal, 0, 0}, {{0, 1, 0}, normal, 0, 1}, {{1, 0, 0}, normal, 1, 0}}));
    w.chunk(4, ogfIndices({0, 1, 2}));
    return w.bytes;
}

bool loadGlb(const std::string& path, tinygltf::Model& gltf)
{
    tinygltf::TinyGLTF reader;
    std::string error, warning;
    return reader.LoadBinaryFromFile(&gltf, &error, &warning, path);
}

bool exportCounts(const std::string& input, ExportCounts& counts)
{
    ModelDetail detail;
    LoadOptions options;
    options.detail = &detail;
    options.skipWireframeEdges = true;
    std::string reason;
    // The deleter hands the model back to destroyModel on every return path.
    std::unique_ptr<Model, void (*)(Model*)> model(loadModel(input.c_str(), reason, options), destroyModel);
    ExportScene scene;
    if (!model || !buildExportScene(*model, &detail, scene, reason))
        return false;
    std::set<int32_t> used;
    // Starts from the defaults because the flags below are accumulated with &= and |=; values from
    // an earlier file would stick. On a failed load counts is left untouched.
    counts = ExportCounts();
    bool anyVertex = false;
    for (const ExportMesh& mesh : scene.meshes) {
        for (const ExportPrimitive& primitive : mesh.primitives)
            used.insert(primitive.material);
        counts.primitives += long(mesh.primitives.size());
        counts.vertices += long(exportVertexCount(mesh));
        counts.onePrimitiveEach &= mesh.primitives.size() == 1;
        counts.madeNormals |= !mesh.normals.empty();
        // Walks the indices, not the vertex list, so a vertex that no triangle uses does not widen
        // the bounds.
        for (uint32_t k = 0; k < exportIndexCount(mesh); ++k) {
            const MeshVertex& v = exportVertex(mesh, exportIndex(mesh, k));
            const float p[3] = {v.x, v.y, v.z};
            for (int c = 0; c < 3; ++c) {
                // The first vertex sets both bounds. Starting from 0 would pull in the origin: a
                // mesh from x = 3 to 4 would report lo 0.
                counts.lo[c] = anyVertex ? std::min(counts.lo[c], p[c]) : p[c];
                counts.hi[c] = anyVertex ? std::max(counts.hi[c], p[c]) : p[c];
            }
            anyVertex = true;
        }
    }
    counts.materials = long(used.size());
    return true;
}

std::vector<uint8_t> ogfOfMaterials(const std::vector<std::string>& names)
{
    using namespace xray;
    ByteWriter list;
    for (uint32_t i = 0; i < names.size(); ++i) {
        ByteWriter child;
        child.chunk(1, ogfHeader44({0, 0, 0}, {1, 1, 0}, 1));
        child.chunk(2, ogfTexture(names[i], "models\\model"));
        // Triangle i spans x from i to i + 1, so three names reach from 0 to 3, which is the
        // extent given in the outer header.
        const float x = float(i);
        child.chunk(3, ogfVertices112({{{x, 0, 0}, {0, 0, -1}, 0, 0}, {{x, 1, 0}, {0, 0, -1}, 0, 1},
                                       {{x + 1, 0, 0}, {0, 0, -1}, 1, 0}}));
        child.chunk(4, ogfIndices({0, 1, 2}));
        list.chunk(i, child);
    }
    ByteWriter file;
    file.chunk(1, ogfHeader44({0, 0, 0}, {float(names.size()), 1, 0}, 1));
    file.chunk(9, list);
    return file.bytes;
}
