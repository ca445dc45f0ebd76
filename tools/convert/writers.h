// The writers behind trelvik-convert. Each takes the export scene (the viewer's model space),
// applies the mapping of orientation.h and streams `fileName` (and the companions it needs
// beside it: .bin, .mtl) through `open`. The images named by the materials are the caller's
// to write, except in a .glb, which holds them.
#pragma once
#include <string>

#include "model/export_mesh.h"
#include "tools/convert/materials.h"
#include "tools/convert/output_sink.h"

// One writer: false with a one-line reason when any byte could not be written.
using SceneWriter = bool (*)(const ExportScene& scene, const OutputMaterials& materials, const std::string& fileName,
                             const OutputOpener& open, std::string& reason);

// glTF 2.0: one .glb with the buffer and the images inside, or a .gltf with its .bin.
bool writeGlb(const ExportScene& scene, const OutputMaterials& materials, const std::string& fileName,
              const OutputOpener& open, std::string& reason);
bool writeGltfText(const ExportScene& scene, const OutputMaterials& materials, const std::string& fileName,
                   const OutputOpener& open, std::string& reason);

// The project's own streaming writers: OBJ with its .mtl (named after the .obj), binary PLY
// and binary STL (every mesh in one, as those formats hold one).
bool writeObj(const ExportScene& scene, const OutputMaterials& materials, const std::string& fileName,
              const OutputOpener& open, std::string& reason);
bool writePly(const ExportScene& scene, const OutputMaterials& materials, const std::string& fileName,
              const OutputOpener& open, std::string& reason);
bool writeStl(const ExportScene& scene, const OutputMaterials& materials, const std::string& fileName,
              const OutputOpener& open, std::string& reason);

// Any format assimp's exporter knows, by its format id ("collada"), through its blob export so
// the bytes still go through `open`. `withSkeleton`: the bones (as nodes, with each mesh's
// weights) and one animation per motion, for exporters that carry them.
bool writeWithAssimp(const ExportScene& scene, const OutputMaterials& materials, const std::string& fileName,
                     const char* formatId, const OutputOpener& open, std::string& reason, bool withSkeleton = false);
bool writeDae(const ExportScene& scene, const OutputMaterials& materials, const std::string& fileName,
              const OutputOpener& open, std::string& reason);

// Binary FBX 7.4 by the project's own writer: the version Blender's importer and the other
// common readers all take (Blender refuses text FBX, and assimp's binary output lacks the null
// records that end nested lists). One FBX Model per export mesh (its Geometry: control points,
// triangles, normals, texture coordinates and, per triangle, which of the Model's materials it
// uses), every material the meshes use with its colours, opacity and shininess, and a Texture
// (and a Video for its image) in each filled texture slot, naming the image file beside the
// output; a cut-out material's diffuse image is its transparency too. Y up, metres, in the
// space of orientation.h. False with a reason when a write fails or the file would pass the
// 4 GiB that 7.4's offsets reach.
bool writeFbx(const ExportScene& scene, const OutputMaterials& materials, const std::string& fileName,
              const OutputOpener& open, std::string& reason);

// Writes `bytes` as one file through `open`.
bool writeWholeFile(const OutputOpener& open, const std::string& fileName, const void* bytes, size_t size,
                    std::string& reason);
