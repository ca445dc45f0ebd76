// X-Ray object files: a main chunk holding a mesh list and a surface list. Every surface group
// of every mesh becomes a Mesh with its own de-duplicated vertices; surfaces become Materials
// (object_surfaces.cpp). Boxes and normals come from the driver's finishing pass.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "loaders/loaders.h"
#include "loaders/xray.h"
#include "loaders/xray_skeleton.h"
#include "model/detail.h"

namespace {

template <typename T> T* allocate(size_t count) { return new (std::nothrow) T[count ? count : 1](); }

bool readPoints(ObjectLoad& load, ByteReader& p)
{
    ObjectMeshWork& work = load.work;
    uint32_t count = 0;
    if (!readU32(p, count) || count > elementsLeft(p, 12))
        return failLoad(*load.reason, "points chunk: %u points run past its %u bytes", count, unsigned(p.size));
    work.points.reset(allocate<Vec3>(count));
    work.pointCount = 0;
    if (!work.points)
        return failLoad(*load.reason, "out of memory");
    const uint8_t* q = peekBytes(p, size_t(count) * 12);
    for (uint32_t i = 0; i < count; ++i, q += 12)
        work.points[i] = Vec3{loadF32(q), -loadF32(q + 4), loadF32(q + 8)};
    work.pointCount = count;
    return true; // bytes after the points are not used
}

bool readFaces(ObjectLoad& load, ByteReader& p)
{
    ObjectMeshWork& work = load.work;
    uint32_t count = 0;
    if (!readU32(p, count) || count > elementsLeft(p, 24))
        return failLoad(*load.reason, "faces chunk: %u faces run past its %u bytes", count, unsigned(p.size));
    work.faces.reset(allocate<uint32_t>(size_t(count) * 6));
    work.faceCount = 0;
    work.facesPlaced = false;
    if (!work.faces)
        return failLoad(*load.reason, "out of memory");
    const uint8_t* q = peekBytes(p, size_t(count) * 24);
    for (size_t i = 0; i < size_t(count) * 6; ++i)
        work.faces[i] = loadU32(q + 4 * i);
    work.faceCount = count;
    load.detailWork.faceCount = count;
    return true;
}

// Smoothing values, one a face; an empty chunk is the oldest layout's "smooth everything".
void readSmoothing(ObjectLoad& load, ByteReader& p)
{
    ObjectDetailWork& d = load.detailWork;
    d.hasSmoothing = true;
    d.smoothing.resize(bytesLeft(p) / 4);
    for (uint32_t& value : d.smoothing)
        readU32(p, value);
}

// The file's own normals, three a face in corner order.
void readCornerNormals(ObjectLoad& load, ByteReader& p)
{
    ObjectDetailWork& d = load.detailWork;
    d.normals.resize(bytesLeft(p) / 12);
    for (Vec3& n : d.normals) {
        const uint8_t* q = peekBytes(p, 12);
        n = Vec3{loadF32(q), -loadF32(q + 4), loadF32(q + 8)};
        p.pos += 12;
    }
}

bool readVertexRefs(ObjectLoad& load, ByteReader& p)
{
    ObjectMeshWork& work = load.work;
    uint32_t count = 0;
    if (!readU32(p, count) || count > elementsLeft(p, 1))
        return failLoad(*load.reason, "vertex references chunk: %u references run past its %u bytes", count,
                    unsigned(p.size));
    // Placing the faces again for every further references chunk would make a file of tiny
    // chunks cost faces x chunks.
    if (work.facesPlaced)
        return failLoad(*load.reason, "mesh has a second vertex references chunk for the same faces");
    work.refs.reset(allocate<ObjectRef>(count));
    work.corners.reset(allocate<MeshVertex>(count)); // zeroed: unreached corners sit at 0 with u, v 0
    work.refCount = 0;
    if (!work.refs || !work.corners)
        return failLoad(*load.reason, "out of memory");

    // Corner positions from the faces; when several corners name one reference the last wins.
    for (uint32_t f = 0; f < work.faceCount; ++f) {
        for (int c = 0; c < 3; ++c) {
            const uint32_t point = work.faces[6 * f + 2 * c];
            const uint32_t ref = work.faces[6 * f + 2 * c + 1];
            if (point >= work.pointCount)
                return failLoad(*load.reason, "face %u names point %u of %u", f, point, work.pointCount);
            if (ref >= count)
                return failLoad(*load.reason, "face %u names vertex reference %u of %u", f, ref, count);
            const Vec3& v = work.points[point];
            work.corners[ref].x = v.x;
            work.corners[ref].y = v.y;
            work.corners[ref].z = v.z;
        }
    }
    work.points.reset();
    work.pointCount = 0;
    work.facesPlaced = true;

    // Only the first entry of a reference names its texture coordinates; a reference without
    // entries has none (it does not borrow the next reference's).
    for (uint32_t r = 0; r < count; ++r) {
        uint8_t entries = 0;
        if (!readU8(p, entries) || entries > elementsLeft(p, 8))
            return failLoad(*load.reason, "vertex reference %u of %u runs past its chunk", r, count);
        ObjectRef ref{noMap, 0};
        if (load.detail) {
            // Weights come from the entries after the first: all of them are kept.
            ObjectDetailWork& d = load.detailWork;
            if (d.refStart.empty())
                d.refStart.reserve(size_t(count) + 1);
            d.refStart.push_back(uint32_t(d.refEntries.size()));
            const uint8_t* q = peekBytes(p, size_t(entries) * 8);
            for (uint32_t e = 0; e < entries; ++e)
                d.refEntries.push_back(ObjectRef{loadU32(q + 8 * e), loadU32(q + 8 * e + 4)});
        }
        if (entries) {
            readU32(p, ref.map);
            readU32(p, ref.index);
            skipBytes(p, size_t(entries - 1) * 8);
        }
        work.refs[r] = ref;
    }
    if (load.detail)
        load.detailWork.refStart.push_back(uint32_t(load.detailWork.refEntries.size()));
    work.refCount = count;
    return true;
}

bool readSurfaceGroups(ObjectLoad& load, ByteReader& p)
{
    ObjectMeshWork& work = load.work;
    Model& model = *load.model;
    uint16_t count = 0;
    if (!readU16(p, count) || count > elementsLeft(p, 5))
        return failLoad(*load.reason, "surface groups chunk: %u groups run past its %u bytes", count, unsigned(p.size));
    work.groups.reset(new (std::nothrow) ObjectGroup[count ? count : 1]);
    work.groupCount = 0;
    if (!work.groups)
        return failLoad(*load.reason, "out of memory");
    for (uint32_t g = 0; g < count; ++g) {
        const char* name;
        size_t nameLength;
        uint32_t faces = 0;
        if (!readName(p, name, nameLength) || !readU32(p, faces) || faces > elementsLeft(p, 4))
            return failLoad(*load.reason, "surface group %u of %u runs past its chunk", g, count);
        ObjectGroup& group = work.groups[g];
        group.refs.reset(allocate<uint32_t>(size_t(faces) * 3));
        Mesh* mesh = appendMesh(model);
        if (!group.refs || !mesh)
            return failLoad(*load.reason, "out of memory");
        mesh->materialIndex = -1; // until a surface claims it
        load.surfaceNames.push_back(NameKey{name, nameLength, "", 0});
        group.meshIndex = model.meshCount - 1;
        group.refCount = 0;
        work.groupCount = g + 1;
        std::vector<uint32_t>* detailFaces = nullptr;
        if (load.detail) {
            load.detailWork.groups.push_back(ObjectDetailWork::Group{group.meshIndex, {}, {}});
            detailFaces = &load.detailWork.groups.back().faces;
            detailFaces->reserve(faces);
        }
        for (uint32_t k = 0; k < faces; ++k) {
            uint32_t face = 0;
            readU32(p, face);
            if (face >= work.faceCount)
                return failLoad(*load.reason, "surface group %u names face %u of %u", g, face, work.faceCount);
            for (int c = 0; c < 3; ++c)
                group.refs[3 * k + c] = work.faces[6 * face + 2 * c + 1];
            if (detailFaces)
                detailFaces->push_back(face);
        }
        group.refCount = faces * 3;
    }
    work.faces.reset();
    work.faceCount = 0;
    return true;
}

struct VertexMap {
    bool texture;        // type 0: (u, v) pairs
    uint32_t count;
    const uint8_t* values;
};

bool readVertexMaps(ObjectLoad& load, ByteReader& p, bool newer)
{
    ObjectMeshWork& work = load.work;
    uint32_t count = 0;
    const size_t smallest = newer ? 8 : 7; // empty name, header bytes, count
    if (!readU32(p, count) || count > elementsLeft(p, smallest))
        return failLoad(*load.reason, "vertex maps chunk: %u maps run past its %u bytes", count, unsigned(p.size));
    VertexMap* maps = allocate<VertexMap>(count);
    std::unique_ptr<VertexMap[]> holder(maps);
    if (!maps)
        return failLoad(*load.reason, "out of memory");
    for (uint32_t k = 0; k < count; ++k) {
        const char* name;
        size_t nameLength;
        uint8_t first = 0, flag = 0, type = 0;
        uint32_t values = 0;
        if (!readName(p, name, nameLength, 32) || !readU8(p, first) || (newer && !readU8(p, flag)) ||
            !readU8(p, type) || !readU32(p, values))
            return failLoad(*load.reason, "vertex map %u of %u runs past its chunk", k, count);
        const size_t lists = flag ? 2 : 1;
        const size_t valueSize = type == 0 ? 8 : 4;
        maps[k] = VertexMap{type == 0, values, peekBytes(p, 0)};
        if (values > elementsLeft(p, valueSize + 4 * lists))
            return failLoad(*load.reason, "vertex map %u: %u values run past its chunk", k, values);
        if (load.detail) {
            ObjectDetailWork& d = load.detailWork;
            if (d.maps.size() <= k)
                d.maps.resize(size_t(k) + 1, ObjectDetailWork::WeightMap{"", 0, 0, nullptr});
            if ((type & 3) == 1)
                d.maps[k] = ObjectDetailWork::WeightMap{name, nameLength, values, peekBytes(p, 0)};
        }
        skipBytes(p, size_t(values) * (valueSize + 4 * lists));
    }
    for (uint32_t r = 0; r < work.refCount; ++r) {
        const ObjectRef& ref = work.refs[r];
        if (ref.map >= count || !maps[ref.map].texture || ref.index >= maps[ref.map].count)
            continue; // no such pair: u and v stay as they were
        const uint8_t* pair = maps[ref.map].values + size_t(ref.index) * 8;
        work.corners[r].u = loadF32(pair);
        work.corners[r].v = loadF32(pair + 4);
    }
    // The mesh chunk's work ends here: a further maps chunk finds nothing to walk again.
    const bool built = buildObjectMeshes(load);
    work = ObjectMeshWork();
    return built;
}

} // namespace

