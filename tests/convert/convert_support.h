// Helpers of the conversion tests: scratch folders, running programs, reading back what was
// written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_folder.h"
#include "tools/samples/xray_files.h"

// Runs a shell command; returns its exit status and its standard output and standard error,
// interleaved as written, in `out`.
int runMerged(const std::string& command, std::string& out);

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Every file below `folder`, relative to it, sorted.
std::vector<std::string> filesBelow(const std::string& folder);

// Counts `assimp info -r` reports for a file; false when it could not read it.
struct AssimpCounts {
    long meshes = -1, vertices = -1, faces = -1;
};
bool assimpInfo(const std::string& path, AssimpCounts& counts, std::string& output);

// The glTF validator's folder, or "" when it is not installed (or node is missing).
std::string validatorFolder();

namespace tinygltf {
class Model;
}

// An OGF of one triangle with `texture`, every vertex normal `normal`, its first corner at x.
std::vector<uint8_t> triangleOgf(const std::string& texture, xray::Float3 normal, float x = 0);
// An OGF of one triangle a material, each with a texture of its own: `names[i]`.
std::vector<uint8_t> ogfOfMaterials(const std::vector<std::string>& names);
// A .glb read back by tinygltf (which also decodes its images).
bool loadGlb(const std::string& path, tinygltf::Model& gltf);

// What the converter makes of a file before writing: primitives (a mesh's faces of one
// material), vertices (after splits where normals differ), the distinct materials the
// primitives use, whether any normals are the converter's own (not the Model's), and the
// bounds of the vertices the triangles use, in the viewer's space.
struct ExportCounts {
    long primitives = 0, vertices = 0, materials = 0;
    bool onePrimitiveEach = true;
    bool madeNormals = false;
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
};
bool exportCounts(const std::string& input, ExportCounts& counts);
