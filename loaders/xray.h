// Internals of the X-Ray readers (OGF models and object files), visible to their tests and
// benchmarks. The driver only needs readOgfModel and readObjectModel from loaders.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "loaders/byte_reader.h"
#include "loaders/chunks.h"
#include "model/detail.h"
#include "model/model.h"

// ---- OGF ----

// Everything one OGF load carries from chunk to chunk.
struct OgfLoad {
    ByteReader file;            // the whole file; chunk offsets are absolute
    Model* model = nullptr;
    std::string* reason = nullptr;
    bool largeHeader = false;   // the 44-byte header generation
    uint32_t expectedChild = 0; // runs on across children chunks, never reset
    // The slot a header chunk prepares and the next texture chunk counts.
    bool slotPrepared = false;
    Vec3 slotBoxMin{0, 0, 0}, slotBoxMax{0, 0, 0}, slotCenter{0, 0, 0};
    float slotRadius = 0;
    NameTable materials;        // (texture, shader) -> material index
    // Sliding windows of the current mesh compose into one offset into its index array,
    // moved into place once when the mesh stops being current, so each window is O(1).
    uint32_t windowOffset = 0;
    // Filled when a caller asked for it: the skinned vertices' bone influences (bones as the
    // file numbers them until the skeleton is read).
    ModelDetail* detail = nullptr;
};

// The skeleton chunks of an OGF (bone names, IK data, motions, motion references and the .omf
// files they name) into the detail record, and the vertex weights renumbered to its bones.
void readOgfSkeleton(OgfLoad& load, const ReadContext& context);

// Handles the chunks in [start, start + length) of the file, one after another, until their
// sizes add up to `length`. False with load.reason set when they cannot be read soundly.
bool readOgfChunks(OgfLoad& load, size_t start, size_t length);

// ---- X-Ray object ----

struct ObjectRef {
    uint32_t map;   // map index of the reference's first entry; noMap when it has none
    uint32_t index; // index within that map
};
constexpr uint32_t noMap = UINT32_MAX;

// One surface group of the current mesh chunk: the Mesh it became and, until that Mesh is
// built, the vertex reference of every corner of its faces.
struct ObjectGroup {
    uint32_t meshIndex;
    std::unique_ptr<uint32_t[]> refs;
    uint32_t refCount;
};

// Working arrays of one mesh chunk.
struct ObjectMeshWork {
    std::unique_ptr<Vec3[]> points;
    uint32_t pointCount = 0;
    std::unique_ptr<uint32_t[]> faces; // per face and corner: point index, vertex reference
    uint32_t faceCount = 0;
    std::unique_ptr<ObjectRef[]> refs;
    std::unique_ptr<MeshVertex[]> corners; // one per vertex reference
    uint32_t refCount = 0;
    std::unique_ptr<ObjectGroup[]> groups;
    uint32_t groupCount = 0;
    bool facesPlaced = false; // the faces have given their corners positions
};

// What one mesh chunk holds for the detail record (kept only when a caller asked for it):
// per face of the chunk its smoothing value and corner normals, and per surface group the
// Mesh it became with the chunk's faces in the Mesh's triangle order.
struct ObjectDetailWork {
    uint32_t faceCount = 0;
    uint8_t flags = 0;
    bool hasSmoothing = false;              // a smoothing chunk, maybe empty (the oldest layout)
    std::vector<uint32_t> smoothing;
    std::vector<Vec3> normals;              // three a face, model space
    struct Group {
        uint32_t meshIndex;
        std::vector<uint32_t> faces;
        std::vector<uint32_t> keptRefs;     // per Mesh vertex, the vertex reference it came from
    };
    std::vector<Group> groups;
    // Every entry of every vertex reference (reference r's are refEntries[refStart[r] ...
    // refStart[r + 1]]), and the chunk's weight maps by map index (values nullptr: not one).
    std::vector<uint32_t> refStart;
    std::vector<ObjectRef> refEntries;
    struct WeightMap {
        const char* name;
        size_t nameLength;
        uint32_t count;
        const uint8_t* values;
    };
    std::vector<WeightMap> maps;
};

// Bone weights of one Mesh before the bones are known: bones[] index weightMapNames.
struct ObjectPendingWeights {
    uint32_t meshIndex;
    std::vector<VertexWeights> weights;
};

struct ModelDetail;

struct ObjectLoad {
    ByteReader file;
    Model* model = nullptr;
    std::string* reason = nullptr;
    ModelDetail* detail = nullptr;
    ObjectDetailWork detailWork;
    uint32_t expectedMesh = 0;
    bool inSurfaceList = false; // surface list chunks count only at the top level
    ObjectMeshWork work;
    // Per Mesh, the name of the surface group it came from (pointing into the file), keyed
    // for the surface tables: surfaces find their Meshes by it.
    std::vector<NameKey> surfaceNames;
    std::vector<ObjectPendingWeights> pendingWeights;
    std::vector<std::string> weightMapNames;
};

// Walks the chunks in [start, start + length) of the file (headers included) and applies
// the object handlers. False with load.reason set when they cannot be read soundly.
bool readObjectChunks(ObjectLoad& load, size_t start, size_t length);
// The surface list chunk (layout by its id): one Material per surface as the matching rules
// give, and each Mesh's materialIndex from the surface that bears its name.
bool readObjectSurfaces(ObjectLoad& load, uint32_t id, ByteReader& payload);
// Gives every Mesh that no surface reached one shared Material ("" texture, "default"
// shader), so each Mesh names a Material.
bool giveUnmatchedMeshesAMaterial(ObjectLoad& load);
// Builds the Meshes of the current mesh chunk's surface groups that are not built yet.
bool buildObjectMeshes(ObjectLoad& load);
// The detail record's per-triangle arrays for the Meshes of the mesh chunk just read.
void fillObjectMeshDetail(ObjectLoad& load);
// The skeleton, its weights, bone parts and motions (its own and those of the motion files it
// names), once the Meshes are read.
void readObjectSkeleton(ObjectLoad& load, const ReadContext& context);

// 0 when the five fields have identical bit patterns (+0.0 and -0.0 differ, a NaN equals
// the same NaN), 1 otherwise.
int verticesDiffer(const MeshVertex& a, const MeshVertex& b);

// Most vertices one object Mesh keeps; the position that would add one more ends the Mesh.
constexpr uint32_t objectMeshVertexLimit = meshVertexLimit - 1;

// De-duplicates corners[refs[i]] for i < count in first-seen order. `kept` has room for
// min(count, limit) vertices, `indices` for count. The position that makes the kept list
// reach `limit` ends the run uncounted. Returns the number of positions counted; `keptCount`
// gets the number of vertices kept.
// The plain scan over the kept list, quadratic in the worst case; kept as the reference.
uint32_t dedupVerticesLinear(const MeshVertex* corners, const uint32_t* refs, uint32_t count, MeshVertex* kept,
                             uint32_t& keptCount, uint16_t* indices, uint32_t limit = objectMeshVertexLimit);
// The same result from a hash of the raw 20 bytes; false when its table cannot be allocated.
bool dedupVertices(const MeshVertex* corners, const uint32_t* refs, uint32_t count, MeshVertex* kept,
                   uint32_t& keptCount, uint16_t* indices, uint32_t& counted,
                   uint32_t limit = objectMeshVertexLimit);
