#include "model/export_mesh.h"
#include "model/pose.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

namespace {

enum class NormalRule { keep, file, groups, crease };

// Beyond these, one position's faces are handled by a cheaper rule, so a hostile file that puts
// every face on one point costs linear time: more distinct group masks than this are summed per
// bit, more faces than this under the crease rule stay flat.
constexpr size_t maskPairLimit = 64;
constexpr size_t creaseFaceLimit = 128;

Vec3 add(Vec3 a, Vec3 b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

bool normalized(Vec3 v, Vec3& out)
{
    const float length = std::sqrt(dot(v, v));
    if (!std::isfinite(length) || length < 1e-30f)
        return false;
    out = Vec3{v.x / length, v.y / length, v.z / length};
    return true;
}

// Bits that order positions exactly; 0 and -0 are one position.
uint32_t floatKey(float value)
{
    if (value == 0.0f)
        value = 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

bool sameBits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; }

// Offsets of a compressed list: entries of key k are items[start[k] .. start[k + 1]).
struct Buckets {
    std::vector<uint32_t> start;
    std::vector<uint32_t> items;
};

template <class KeyOf>
void bucket(uint32_t keyCount, uint32_t itemCount, KeyOf keyOf, Buckets& out)
{
    out.start.assign(size_t(keyCount) + 1, 0);
    for (uint32_t i = 0; i < itemCount; ++i)
        ++out.start[keyOf(i) + 1];
    for (uint32_t k = 0; k < keyCount; ++k)
        out.start[k + 1] += out.start[k];
    std::vector<uint32_t> fill(out.start.begin(), out.start.end() - 1);
    out.items.resize(itemCount);
    for (uint32_t i = 0; i < itemCount; ++i)
        out.items[fill[keyOf(i)]++] = i;
}

// One class id per vertex: vertices at exactly the same position share it. The keys are made
// once; a sort that built them at every comparison took a sixth of a large mesh's normals.
uint32_t positionClasses(const Mesh& mesh, std::vector<uint32_t>& classOf)
{
    struct Keyed {
        std::array<uint32_t, 3> key;
        uint32_t vertex;
    };
    std::vector<Keyed> order(mesh.vertexCount);
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
        const MeshVertex& v = mesh.vertices[i];
        order[i] = Keyed{{floatKey(v.x), floatKey(v.y), floatKey(v.z)}, i};
    }
    std::sort(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    classOf.assign(mesh.vertexCount, 0);
    uint32_t classes = 0;
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
        if (i && order[i].key != order[i - 1].key)
            ++classes;
        classOf[order[i].vertex] = classes;
    }
    return mesh.vertexCount ? classes + 1 : 0;
}

// The outward normal of each triangle scaled by twice its area (the reversed-corner cross
// product the readers use for their clockwise fronts), and its unit form (zero when degenerate).
void faceNormals(const Mesh& mesh, std::vector<Vec3>& weighted, std::vector<Vec3>& unit)
{
    const uint32_t triangles = mesh.indexCount / 3;
    weighted.resize(triangles);
    unit.resize(triangles);
    for (uint32_t t = 0; t < triangles; ++t) {
        const MeshVertex& a = mesh.vertices[mesh.indices[3 * t]];
        const MeshVertex& b = mesh.vertices[mesh.indices[3 * t + 1]];
        const MeshVertex& c = mesh.vertices[mesh.indices[3 * t + 2]];
        const Vec3 e1{b.x - c.x, b.y - c.y, b.z - c.z}, e2{a.x - c.x, a.y - c.y, a.z - c.z};
        Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z))
            n = Vec3{0, 0, 0};
        weighted[t] = n;
        if (!normalized(n, unit[t]))
            unit[t] = Vec3{0, 0, 0};
    }
}

struct MaskSum {
    uint32_t mask;
    Vec3 sum;
};