bool buildObjectMeshes(ObjectLoad& load)
{
    ObjectMeshWork& work = load.work;
    Model& model = *load.model;
    for (uint32_t g = 0; g < work.groupCount; ++g) {
        ObjectGroup& group = work.groups[g];
        if (!group.refs)
            continue; // built already
        for (uint32_t i = 0; i < group.refCount; ++i)
            if (group.refs[i] >= work.refCount)
                return failLoad(*load.reason, "surface group %u names vertex reference %u of %u", g, group.refs[i],
                            work.refCount);
        const uint32_t most = group.refCount < objectMeshVertexLimit ? group.refCount : objectMeshVertexLimit;
        // Not cleared: de-duplication writes every kept vertex and every counted index.
        std::unique_ptr<MeshVertex[]> kept(new (std::nothrow) MeshVertex[most ? most : 1]);
        std::unique_ptr<uint16_t[]> indices(new (std::nothrow) uint16_t[group.refCount ? group.refCount : 1]);
        if (!kept || !indices)
            return failLoad(*load.reason, "out of memory");
        uint32_t keptCount = 0, counted = 0;
        if (!dedupVertices(work.corners.get(), group.refs.get(), group.refCount, kept.get(), keptCount,
                           indices.get(), counted))
            return failLoad(*load.reason, "out of memory");
        // A Mesh cut at the vertex limit ends on whole triangles.
        counted -= counted % 3;
        Mesh& mesh = model.meshes[group.meshIndex];
        mesh.vertices = new (std::nothrow) MeshVertex[keptCount ? keptCount : 1]; // copied over whole
        mesh.normals = allocate<Vec3>(keptCount);
        if (!mesh.vertices || !mesh.normals)
            return failLoad(*load.reason, "out of memory");
        if (keptCount)
            std::memcpy(mesh.vertices, kept.get(), size_t(keptCount) * sizeof(MeshVertex));
        mesh.vertexCount = keptCount;
        if (load.detail && g < load.detailWork.groups.size() &&
            load.detailWork.groups[g].meshIndex == group.meshIndex) {
            // Which reference each kept vertex came from, for its bone weights.
            std::vector<uint32_t>& keptRefs = load.detailWork.groups[g].keptRefs;
            keptRefs.assign(keptCount, UINT32_MAX);
            for (uint32_t i = 0; i < counted; ++i)
                if (keptRefs[indices[i]] == UINT32_MAX)
                    keptRefs[indices[i]] = group.refs[i];
        }
        mesh.indices = indices.release();
        mesh.indexCount = counted;
        group.refs.reset();
    }
    return true;
}

