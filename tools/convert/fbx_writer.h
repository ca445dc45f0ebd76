// Binary FBX 7.4, written by the project itself: the version Blender's importer and the other
// common readers all take (Blender refuses text FBX, and assimp's binary output lacks the
// null records that end nested lists).
#pragma once
#include <string>

#include "model/export_mesh.h"
#include "tools/convert/byte_sink.h"
#include "tools/convert/materials.h"

// The scene as one FBX Model node per export mesh (its Geometry: control points, triangles,
// normals, texture coordinates and, per triangle, which of the Model's materials it uses),
// every material the meshes use with its colours, opacity and shininess, and a Texture (and a
// Video for its image) in each filled texture slot, naming the image file beside the output;
// a cut-out material's diffuse image is its transparency too. Y up, metres, in the space of
// orientation.h. False with a reason when the sink fails or the file would pass the 4 GiB that
// 7.4's offsets reach.
bool writeFbx(const ExportScene& scene, const OutputMaterials& materials, const ByteSink& sink, std::string& reason);