// Smoothing groups: corners of faces sharing a group bit at one position average those faces.
// `masks` is the caller's, so its storage serves every position.
void groupNormals(const std::vector<uint32_t>& corners, const std::vector<uint32_t>& groups,
                  const std::vector<Vec3>& weighted, std::vector<Vec3>& sums, std::vector<MaskSum>& masks)
{
    masks.clear();
    bool manyMasks = false;
    for (uint32_t k : corners) {
        const uint32_t mask = groups[k / 3];
        if (!mask || manyMasks)
            continue;
        auto found = std::find_if(masks.begin(), masks.end(), [mask](const MaskSum& m) { return m.mask == mask; });
        if (found != masks.end())
            found->sum = add(found->sum, weighted[k / 3]);
        else if (masks.size() == maskPairLimit)
            manyMasks = true;
        else
            masks.push_back({mask, weighted[k / 3]});
    }
    if (manyMasks) {
        // Per bit: a face in several of the groups counts once for each.
        Vec3 bits[32] = {};
        for (uint32_t k : corners)
            for (uint32_t b = 0; b < 32; ++b)
                if (groups[k / 3] >> b & 1)
                    bits[b] = add(bits[b], weighted[k / 3]);
        for (uint32_t k : corners) {
            Vec3 sum = groups[k / 3] ? Vec3{0, 0, 0} : weighted[k / 3];
            for (uint32_t b = 0; b < 32; ++b)
                if (groups[k / 3] >> b & 1)
                    sum = add(sum, bits[b]);
            sums[k] = sum;
        }
        return;
    }
    for (uint32_t k : corners) {
        const uint32_t mask = groups[k / 3];
        Vec3 sum = weighted[k / 3];
        if (mask) {
            sum = Vec3{0, 0, 0};
            for (const MaskSum& m : masks)
                if (m.mask & mask)
                    sum = add(sum, m.sum);
        }
        sums[k] = sum;
    }
}

// Smoothing values compared for equality (the older X-Ray object layout): corners average the
// faces at their position with the same value; the flat value keeps its own face.
void equalValueNormals(const std::vector<uint32_t>& corners, const std::vector<uint32_t>& groups,
                       const std::vector<Vec3>& weighted, std::vector<Vec3>& sums)
{
    std::vector<uint32_t> byValue = corners;
    std::stable_sort(byValue.begin(), byValue.end(),
                     [&groups](uint32_t a, uint32_t b) { return groups[a / 3] < groups[b / 3]; });
    for (size_t start = 0; start < byValue.size();) {
        size_t end = start + 1;
        while (end < byValue.size() && groups[byValue[end] / 3] == groups[byValue[start] / 3])
            ++end;
        const bool flat = groups[byValue[start] / 3] == UINT32_MAX;
        Vec3 sum{0, 0, 0};
        for (size_t i = start; i < end; ++i)
            sum = add(sum, weighted[byValue[i] / 3]);
        for (size_t i = start; i < end; ++i)
            sums[byValue[i]] = flat ? weighted[byValue[i] / 3] : sum;
        start = end;
    }
}

// Hard-edge marks (the newer X-Ray object layout): the faces at a position fall into fans
// joined across edges that neither face marks hard and whose back-side bits agree; a corner
// averages its fan. More faces than creaseFaceLimit at one position stay flat.
void hardEdgeNormals(const Mesh& mesh, const std::vector<uint32_t>& classOf, const std::vector<uint32_t>& corners,
                     const std::vector<uint32_t>& groups, const std::vector<Vec3>& weighted, std::vector<Vec3>& sums)
{
    const size_t n = corners.size();
    if (n > creaseFaceLimit) {
        for (uint32_t k : corners)
            sums[k] = weighted[k / 3];
        return;
    }
    std::vector<size_t> parent(n);
    for (size_t i = 0; i < n; ++i)
        parent[i] = i;
    auto root = [&parent](size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    // Edge e of a triangle runs from corner e to corner (e + 1) % 3; of the two through corner
    // c, edge c ends at corner c + 1 and edge c + 2 starts at corner c + 2.
    auto farEnd = [&](uint32_t k, uint32_t edge) {
        const uint32_t c = k % 3;
        const uint32_t corner = edge == c ? (c + 1) % 3 : edge;
        return classOf[mesh.indices[k - c + corner]];
    };
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            const uint32_t a = corners[i], b = corners[j];
            const uint32_t ga = groups[a / 3], gb = groups[b / 3];
            if (a / 3 == b / 3 || ((ga ^ gb) & 0x8))
                continue;
            for (uint32_t ea : {a % 3, (a % 3 + 2) % 3})
                for (uint32_t eb : {b % 3, (b % 3 + 2) % 3})
                    if (farEnd(a, ea) == farEnd(b, eb) && !(ga >> ea & 1) && !(gb >> eb & 1))
                        parent[root(i)] = root(j);
        }
    std::vector<Vec3> fan(n, Vec3{0, 0, 0});
    for (size_t i = 0; i < n; ++i)
        fan[root(i)] = add(fan[root(i)], weighted[corners[i] / 3]);
    for (size_t i = 0; i < n; ++i)
        sums[corners[i]] = fan[root(i)];
}