namespace {

bool handleChunk(ObjectLoad& load, uint32_t id, ByteReader& p)
{
    switch (id) {
    case 0x1005: return readPoints(load, p);
    case 0x1006: return readFaces(load, p);
    case 0x1008: return readVertexRefs(load, p);
    case 0x1009: return readSurfaceGroups(load, p);
    case 0x1011: return readVertexMaps(load, p, false);
    case 0x1012: return readVertexMaps(load, p, true);
    case 0x1002:
        if (load.detail)
            readU8(p, load.detailWork.flags);
        return true;
    case 0x1013:
        if (load.detail)
            readSmoothing(load, p);
        return true;
    case 0x1014:
        if (load.detail)
            readCornerNormals(load, p);
        return true;
    case 0x0905:
    case 0x0906:
    case 0x0907:
        // Inside a mesh chunk it would match every Mesh so far once per such chunk.
        return load.inSurfaceList ? readObjectSurfaces(load, id, p) : true;
    default: return true; // 0x1004 and everything else: not used
    }
}

} // namespace

bool readObjectChunks(ObjectLoad& load, size_t start, size_t length)
{
    return walkChunks(load.file, start, length, *load.reason, [&](const ChunkHeader& header, ByteReader& payload) {
        return handleChunk(load, header.id, payload);
    });
}

