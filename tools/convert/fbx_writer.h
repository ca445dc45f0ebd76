// Binary FBX 7.4, written by the project itself: the version Blender's importer and the other
// common readers all take (Blender refuses text FBX, and assimp's binary output lacks the
// null records that end nested lists).
#pragma once
#include <string>

#include "model/model.h"
#include "tools/convert/byte_sink.h"
#include "tools/convert/materials.h"

// The model as one FBX Model node per mesh with triangles (its Geometry: control points,
// triangles, normals, texture coordinates and a material index per triangle), every material
// the meshes use with its colours, and a Texture and Video for each image, naming the image
// file beside the output. Y up, metres, in the space of orientation.h. False with a reason
// when the sink fails or the file would pass the 4 GiB that 7.4's offsets reach.
bool writeFbx(const Model& model, const OutputMaterials& materials, const ByteSink& sink, std::string& reason);