// The crease-angle rule: corners average the faces at their position within the angle.
void creaseNormals(const std::vector<uint32_t>& corners, const std::vector<Vec3>& weighted,
                   const std::vector<Vec3>& unit, std::vector<Vec3>& sums)
{
    static const float cosine = std::cos(exportCreaseAngleDegrees * 3.14159265358979f / 180.0f);
    if (corners.size() > creaseFaceLimit) {
        for (uint32_t k : corners)
            sums[k] = weighted[k / 3];
        return;
    }
    for (uint32_t k : corners) {
        Vec3 sum{0, 0, 0};
        for (uint32_t j : corners)
            if (j / 3 == k / 3 || dot(unit[k / 3], unit[j / 3]) >= cosine)
                sum = add(sum, weighted[j / 3]);
        sums[k] = sum;
    }
}

// One normal per triangle corner by the mesh's rule. A corner whose mean is unusable or turns
// against its own face takes the face's normal (a normal facing away from its face draws it
// black); a degenerate face keeps the Model's vertex normal.
void cornerNormals(const Mesh& mesh, NormalRule rule, const std::vector<uint32_t>* groups, SmoothingRule smoothing,
                   std::vector<Vec3>& out)
{
    std::vector<uint32_t> classOf;
    const uint32_t classes = positionClasses(mesh, classOf);
    Buckets atPosition;
    bucket(classes, mesh.indexCount, [&](uint32_t k) { return classOf[mesh.indices[k]]; }, atPosition);
    std::vector<Vec3> weighted, unit;
    faceNormals(mesh, weighted, unit);
    std::vector<Vec3> sums(mesh.indexCount);
    std::vector<uint32_t> corners;
    std::vector<MaskSum> masks;
    for (uint32_t c = 0; c < classes; ++c) {
        corners.assign(atPosition.items.begin() + atPosition.start[c], atPosition.items.begin() + atPosition.start[c + 1]);
        if (rule == NormalRule::groups && smoothing == smoothingEqualValue)
            equalValueNormals(corners, *groups, weighted, sums);
        else if (rule == NormalRule::groups && smoothing == smoothingHardEdges)
            hardEdgeNormals(mesh, classOf, corners, *groups, weighted, sums);
        else if (rule == NormalRule::groups)
            groupNormals(corners, *groups, weighted, sums, masks);
        else
            creaseNormals(corners, weighted, unit, sums);
    }
    out.resize(mesh.indexCount);
    for (uint32_t k = 0; k < mesh.indexCount; ++k) {
        const Vec3 face = unit[k / 3];
        Vec3 n;
        if (normalized(sums[k], n) && dot(n, face) > 0)
            out[k] = n;
        else if (dot(face, face) > 0)
            out[k] = face;
        else
            out[k] = mesh.normals[mesh.indices[k]];
    }
}

// Export vertices from per-corner normals: each Model vertex once per distinct normal among its
// corners. When none differs, the vertices stay the Model's and only the normals are new.
void splitVertices(const Mesh& mesh, const std::vector<Vec3>& normals, ExportMesh& out)
{
    Buckets atVertex;
    bucket(mesh.vertexCount, mesh.indexCount, [&](uint32_t k) { return uint32_t(mesh.indices[k]); }, atVertex);
    std::vector<uint32_t> exportOf(mesh.indexCount);   // export vertex of each corner
    std::vector<uint32_t> source;
    std::vector<Vec3> exportNormals;
    bool split = false;
    std::vector<uint32_t> corners;
    for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
        corners.assign(atVertex.items.begin() + atVertex.start[v], atVertex.items.begin() + atVertex.start[v + 1]);
        if (corners.empty()) {   // unused: kept, with the Model's normal
            source.push_back(v);
            exportNormals.push_back(mesh.normals[v]);
            continue;
        }
        // Equal normals in corner order, as a stable sort would leave them, without the buffer
        // a stable sort takes for every vertex.
        std::sort(corners.begin(), corners.end(), [&normals](uint32_t a, uint32_t b) {
            const int order = std::memcmp(&normals[a], &normals[b], sizeof(Vec3));
            return order < 0 || (order == 0 && a < b);
        });
        for (size_t i = 0; i < corners.size(); ++i) {
            if (i == 0 || !sameBits(normals[corners[i]], normals[corners[i - 1]])) {
                split |= i != 0;
                source.push_back(v);
                exportNormals.push_back(normals[corners[i]]);
            }
            exportOf[corners[i]] = uint32_t(source.size() - 1);
        }
    }
    out.normals = std::move(exportNormals);
    if (!split)
        return;   // export vertex v is Model vertex v
    out.vertexSource = std::move(source);
    out.indices = std::move(exportOf);
}