namespace {

bool isSurfaceList(uint32_t id) { return id == 0x0905 || id == 0x0906 || id == 0x0907; }

bool walkObject(ObjectLoad& load)
{
    ChunkHeader header;
    bool end = false;
    load.file.pos = 8; // the main chunk's size is not used
    for (;;) {
        if (!readFileChunk(load.file, header, end, *load.reason))
            return false;
        if (end)
            return true;
        if (header.id == 0x0910) {
            // Mesh chunks numbered 0, 1, 2, ... without reset; the first header that breaks the
            // numbering ends the list and is read as a top-level chunk.
            for (;;) {
                if (!readFileChunk(load.file, header, end, *load.reason))
                    return false;
                if (end)
                    return true;
                if (header.id != load.expectedMesh)
                    break;
                load.work = ObjectMeshWork();
                load.detailWork = ObjectDetailWork();
                const bool ok = readObjectChunks(load, header.payload, header.size) && buildObjectMeshes(load);
                load.work = ObjectMeshWork();
                if (!ok)
                    return false;
                if (load.detail)
                    fillObjectMeshDetail(load);
                load.detailWork = ObjectDetailWork();
                load.file.pos = header.payload + header.size;
                ++load.expectedMesh;
            }
        }
        if (isSurfaceList(header.id)) {
            load.inSurfaceList = true;
            return readObjectChunks(load, header.offset, 8 + size_t(header.size));
        }
        load.file.pos = header.payload + header.size;
    }
}

} // namespace

namespace {

// Which layout a mesh's smoothing values are in; the file does not say. A mesh flagged as
// bit masks (0x4) is read as masks; values that all fit the newer layout's four bits, or are
// 0xFFFFFFFF (flat), as the newer layout (an older file whose group numbers all stay below 16
// is misread then, but all 0, the common case, smooths everything either way); anything else
// as the older layout.
SmoothingRule smoothingRule(const ObjectDetailWork& d)
{
    if (d.flags & 0x4)
        return smoothingSharedBit;
    for (uint32_t value : d.smoothing)
        if (value > 15 && value != UINT32_MAX)
            return smoothingEqualValue;
    return smoothingHardEdges;
}

// The newer layout's value with its edge bits in corner order: a back-side face numbers its
// second and third edges the other way round. 0xFFFFFFFF: every edge hard.
uint32_t hardEdgeBits(uint32_t value)
{
    if (value == UINT32_MAX)
        return 0x7;
    if (!(value & 0x8))
        return value;
    return (value & 0x9) | ((value & 0x2) << 1) | ((value & 0x4) >> 1);
}

} // namespace

