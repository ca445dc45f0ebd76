// OBJ (with its .mtl), binary PLY and binary STL, streamed: every number goes through a fixed
// buffer (std::to_chars for text), vertex after vertex and face after face, so the memory a
// conversion needs is the loaded model and a few buffers, whatever the output's size.
#include <cmath>
#include <set>

#include "loaders/loaders.h"
#include "tools/convert/orientation.h"
#include "tools/convert/writers.h"
#include "trelvik_version.h"

namespace {

// A failed write does not show here: TextOut remembers the first failure and its finish() reports
// it, so callers need not check each line.
void triple(TextOut& out, const char* tag, float a, float b, float c)
{
    out.text(tag);
    out.character(' ');
    out.number(a);
    out.character(' ');
    out.number(b);
    out.character(' ');
    out.number(c);
    out.character('\n');
}

// OBJ and MTL split lines at white space: a name keeps every other byte, and stays unique
// after the change ("a b" and "a_b" both exist).
std::vector<std::string> objNames(const OutputMaterials& materials)
{
    // Entry i is the name of materials.materials[i]. writeMtl and writeObj both look names up by
    // that position, so no material may be skipped or reordered here.
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (const OutputMaterial& material : materials.materials) {
        std::string name = material.name;
        // The cast matters where char is signed: bytes above 127 would be negative, compare below
        // the space and turn every UTF-8 letter into underscores.
        for (char& c : name)
            if (static_cast<unsigned char>(c) <= ' ')
                c = '_';
        std::string unique = name;
        // With "a b" first and "a_b" second, the first takes "a_b" and the second becomes "a_b_2".
        // A later material really named "a_b_2" then becomes "a_b_2_2".
        for (unsigned n = 2; !taken.insert(unique).second; ++n)
            unique = name + "_" + std::to_string(n);
        names.push_back(unique);
    }
    return names;
}

bool writeMtl(const OutputMaterials& materials, const std::vector<std::string>& names, const std::string& fileName,
              const OutputOpener& open, std::string& reason)
{
    std::unique_ptr<OutputSink> sink = open(fileName, reason);
    if (!sink)
        return false;
    // TextOut keeps a reference to the sink and has no flush on destruction, so the sink must
    // outlive it and every successful path has to end in finish().
    TextOut out(*sink);
    out.text("# trelvik-convert " TRELVIK_VERSION "\n");
    static const float white[3] = {1, 1, 1}, black[3] = {0, 0, 0};
    for (size_t i = 0; i < materials.materials.size(); ++i) {
        const OutputMaterial& m = materials.materials[i];
        // Null when the slot holds no image, which is a negative index. Any other index must lie
        // within materials.images, as it is not checked again.
        auto image = [&](uint32_t slot) { return m.textures[slot] >= 0 ? &materials.images[size_t(m.textures[slot])] : nullptr; };
        out.text("\nnewmtl ");
        out.text(names[i]);
        out.character('\n');
        // A texture is drawn modulated by white, as the viewer draws it.
        const float* diffuse = m.hasColors && !image(textureDiffuse) ? m.diffuse : white;
        // A material without colours gets black Ka and Ks, white Kd and no Ke line.
        triple(out, "Ka", (m.hasColors ? m.ambient : black)[0], (m.hasColors ? m.ambient : black)[1],
               (m.hasColors ? m.ambient : black)[2]);
        triple(out, "Kd", diffuse[0], diffuse[1], diffuse[2]);
        const float* specular = m.hasColors ? m.specular : black;
        triple(out, "Ks", specular[0], specular[1], specular[2]);
        if (m.hasColors)
            triple(out, "Ke", m.emissive[0], m.emissive[1], m.emissive[2]);
        out.text("Ns ");
        // A shininess of 0.5 is written as 500. NaN or infinity becomes 0, since to_chars would
        // otherwise put "nan" or "inf" into the file.
        out.number(std::isfinite(m.shininess) ? m.shininess * 1000.0f : 0.0f);
        out.text("\nd ");
        out.number(m.opacity);
        out.text("\nillum 2\n");
        // Indexed by texture slot, so the order must follow the slot numbers. A slot added without
        // a name here would leave a null pointer that text() then measures with strlen.
        static const char* const maps[textureSlotCount] = {"map_Kd", "map_Ks", "map_Bump", "map_d"};
        for (uint32_t slot = 0; slot < textureSlotCount; ++slot)
            if (image(slot)) {
                out.text(maps[slot]);
                out.character(' ');
                out.text(image(slot)->fileName);
                out.character('\n');
            }
        // A cut-out's holes are its diffuse texture's alpha.
        if (m.cutout && !image(textureOpacity) && image(textureDiffuse)) {
            out.text("map_d ");
            out.text(image(textureDiffuse)->fileName);
            out.character('\n');
        }
    }
    // The order is fixed: the first finish() hands the last buffered bytes to the sink, the second
    // flushes and closes the file. If the first fails the second is not run, so the reason stays
    // that of the failed write.
    return out.finish(reason) && sink->finish(reason);
}

// One corner of an OBJ face: position, texture coordinate and normal share their number.
void corner(TextOut& out, uint64_t index)
{
    // Index 7 gives " 7/7/7". One number can serve all three because writeObj writes exactly one
    // v, one vt and one vn line for each vertex.
    out.character(' ');
    out.number(index);
    out.character('/');
    out.number(index);
    out.character('/');
    out.number(index);
}

} // namespace