// Export material of every file material a face may name (-1: none), adding those the Model
// does not have.
std::vector<int32_t> fileMaterialMap(const Model& model, const ModelDetail& detail, std::vector<ExportMaterial>& materials)
{
    std::vector<int32_t> map(detail.materials.size(), -1);
    std::vector<bool> represented(model.materialCount, false);
    for (size_t d = 0; d < detail.materials.size(); ++d) {
        const DetailMaterial& file = detail.materials[d];
        const bool inModel = file.modelMaterial >= 0 && uint32_t(file.modelMaterial) < model.materialCount;
        ExportMaterial* target;
        if (inModel && !represented[size_t(file.modelMaterial)]) {
            represented[size_t(file.modelMaterial)] = true;
            map[d] = file.modelMaterial;
            target = &materials[size_t(file.modelMaterial)];
        } else {
            // A second file material on one Model material, or one no mesh names: its own.
            map[d] = int32_t(materials.size());
            materials.emplace_back();
            target = &materials.back();
            if (inModel) {
                target->modelMaterial = file.modelMaterial;
                target->textureName = materials[size_t(file.modelMaterial)].textureName;
                target->shaderName = materials[size_t(file.modelMaterial)].shaderName;
            } else {
                target->textureName = file.textures[textureDiffuse];
            }
        }
        target->name = file.name;
        target->hasColors = file.hasColors;
        std::memcpy(target->diffuse, file.diffuse, sizeof file.diffuse);
        std::memcpy(target->specular, file.specular, sizeof file.specular);
        std::memcpy(target->ambient, file.ambient, sizeof file.ambient);
        std::memcpy(target->emissive, file.emissive, sizeof file.emissive);
        target->opacity = std::isfinite(file.opacity) ? std::clamp(file.opacity, 0.0f, 1.0f) : 1.0f;
        target->shininess = std::isfinite(file.shininess) ? std::clamp(file.shininess, 0.0f, 1.0f) : 0.0f;
        target->twoSided = file.twoSided;
        target->alphaCutout = file.alphaCutout;
        for (uint32_t s = 0; s < textureSlotCount; ++s)
            target->textures[s] = file.textures[s];
        target->textures[textureDiffuse] = target->textureName;
    }
    return map;
}