namespace {

// Up to four influences a vertex from the weight-map entries of its reference, the strongest
// kept when there are more; `bones` name entries of load.weightMapNames until the skeleton
// is read.
void collectObjectWeights(ObjectLoad& load)
{
    const ObjectDetailWork& d = load.detailWork;
    bool anyMap = false;
    for (const ObjectDetailWork::WeightMap& map : d.maps)
        anyMap = anyMap || map.values;
    if (!anyMap || d.refStart.empty())
        return;
    // Map index -> index into the load's names (shared by all mesh chunks).
    std::vector<uint16_t> nameOf(d.maps.size(), 0);
    for (size_t k = 0; k < d.maps.size(); ++k) {
        if (!d.maps[k].values)
            continue;
        const std::string name(d.maps[k].name, d.maps[k].nameLength);
        size_t n = 0;
        while (n < load.weightMapNames.size() && load.weightMapNames[n] != name)
            ++n;
        if (n == load.weightMapNames.size()) {
            if (n >= 0xFFFF)
                return;
            load.weightMapNames.push_back(name);
        }
        nameOf[k] = uint16_t(n);
    }
    const size_t refs = d.refStart.size() - 1;
    for (const ObjectDetailWork::Group& group : d.groups) {
        ObjectPendingWeights pending{group.meshIndex, {}};
        pending.weights.resize(group.keptRefs.size());
        bool any = false;
        for (size_t v = 0; v < group.keptRefs.size(); ++v) {
            const uint32_t r = group.keptRefs[v];
            if (r >= refs)
                continue;
            VertexWeights& w = pending.weights[v];
            for (uint32_t e = d.refStart[r]; e < d.refStart[r + 1]; ++e) {
                const ObjectRef& entry = d.refEntries[e];
                if (entry.map >= d.maps.size() || !d.maps[entry.map].values || entry.index >= d.maps[entry.map].count)
                    continue;
                float weight = loadF32(d.maps[entry.map].values + 4 * size_t(entry.index));
                if (!std::isfinite(weight))
                    continue;
                weight = std::min(1.0f, std::max(0.0f, weight));
                int slot = 0;
                for (int s = 1; s < 4; ++s)
                    if (w.weights[s] < w.weights[slot])
                        slot = s;
                if (weight > w.weights[slot] || (weight == w.weights[slot] && weight > 0)) {
                    w.weights[slot] = weight;
                    w.bones[slot] = nameOf[entry.map];
                    any = true;
                }
            }
        }
        if (any)
            load.pendingWeights.push_back(std::move(pending));
    }
}

} // namespace

void fillObjectMeshDetail(ObjectLoad& load)
{
    collectObjectWeights(load);
    const ObjectDetailWork& d = load.detailWork;
    // A face list read again after the groups could leave them naming faces past these.
    const bool smoothing = d.hasSmoothing && (d.smoothing.empty() || d.smoothing.size() == d.faceCount);
    const bool normals = !d.normals.empty() && d.normals.size() == size_t(d.faceCount) * 3;
    const SmoothingRule rule = d.smoothing.empty() ? smoothingEqualValue : smoothingRule(d);
    for (const ObjectDetailWork::Group& group : d.groups) {
        const Mesh& mesh = load.model->meshes[group.meshIndex];
        const size_t triangles = std::min(size_t(mesh.indexCount / 3), group.faces.size());
        bool inside = true;
        for (size_t k = 0; k < triangles; ++k)
            inside = inside && group.faces[k] < d.faceCount;
        if (!triangles || !inside)
            continue;
        MeshDetail& out = meshDetail(*load.detail, group.meshIndex);
        if (smoothing) {
            out.smoothing = rule;
            out.smoothingGroups.assign(triangles, 0);
            for (size_t k = 0; k < triangles && !d.smoothing.empty(); ++k) {
                const uint32_t value = d.smoothing[group.faces[k]];
                out.smoothingGroups[k] = rule == smoothingHardEdges ? hardEdgeBits(value) : value;
            }
        }
        bool finite = normals;
        for (size_t i = 0; finite && i < triangles * 3; ++i) {
            const Vec3& n = d.normals[3 * size_t(group.faces[i / 3]) + i % 3];
            finite = std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z);
        }
        if (finite) {
            out.cornerNormals.resize(triangles * 3);
            for (size_t i = 0; i < triangles * 3; ++i)
                out.cornerNormals[i] = d.normals[3 * size_t(group.faces[i / 3]) + i % 3];
        }
    }
}