// Writes the .mtl completely before opening the .obj, so a failure there ends the conversion
// early. Each mesh then takes three passes over its vertices (v, vt, vn), followed by its faces.
bool writeObj(const ExportScene& scene, const OutputMaterials& materials, const std::string& fileName,
              const OutputOpener& open, std::string& reason)
{
    const std::vector<std::string> names = objNames(materials);
    // Only the last extension is cut: "crate.v2.obj" passes "crate.v2" on, and a name without a
    // dot is passed whole. The same string names the file and fills the mtllib line.
    const std::string mtl = companionStem(fileName.substr(0, fileName.rfind('.'))) + ".mtl";
    if (!writeMtl(materials, names, mtl, open, reason))
        return false;
    std::unique_ptr<OutputSink> sink = open(fileName, reason);
    if (!sink)
        return false;
    TextOut out(*sink);
    out.text("# trelvik-convert " TRELVIK_VERSION "\nmtllib ");
    out.text(mtl);
    out.character('\n');
    uint64_t base = 1;   // OBJ numbers vertices from 1 across the whole file
    for (const ExportMesh& mesh : scene.meshes) {
        out.text("o mesh_");
        out.number(uint64_t(mesh.modelMesh));
        out.character('\n');
        const uint32_t count = exportVertexCount(mesh);
        for (uint32_t i = 0; i < count; ++i) {
            const Vec3 p = toOutputSpace(exportVertex(mesh, i));
            triple(out, "v", p.x, p.y, p.z);
        }
        for (uint32_t i = 0; i < count; ++i) {
            // Row 0 of an image is at v = 1 in OBJ.
            const MeshVertex& v = exportVertex(mesh, i);
            out.text("vt ");
            out.number(outputTexCoord(v.u));
            out.character(' ');
            out.number(1.0f - outputTexCoord(v.v));
            out.character('\n');
        }
        for (uint32_t i = 0; i < count; ++i) {
            const Vec3 n = outputNormal(exportNormal(mesh, i));
            triple(out, "vn", n.x, n.y, n.z);
        }
        for (const ExportPrimitive& primitive : mesh.primitives) {
            if (primitive.material >= 0 && size_t(primitive.material) < names.size()) {
                out.text("usemtl ");
                out.text(names[size_t(primitive.material)]);
                out.character('\n');
            }
            for (uint32_t k = 0; k < primitive.indexCount; k += 3) {
                out.character('f');
                // outputCorner sets the order in which a triangle's corners are written. The three
                // writers here share it, so their winding agrees.
                for (unsigned c = 0; c < 3; ++c)
                    corner(out, base + exportIndex(mesh, primitive.firstIndex + k + outputCorner[c]));
                out.character('\n');
            }
        }
        // After a first mesh of 4 vertices base is 5, so index 0 of the second mesh is written as
        // 5.
        base += count;
    }
    return out.finish(reason) && sink->finish(reason);
}

namespace {

// 64-bit, so that the sums over all meshes can be compared with UINT32_MAX instead of wrapping
// before the check.
struct Totals {
    uint64_t vertices = 0, triangles = 0;
};
// Both binary headers state their counts ahead of the data and a sink only takes bytes in order,
// so the counts must be known before the first write. They match the loops only if each mesh's
// index count is a multiple of three.
Totals totals(const ExportScene& scene)
{
    Totals t;
    for (const ExportMesh& mesh : scene.meshes) {
        t.vertices += exportVertexCount(mesh);
        t.triangles += exportIndexCount(mesh) / 3;
    }
    return t;
}

// The type of the argument decides how many bytes go out, so callers cast to the exact width the
// format asks for.
template <class T>
void put(TextOut& out, T value)
{
    out.raw(&value, sizeof value);   // little-endian, as both formats are on this platform
}

} // namespace

