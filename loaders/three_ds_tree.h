// The parts of a 3DS chunk tree the viewer reads, checked before lib3ds sees them, and a
// small writer that rebuilds one checked object as a file of its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "loaders/byte_reader.h"
#include "loaders/loaders.h"

struct Lib3dsFile;
struct Model;
struct ModelDetail;

namespace threeDs {

// lib3ds reading from memory through its IO callbacks: the parsed file, or nullptr when lib3ds
// rejects the bytes. Only bytes the checks below have passed should reach it (the fuzzer
// alone feeds it raw bytes, to see what the checks must stop).
Lib3dsFile* readLib3dsFromMemory(const uint8_t* data, size_t size);

enum : uint16_t {
    chunkMain = 0x4D4D,
    chunkEditor = 0x3D3D,
    chunkObject = 0x4000,
    chunkTriangles = 0x4100,
    chunkPoints = 0x4110,
    chunkFaces = 0x4120,
    chunkFaceMaterial = 0x4130,
    chunkTexels = 0x4140,
    chunkSmoothing = 0x4150,
    chunkMatrix = 0x4160,
    chunkMaterial = 0xAFFF,
    chunkMaterialName = 0xA000,
    chunkTextureMap = 0xA200,
    chunkMapName = 0xA300,
    // What the detail record takes from a material besides its first texture map.
    chunkColorFloat = 0x0010,
    chunkColorBytes = 0x0011,
    chunkLinearColorBytes = 0x0012,
    chunkLinearColorFloat = 0x0013,
    chunkPercent = 0x0030,
    chunkAmbient = 0xA010,
    chunkDiffuse = 0xA020,
    chunkSpecular = 0xA030,
    chunkShininess = 0xA040,
    chunkShininessStrength = 0xA041,
    chunkTransparency = 0xA050,
    chunkSelfIllumination = 0xA080,
    chunkTwoSided = 0xA081,
    chunkSelfIlluminationPercent = 0xA084,
    chunkSpecularMap = 0xA204,
    chunkOpacityMap = 0xA210,
    chunkBumpMap = 0xA230,
    chunkShininessMap = 0xA33C,
    chunkKeyframes = 0xB000,
};

constexpr size_t headerBytes = 6;
constexpr size_t maxNameLength = 63; // lib3ds reads names into 64-byte buffers

struct Chunk {
    uint16_t id = 0;
    size_t offset = 0;  // in the file, for reasons
    ByteReader whole;   // header and payload
    ByteReader payload;
};

// 1: the next child of `parent`; 0: no more children; -1: the tree is damaged (reason set).
int nextChunk(const ByteReader& file, ByteReader& parent, Chunk& chunk, std::string& reason);
// A name at the reader's position that lib3ds can read: terminated inside the chunk and no
// longer than its buffer. Advances past the terminator.
bool readName(ByteReader& r, const ByteReader& file, const char*& name, std::string& reason);

// Every size inside its parent, every list inside its chunk, every material group's face
// inside its face list. The faces' vertex indices are checked as they are copied for lib3ds
// (putCheckedFaces), so that pass over the faces is made once.
bool checkMaterial(const ByteReader& file, const Chunk& material, std::string& reason);
bool checkTriangles(const ByteReader& file, const Chunk& triangles, std::string& reason);

// The bytes of one object wrapped as a file of its own. Capacity is fixed up front from the
// object's size; a write past it marks the buffer bad instead of writing.
struct Scratch {
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    bool overflow = false;
    ~Scratch() { delete[] data; }
};

// lib3ds keeps a mesh's last point list and last face list, and computes face normals from
// them: the last point count, and where the last face list starts, of a checked mesh.
struct LastLists {
    uint16_t points = 0;
    size_t facesOffset = SIZE_MAX;
};
LastLists lastLists(const ByteReader& file, const Chunk& triangles);

bool resetScratch(Scratch& s, size_t capacity);
// Appends `faceCount` 8-byte face records, failing with a reason at the first that uses a
// vertex at or past `points`.
bool putCheckedFaces(Scratch& s, const uint8_t* faces, uint16_t faceCount, uint16_t points, const Chunk& triangles,
                     std::string& reason);
void put(Scratch& s, const void* bytes, size_t count);
inline void putChunk(Scratch& s, const ByteReader& whole) { put(s, whole.data, whole.size); }
size_t beginChunk(Scratch& s, uint16_t id);
void endChunk(Scratch& s, size_t start);

// The keyframer section onto the detail record of a model whose meshes are read (mesh m made
// from the object named meshObjects[m]): the object nodes as bones in parent order, each mesh
// weighted wholly to the first node naming its object, the tracks as one motion. False with a
// reason, `detail` untouched, when the section is damaged; what only weakens it (a node naming
// no mesh, a parent that is no object node or closes a loop) is a note.
bool readKeyframes(const ByteReader& file, const Chunk& keyframes, const Model& model,
                   const std::vector<std::string>& meshObjects, ModelDetail& detail, std::string& reason);

} // namespace threeDs