bool readObjectModel(ByteReader& file, const ReadContext& context, Model& model, std::string& reason)
{
    ObjectLoad load;
    load.file = makeReader(file.data, file.size);
    load.model = &model;
    load.reason = &reason;
    load.detail = context.detail;
    if (!walkObject(load) || !giveUnmatchedMeshesAMaterial(load))
        return false;
    if (load.detail)
        readObjectSkeleton(load, context);
    return true;
}

void readObjectSkeleton(ObjectLoad& load, const ReadContext& context)
{
    ModelDetail& detail = *load.detail;
    // The skeleton may stand anywhere in the main chunk, also after the surfaces where the
    // model's own walk stops: the main chunk's chunks are walked again by their sizes.
    const ByteReader& file = load.file;
    uint32_t mainSize = file.size >= 8 ? loadU32(file.data + 4) : 0;
    if (mainSize > file.size - std::min<size_t>(file.size, 8))
        mainSize = uint32_t(file.size - std::min<size_t>(file.size, 8));
    const ByteReader main = subReader(file, 8, mainSize);
    std::vector<std::string> weightMaps;
    bool haveBones = false;
    const ByteReader* motions = nullptr;
    ByteReader motionsChunk, partsChunk;
    int partsLayout = -1;
    std::vector<std::string> references;
    std::string reason;
    walkChunks(main, 0, main.size, reason, [&](const ChunkHeader& header, ByteReader& p) {
        if (header.id == 0x0921 && !haveBones)
            haveBones = readObjectBones(p, detail, weightMaps);
        else if (header.id == 0x0913 && !haveBones)
            addNote(detail, "bones in the oldest layout are not read");
        else if (header.id == 0x0916 && !motions) {
            motionsChunk = p;
            motions = &motionsChunk;
        } else if (header.id == 0x0923 || header.id == 0x0919) {
            partsChunk = p;
            partsLayout = header.id == 0x0923 ? 1 : 0;
        } else if (header.id == 0x0924 || header.id == 0x0926) {
            readMotionReferences(p, header.id == 0x0926, references);
        }
        return true;
    });
    if (!haveBones) {
        load.pendingWeights.clear();
        return;
    }
    // Weight map name -> bone; the engine matches them without regard to case.
    std::vector<int32_t> boneOfMap(load.weightMapNames.size(), -1);
    for (size_t n = 0; n < load.weightMapNames.size(); ++n) {
        const std::string& name = load.weightMapNames[n];
        for (size_t b = 0; b < weightMaps.size() && boneOfMap[n] < 0; ++b)
            if (sameBoneName(weightMaps[b], name.data(), name.size()))
                boneOfMap[n] = int32_t(b);
        if (boneOfMap[n] < 0)
            addNote(detail, "weight map '" + name + "' binds no bone: its weights left out");
    }
    for (ObjectPendingWeights& pending : load.pendingWeights) {
        for (VertexWeights& w : pending.weights) {
            for (int s = 0; s < 4; ++s) {
                const int32_t bone = w.weights[s] > 0 ? boneOfMap[w.bones[s]] : -1;
                w.bones[s] = bone >= 0 ? uint16_t(bone) : 0;
                if (bone < 0)
                    w.weights[s] = 0;
            }
        }
        if (pending.meshIndex < load.model->meshCount &&
            pending.weights.size() == load.model->meshes[pending.meshIndex].vertexCount)
            meshDetail(detail, pending.meshIndex).weights = std::move(pending.weights);
    }
    load.pendingWeights.clear();
    if (partsLayout >= 0)
        readBoneParts(partsChunk, partsLayout == 1, detail, "bone parts");
    if (motions) {
        ByteReader r = *motions;
        KeyBudget budget(file.size);
        readEnvelopeMotions(r, detail, budget, "motions");
    }
    readReferencedMotions(std::move(references), context, detail);
}