bool writePly(const ExportScene& scene, const OutputMaterials&, const std::string& fileName, const OutputOpener& open,
              std::string& reason)
{
    const Totals t = totals(scene);
    // Face corners are stored as 32-bit vertex numbers. Checking before the sink is opened means a
    // refusal creates no file.
    if (t.vertices > UINT32_MAX)
        return failLoad(reason, "the model has too many vertices for one PLY file");
    std::unique_ptr<OutputSink> sink = open(fileName, reason);
    if (!sink)
        return false;
    TextOut out(*sink);
    out.text("ply\nformat binary_little_endian 1.0\ncomment trelvik-convert " TRELVIK_VERSION "\nelement vertex ");
    out.number(t.vertices);
    // The properties must stay in the order and number of the floats in the record below, as a
    // reader finds each value by its position alone.
    out.text("\nproperty float x\nproperty float y\nproperty float z\nproperty float nx\nproperty float ny\n"
             "property float nz\nproperty float s\nproperty float t\nelement face ");
    out.number(t.triangles);
    out.text("\nproperty list uchar uint vertex_indices\nend_header\n");
    for (const ExportMesh& mesh : scene.meshes)
        for (uint32_t i = 0, count = exportVertexCount(mesh); i < count; ++i) {
            const MeshVertex& vertex = exportVertex(mesh, i);
            const Vec3 p = toOutputSpace(vertex), n = outputNormal(exportNormal(mesh, i));
            // Eight floats, 32 bytes without padding. The second texture coordinate is flipped as
            // in OBJ: 0.25 is written as 0.75.
            const float record[8] = {p.x, p.y, p.z, n.x, n.y, n.z, outputTexCoord(vertex.u), 1.0f - outputTexCoord(vertex.v)};
            out.raw(record, sizeof record);
        }
    // PLY numbers vertices from 0, unlike OBJ: after a mesh of 4 vertices the next starts at 4.
    // The check on the total above keeps this from wrapping.
    uint32_t base = 0;
    for (const ExportMesh& mesh : scene.meshes) {
        for (uint32_t k = 0, count = exportIndexCount(mesh); k < count; k += 3) {
            // The corner count precedes the three indices, making 13 bytes a face.
            put(out, uint8_t(3));
            for (unsigned c = 0; c < 3; ++c)
                put(out, uint32_t(base + exportIndex(mesh, k + outputCorner[c])));
        }
        base += exportVertexCount(mesh);
    }
    return out.finish(reason) && sink->finish(reason);
}

// STL has no shared vertices: each triangle repeats its corners in a 50-byte record after an
// 84-byte start, so 1000 triangles take 50084 bytes.
bool writeStl(const ExportScene& scene, const OutputMaterials&, const std::string& fileName, const OutputOpener& open,
              std::string& reason)
{
    const Totals t = totals(scene);
    if (t.triangles > UINT32_MAX)
        return failLoad(reason, "the model has too many triangles for one STL file");
    std::unique_ptr<OutputSink> sink = open(fileName, reason);
    if (!sink)
        return false;
    TextOut out(*sink);
    // The bytes after the text are zero, so no uninitialised memory is written. The text must not
    // begin with "solid", which many readers take as the sign of a text STL.
    char header[80] = "trelvik-convert " TRELVIK_VERSION;
    out.raw(header, sizeof header);
    put(out, uint32_t(t.triangles));
    for (const ExportMesh& mesh : scene.meshes)
        for (uint32_t k = 0, count = exportIndexCount(mesh); k < count; k += 3) {
            Vec3 p[3];
            for (unsigned c = 0; c < 3; ++c)
                p[c] = toOutputSpace(exportVertex(mesh, exportIndex(mesh, k + outputCorner[c])));
            // The facet normal of the counter-clockwise front; zero for a degenerate facet,
            // which STL readers take as "work it out".
            const Vec3 e1{p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
            const Vec3 e2{p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
            // Corners (0,0,0), (1,0,0) and (0,1,0) give (0,0,1). The corners are already in output
            // space and order, so the normal fits the triangle as written.
            Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
            const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            // The finite test also catches edges so long that the squares overflow, where dividing
            // by infinity would give zeros or NaN.
            n = std::isfinite(length) && length > 0 ? Vec3{n.x / length, n.y / length, n.z / length} : Vec3{0, 0, 0};
            // Relies on Vec3 being three packed floats: 12 bytes of normal, then 36 of corners.
            out.raw(&n, sizeof n);
            out.raw(p, sizeof p);
            put(out, uint16_t(0));
        }
    return out.finish(reason) && sink->finish(reason);
}