void buildMesh(const Model& model, uint32_t m, const MeshDetail* detail, const std::vector<int32_t>& fileMaterials,
               size_t nodeCount, ExportMesh& out)
{
    const Mesh& mesh = model.meshes[m];
    const uint32_t triangles = mesh.indexCount / 3;
    out.modelMesh = m;
    out.mesh = &mesh;
    if (detail) {
        std::memcpy(out.matrix, detail->matrix, sizeof out.matrix);
        out.node = detail->node >= 0 && size_t(detail->node) < nodeCount ? detail->node : -1;
    }

    NormalRule rule = NormalRule::keep;
    const bool groups = detail && detail->smoothingGroups.size() == triangles;
    // Normals the file stores per corner are the author's own, before any smoothing rule.
    const bool fileCorners = detail && triangles && detail->cornerNormals.size() == size_t(triangles) * 3;
    if (detail && !detail->storedNormals)
        rule = fileCorners ? NormalRule::file : groups ? NormalRule::groups : NormalRule::crease;
    if (rule == NormalRule::file) {
        std::vector<Vec3> weighted, unit, corners(mesh.indexCount);
        faceNormals(mesh, weighted, unit);
        for (uint32_t k = 0; k < mesh.indexCount; ++k)
            if (!normalized(detail->cornerNormals[k], corners[k]))
                corners[k] = dot(unit[k / 3], unit[k / 3]) > 0 ? unit[k / 3] : mesh.normals[mesh.indices[k]];
        splitVertices(mesh, corners, out);
    } else if (rule != NormalRule::keep) {
        std::vector<Vec3> corners;
        cornerNormals(mesh, rule, groups ? &detail->smoothingGroups : nullptr, detail->smoothing, corners);
        splitVertices(mesh, corners, out);
    }
    // The file's material for the whole mesh (an X-Ray surface that shares its Model material
    // with another) stands for the Model's.
    const int32_t meshMaterial = detail && detail->material >= 0 && size_t(detail->material) < fileMaterials.size() &&
                                         fileMaterials[size_t(detail->material)] >= 0
                                     ? fileMaterials[size_t(detail->material)]
                                     : mesh.materialIndex;

    // Faces by material, in order of first use.
    std::vector<int32_t> faceMaterial;
    if (detail && detail->faceMaterials.size() == triangles) {
        faceMaterial.resize(triangles);
        for (uint32_t t = 0; t < triangles; ++t) {
            const int32_t d = detail->faceMaterials[t];
            faceMaterial[t] = d >= 0 && size_t(d) < fileMaterials.size() && fileMaterials[size_t(d)] >= 0
                                  ? fileMaterials[size_t(d)]
                                  : meshMaterial;
        }
    }
    const bool oneMaterial = faceMaterial.empty() ||
                             std::all_of(faceMaterial.begin(), faceMaterial.end(), [&](int32_t x) { return x == faceMaterial[0]; });
    if (oneMaterial) {
        out.primitives.push_back({faceMaterial.empty() ? meshMaterial : faceMaterial[0], 0, mesh.indexCount});
        return;
    }
    std::vector<uint32_t> order(triangles);
    for (uint32_t t = 0; t < triangles; ++t)
        order[t] = t;
    std::vector<int32_t> materialsInOrder;
    std::vector<uint32_t> rank(triangles);
    for (uint32_t t = 0; t < triangles; ++t) {
        auto at = std::find(materialsInOrder.begin(), materialsInOrder.end(), faceMaterial[t]);
        rank[t] = uint32_t(at - materialsInOrder.begin());
        if (at == materialsInOrder.end())
            materialsInOrder.push_back(faceMaterial[t]);
    }
    std::stable_sort(order.begin(), order.end(), [&rank](uint32_t a, uint32_t b) { return rank[a] < rank[b]; });
    std::vector<uint32_t> indices(mesh.indexCount);
    for (uint32_t i = 0; i < triangles; ++i)
        for (unsigned c = 0; c < 3; ++c)
            indices[3 * i + c] = out.indices.empty() ? mesh.indices[3 * order[i] + c] : out.indices[3 * order[i] + c];
    out.indices = std::move(indices);
    for (uint32_t i = 0; i < triangles; ++i) {
        const int32_t material = faceMaterial[order[i]];
        if (out.primitives.empty() || out.primitives.back().material != material)
            out.primitives.push_back({material, 3 * i, 0});
        out.primitives.back().indexCount += 3;
    }
}

} // namespace

bool buildExportScene(const Model& model, const ModelDetail* detail, ExportScene& out, std::string& reason)
{
    try {
        out = ExportScene();
        out.formatTag = model.formatTag;
        for (uint32_t j = 0; j < model.materialCount; ++j) {
            ExportMaterial material;
            material.modelMaterial = int32_t(j);
            material.textureName = model.materials[j].textureName;
            material.shaderName = model.materials[j].shaderName;
            material.textures[textureDiffuse] = material.textureName;
            out.materials.push_back(std::move(material));
        }
        std::vector<int32_t> fileMaterials;
        if (detail) {
            fileMaterials = fileMaterialMap(model, *detail, out.materials);
            out.nodes = detail->nodes;
            // A parent comes before its child, so walking up a chain always ends.
            for (size_t n = 0; n < out.nodes.size(); ++n)
                if (out.nodes[n].parent < 0 || size_t(out.nodes[n].parent) >= n)
                    out.nodes[n].parent = -1;
        }
        for (uint32_t m = 0; m < model.meshCount; ++m) {
            const Mesh& mesh = model.meshes[m];
            if (!mesh.indexCount || !mesh.vertexCount)
                continue;
            const MeshDetail* meshDetail = detail && m < detail->meshes.size() ? &detail->meshes[m] : nullptr;
            out.meshes.emplace_back();
            buildMesh(model, m, meshDetail, fileMaterials, out.nodes.size(), out.meshes.back());
            // Weights of another length than the vertices belong to no mesh here.
            if (detail && !detail->bones.empty() && meshDetail && meshDetail->weights.size() == mesh.vertexCount)
                out.meshes.back().weights = meshDetail->weights.data();
        }
        const bool skinned = std::any_of(out.meshes.begin(), out.meshes.end(),
                                         [](const ExportMesh& mesh) { return mesh.weights != nullptr; });
        if (skinned) {
            out.bones = detail->bones;
            for (size_t b = 0; b < out.bones.size(); ++b)
                out.bones[b].parent = boneParent(detail->bones, b);
            out.motions = detail->motions;
        }
        return true;
    } catch (const std::bad_alloc&) {
        out = ExportScene();
        reason = "out of memory while preparing the meshes";
        return false;
    }
}
