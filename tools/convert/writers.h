// The writers behind trelvik-convert. Each takes the loaded Model in the viewer's space,
// applies the mapping of orientation.h and writes `path` (and its companions beside it).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/export_mesh.h"
#include "model/model.h"
#include "tools/convert/byte_sink.h"
#include "tools/convert/materials.h"

// glTF 2.0 through tinygltf: `binary` writes one .glb with the buffer and the images inside;
// otherwise a .gltf and its .bin, naming the images by file name (the caller writes them).
bool writeGltf(const Model& model, const OutputMaterials& materials, const std::string& path, bool binary,
               std::string& reason);

// Any format assimp's exporter knows, by its format id ("obj", "plyb", "stlb", "collada", "fbx").
// The materials name their images by file name; the caller writes those files beside `path`.
bool writeWithAssimp(const Model& model, const OutputMaterials& materials, const std::string& path,
                     const char* formatId, std::string& reason);

// COLLADA through assimp's exporter, written through `sink`: a node per export mesh holding a
// mesh per primitive, materials with their colours, opacity and every texture slot; a cut-out's
// diffuse image is its transparency too.
bool writeDae(const ExportScene& scene, const OutputMaterials& materials, const ByteSink& sink, std::string& reason);

// Writes `bytes` to `path`, false with a reason on any error.
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& reason);
