// Binary FBX 7.4. A file is a 27-byte header, a list of node records and a footer. A record is
// its end offset (from the start of the file, 32 bits in 7.4), its property count, the bytes
// of its properties, its name, the properties (a type code each, then the value; arrays carry
// a count, an encoding and a byte length, deflated when large), then its nested records; a
// nested list, and the top-level one, ends with a 13-byte null record. A record with no
// properties ends with one too even when it has nothing nested: readers that go by end offsets
// take either form, but the null record is what tells "P: {}" from "P:".
//
// The tree is built first with every array already encoded (so deflated arrays cost their
// compressed size only), then sized and streamed through the sink in one pass.
#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "model/pose.h"
#include "tools/convert/orientation.h"
#include "tools/convert/writers.h"

namespace {

// ---- records -------------------------------------------------------------------------------

void putBytes(std::vector<uint8_t>& out, const void* data, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}
template <typename T> void putValue(std::vector<uint8_t>& out, T value)
{
    static_assert(sizeof(T) <= 8, "a scalar");
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));   // the file is little-endian, as every target here is
    putBytes(out, bytes, sizeof(T));
}

// Arrays of fewer bytes than this stay raw: deflating them saves nothing.
constexpr size_t deflateFrom = 256;

// The deflated bytes of one array, in the zlib format FBX readers inflate; `size` 0 when
// deflating would not make the array smaller.
struct Packed {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// libdeflate at level 1, not zlib: zlib's level 1 is half of a large conversion's time, and
// libdeflate does it in two thirds of that, for a smaller file (BENCHMARKS.md). The output
// buffer is kept from array to array and never cleared: a fresh one of the bound's size each
// time cost more in page faults and zero-filling than the deflating.
Packed deflated(const void* data, size_t size)
{
    struct Compressor {
        libdeflate_compressor* c = libdeflate_alloc_compressor(1);
        std::unique_ptr<uint8_t[]> buffer;
        size_t capacity = 0;
        ~Compressor() { libdeflate_free_compressor(c); }
    };
    static thread_local Compressor compressor;
    if (!compressor.c)
        return {};
    const size_t bound = libdeflate_zlib_compress_bound(compressor.c, size);
    if (bound > compressor.capacity) {
        compressor.buffer.reset(new (std::nothrow) uint8_t[bound]);
        compressor.capacity = compressor.buffer ? bound : 0;
        if (!compressor.buffer)
            return {};
    }
    const size_t packed = libdeflate_zlib_compress(compressor.c, data, size, compressor.buffer.get(), bound);
    return packed && packed < size ? Packed{compressor.buffer.get(), packed} : Packed{};
}

struct Node {
    std::string name;
    uint32_t propertyCount = 0;
    std::vector<uint8_t> properties;   // encoded, type codes included
    std::vector<Node> children;

    Node() = default;
    explicit Node(std::string n) : name(std::move(n)) {}

    Node& add(Node child)
    {
        children.push_back(std::move(child));
        return children.back();
    }
    Node& i32(int32_t v) { return scalar('I', v); }
    Node& i64(int64_t v) { return scalar('L', v); }
    Node& f64(double v) { return scalar('D', v); }
    Node& boolean(bool v) { return scalar('C', uint8_t(v ? 1 : 0)); }
    Node& str(const std::string& v) { return blob('S', v.data(), v.size()); }
    Node& raw(const void* data, size_t size) { return blob('R', data, size); }
    Node& f64s(const std::vector<double>& v) { return array('d', v.data(), v.size(), sizeof(double)); }
    Node& i32s(const std::vector<int32_t>& v) { return array('i', v.data(), v.size(), sizeof(int32_t)); }
    Node& i64s(const std::vector<int64_t>& v) { return array('l', v.data(), v.size(), sizeof(int64_t)); }
    Node& f32s(const std::vector<float>& v) { return array('f', v.data(), v.size(), sizeof(float)); }

    bool failed = false;   // an array too large for the format's 32-bit lengths

private:
    template <typename T> Node& scalar(char type, T v)
    {
        properties.push_back(uint8_t(type));
        putValue(properties, v);
        ++propertyCount;
        return *this;
    }
    Node& blob(char type, const void* data, size_t size)
    {
        failed |= size > std::numeric_limits<uint32_t>::max();
        properties.push_back(uint8_t(type));
        putValue(properties, uint32_t(size));
        putBytes(properties, data, size);
        ++propertyCount;
        return *this;
    }
    Node& array(char type, const void* data, size_t count, size_t elementSize)
    {
        const size_t size = count * elementSize;
        if (count > std::numeric_limits<uint32_t>::max() / elementSize) {
            failed = true;
            return *this;
        }
        properties.push_back(uint8_t(type));
        putValue(properties, uint32_t(count));
        const size_t header = properties.size();
        putValue(properties, uint32_t(0));   // encoding: raw
        putValue(properties, uint32_t(size));
        const Packed packed = size >= deflateFrom ? deflated(data, size) : Packed{};
        if (packed.size) {
            const uint32_t encoding = 1, length = uint32_t(packed.size);
            std::memcpy(properties.data() + header, &encoding, 4);
            std::memcpy(properties.data() + header + 4, &length, 4);
            properties.reserve(properties.size() + packed.size);
            putBytes(properties, packed.data, packed.size);
            ++propertyCount;
            return *this;
        }
        properties.reserve(properties.size() + size);
        putBytes(properties, data, size);
        ++propertyCount;
        return *this;
    }
};

constexpr uint64_t nullRecordSize = 13;
constexpr uint64_t recordHeaderSize = 13;   // end offset, property count, property bytes, name length

bool endsWithNullRecord(const Node& node) { return !node.children.empty() || node.propertyCount == 0; }

uint64_t recordSize(const Node& node)
{
    uint64_t size = recordHeaderSize + node.name.size() + node.properties.size();
    for (const Node& child : node.children)
        size += recordSize(child);
    return endsWithNullRecord(node) ? size + nullRecordSize : size;
}

bool anyFailed(const Node& node)
{
    if (node.failed || node.name.size() > 255)
        return true;
    for (const Node& child : node.children)
        if (anyFailed(child))
            return true;
    return false;
}

// Gathers small pieces into blocks before they reach the sink; large payloads go straight on.
struct Stream {
    OutputSink& sink;
    std::string& reason;
    std::vector<uint8_t> pending;
    uint64_t offset = 0;
    bool ok = true;

    Stream(OutputSink& s, std::string& r) : sink(s), reason(r) {}

    void put(const void* data, size_t size)
    {
        offset += size;
        if (!ok)
            return;
        if (pending.size() + size > blockSize)
            flush();
        if (size >= blockSize)
            ok = ok && sink.write(data, size, reason);
        else
            putBytes(pending, data, size);
    }
    template <typename T> void value(T v)
    {
        uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, &v, sizeof(T));
        put(bytes, sizeof(T));
    }
    void zeros(size_t count)
    {
        static const uint8_t none[128] = {};
        for (; count > sizeof none; count -= sizeof none)
            put(none, sizeof none);
        put(none, count);
    }
    bool flush()
    {
        if (ok && !pending.empty())
            ok = sink.write(pending.data(), pending.size(), reason);
        pending.clear();
        return ok;
    }
    static constexpr size_t blockSize = 1 << 16;
};

void writeRecord(const Node& node, Stream& out)
{
    const uint64_t end = out.offset + recordSize(node);   // below 4 GiB: checked before writing
    out.value(uint32_t(end));
    out.value(node.propertyCount);
    out.value(uint32_t(node.properties.size()));
    out.value(uint8_t(node.name.size()));
    out.put(node.name.data(), node.name.size());
    out.put(node.properties.data(), node.properties.size());
    for (const Node& child : node.children)
        writeRecord(child, out);
    if (endsWithNullRecord(node))
        out.zeros(nullRecordSize);
}

// The fixed file id, creation time and footer code that the common SDK pairs with one another
// (it checks the footer against them); a fixed creation time also makes the output the same
// every run.
const uint8_t fileId[16] = {0x28, 0xb3, 0x2a, 0xeb, 0xb6, 0x24, 0xcc, 0xc2, 0xbf, 0xc8, 0xb0, 0x2a, 0xa9, 0x2b, 0xfc, 0xf1};
const char creationTime[] = "1970-01-01 10:00:00:000";
const uint8_t footerCode[16] = {0xfa, 0xbc, 0xab, 0x09, 0xd0, 0xc8, 0xd4, 0x66,
                                0xb1, 0x76, 0xfb, 0x83, 0x1c, 0xf7, 0x26, 0x7e};
const uint8_t footerEnd[16] = {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e,
                               0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};
constexpr uint32_t fbxVersion = 7400;

bool writeFile(const std::vector<Node>& top, OutputSink& sink, std::string& reason)
{
    static const char magic[] = "Kaydara FBX Binary  ";   // and its terminating zero
    constexpr uint64_t headerSize = sizeof magic + 2 + 4;
    uint64_t size = headerSize + nullRecordSize;
    for (const Node& node : top) {
        if (anyFailed(node)) {
            reason = "cannot write FBX: an array or a name is too large for the format";
            return false;
        }
        size += recordSize(node);
    }
    if (size > std::numeric_limits<uint32_t>::max()) {
        reason = "cannot write FBX: the model needs more than the 4 GiB that FBX 7.4 offsets reach";
        return false;
    }
    Stream out(sink, reason);
    out.put(magic, sizeof magic);
    out.value(uint8_t(0x1a));
    out.value(uint8_t(0));
    out.value(fbxVersion);
    for (const Node& node : top)
        writeRecord(node, out);
    out.zeros(nullRecordSize);
    out.put(footerCode, sizeof footerCode);
    out.zeros(4);
    // The version sits on a 16-byte boundary, after at least one byte of padding.
    out.zeros(16 - out.offset % 16);
    out.value(fbxVersion);
    out.zeros(120);
    out.put(footerEnd, sizeof footerEnd);
    return out.flush() && sink.finish(reason);
}

// ---- scene ---------------------------------------------------------------------------------

// An object's name and class in one string, the binary form's "name\0\1Class".
std::string objectName(const std::string& name, const char* objectClass)
{
    std::string out = name;
    out += '\0';
    out += '\1';
    out += objectClass;
    return out;
}

Node text(const char* name, const std::string& value) { return std::move(Node(name).str(value)); }
Node integer(const char* name, int32_t value) { return std::move(Node(name).i32(value)); }

// Properties70 entries: name, type, label, flags, then the values.
struct Properties {
    Node node{"Properties70"};
    Properties& integer(const char* name, int32_t v)
    {
        node.add(std::move(Node("P").str(name).str("int").str("Integer").str("").i32(v)));
        return *this;
    }
    Properties& number(const char* name, double v)
    {
        node.add(std::move(Node("P").str(name).str("double").str("Number").str("").f64(v)));
        return *this;
    }
    Properties& color(const char* name, const float (&c)[3])
    {
        node.add(std::move(Node("P").str(name).str("Color").str("").str("A").f64(c[0]).f64(c[1]).f64(c[2])));
        return *this;
    }
    Properties& string(const char* name, const std::string& v)
    {
        node.add(std::move(Node("P").str(name).str("KString").str("").str("").str(v)));
        return *this;
    }
    Properties& boolean(const char* name, bool v)
    {
        node.add(std::move(Node("P").str(name).str("bool").str("").str("").i32(v ? 1 : 0)));
        return *this;
    }
};

Node headerExtension()
{
    Node header("FBXHeaderExtension");
    header.add(integer("FBXHeaderVersion", 1003));
    header.add(integer("FBXVersion", int32_t(fbxVersion)));
    header.add(integer("EncryptionType", 0));
    Node& stamp = header.add(Node("CreationTimeStamp"));
    const int32_t fields[] = {1000, 1970, 1, 1, 10, 0, 0, 0};
    const char* names[] = {"Version", "Year", "Month", "Day", "Hour", "Minute", "Second", "Millisecond"};
    for (size_t i = 0; i < 8; ++i)
        stamp.add(integer(names[i], fields[i]));
    header.add(text("Creator", "trelvik-convert"));
    return header;
}

// The axes and unit of orientation.h: +y up, +z the front (where the viewer's camera stood),
// +x across; one unit a metre (FBX counts in centimetres).
Node globalSettings()
{
    Node settings("GlobalSettings");
    settings.add(integer("Version", 1000));
    Properties p;
    p.integer("UpAxis", 1).integer("UpAxisSign", 1);
    p.integer("FrontAxis", 2).integer("FrontAxisSign", 1);
    p.integer("CoordAxis", 0).integer("CoordAxisSign", 1);
    p.integer("OriginalUpAxis", 1).integer("OriginalUpAxisSign", 1);
    p.number("UnitScaleFactor", 100).number("OriginalUnitScaleFactor", 100);
    settings.add(std::move(p.node));
    return settings;
}

// What a material carries into the file: colours as FBX models them and an image per slot.
struct SceneMaterial {
    std::string name;
    float diffuse[3] = {1, 1, 1};
    float ambient[3] = {0, 0, 0};
    float specular[3] = {0, 0, 0};
    float emissive[3] = {0, 0, 0};
    float opacity = 1;
    float shininess = 0;   // 0..1
    bool alphaCutout = false;
    int images[textureSlotCount] = {-1, -1, -1, -1};
};

// FBX's specular is colour times factor; the colour goes out at full brightness and its
// brightness as the factor, so readers that take only the factor (as an intensity) get it.
void specularParts(const float (&specular)[3], float (&color)[3], double& factor)
{
    const float peak = std::max(specular[0], std::max(specular[1], specular[2]));
    factor = peak > 0 ? peak : 0;
    for (int k = 0; k < 3; ++k)
        color[k] = peak > 0 ? specular[k] / peak : 0;
}

Node materialNode(int64_t id, const SceneMaterial& m)
{
    Node node("Material");
    node.i64(id).str(objectName(m.name, "Material")).str("");
    node.add(integer("Version", 102));
    node.add(text("ShadingModel", "phong"));
    node.add(integer("MultiLayer", 0));
    float specular[3];
    double specularFactor;
    specularParts(m.specular, specular, specularFactor);
    const float white[3] = {1, 1, 1};
    // Shininess as a Phong exponent, 0..100 for the record's 0..1.
    const double exponent = 100.0 * std::min(1.0f, std::max(0.0f, m.shininess));
    const double opacity = std::min(1.0f, std::max(0.0f, m.opacity));
    Properties p;
    p.color("DiffuseColor", m.diffuse).number("DiffuseFactor", 1);
    p.color("AmbientColor", m.ambient).number("AmbientFactor", 1);
    p.color("SpecularColor", specular).number("SpecularFactor", specularFactor);
    p.number("Shininess", exponent).number("ShininessExponent", exponent);
    p.color("EmissiveColor", m.emissive).number("EmissiveFactor", 1);
    p.color("TransparentColor", white).number("TransparencyFactor", 1 - opacity).number("Opacity", opacity);
    node.add(std::move(p.node));
    return node;
}

Node videoNode(int64_t id, const std::string& fileName)
{
    Node node("Video");
    node.i64(id).str(objectName(fileName, "Video")).str("Clip");
    node.add(text("Type", "Clip"));
    Properties p;
    p.node.add(std::move(Node("P").str("Path").str("KString").str("XRefUrl").str("").str(fileName)));
    node.add(std::move(p.node));
    node.add(integer("UseMipMap", 0));
    node.add(text("Filename", fileName));
    node.add(text("RelativeFilename", fileName));
    return node;
}

Node textureNode(int64_t id, const std::string& fileName)
{
    Node node("Texture");
    node.i64(id).str(objectName(fileName, "Texture")).str("");
    node.add(text("Type", "TextureVideoClip"));
    node.add(integer("Version", 202));
    node.add(text("TextureName", objectName(fileName, "Texture")));
    Properties p;
    p.boolean("UseMaterial", true);
    node.add(std::move(p.node));
    node.add(text("Media", objectName(fileName, "Video")));
    node.add(text("FileName", fileName));
    node.add(text("RelativeFilename", fileName));
    return node;
}

Node layerElement(const char* type, const char* name, const char* mapping, const char* reference)
{
    Node node(type);
    node.i32(0);
    node.add(integer("Version", 101));
    node.add(text("Name", name));
    node.add(text("MappingInformationType", mapping));
    node.add(text("ReferenceInformationType", reference));
    return node;
}

// One mesh's Geometry: its vertices as control points, each triangle a polygon in the output's
// corner order (the last index of a polygon stored as its complement), normals per control
// point, texture coordinates per corner through an index, and for each triangle the slot of
// its primitive's material among the materials connected to the mesh's Model.
Node geometryNode(int64_t id, const std::string& name, const ExportMesh& mesh, const std::vector<int32_t>& slotOf)
{
    Node node("Geometry");
    node.i64(id).str(objectName(name, "Geometry")).str("Mesh");
    node.add(Node("Properties70"));
    node.add(integer("GeometryVersion", 124));

    const uint32_t n = exportVertexCount(mesh), triangles = exportIndexCount(mesh) / 3;
    // Scratch arrays kept from mesh to mesh: resizing to a size they had costs nothing.
    static thread_local std::vector<double> values, uvs;
    static thread_local std::vector<int32_t> corners, polygons;
    values.resize(3 * size_t(n));
    for (uint32_t i = 0; i < n; ++i) {
        const Vec3 p = toOutputSpace(exportVertex(mesh, i));
        values[3 * i] = p.x, values[3 * i + 1] = p.y, values[3 * i + 2] = p.z;
    }
    node.add(std::move(Node("Vertices").f64s(values)));
    corners.resize(3 * size_t(triangles));
    polygons.resize(3 * size_t(triangles));
    for (uint32_t t = 0; t < triangles; ++t)
        for (unsigned c = 0; c < 3; ++c)
            corners[3 * t + c] = polygons[3 * t + c] = int32_t(exportIndex(mesh, 3 * t + outputCorner[c]));
    for (uint32_t t = 0; t < triangles; ++t)
        polygons[3 * t + 2] = ~polygons[3 * t + 2];
    node.add(std::move(Node("PolygonVertexIndex").i32s(polygons)));

    Node normals = layerElement("LayerElementNormal", "", "ByVertice", "Direct");
    for (uint32_t i = 0; i < n; ++i) {
        const Vec3 v = outputNormal(exportNormal(mesh, i));
        values[3 * i] = v.x, values[3 * i + 1] = v.y, values[3 * i + 2] = v.z;
    }
    normals.add(std::move(Node("Normals").f64s(values)));
    node.add(std::move(normals));

    Node uv = layerElement("LayerElementUV", "UVMap", "ByPolygonVertex", "IndexToDirect");
    uvs.resize(2 * size_t(n));
    for (uint32_t i = 0; i < n; ++i) {
        // Row 0 of an image at v = 1, as FBX readers expect.
        const MeshVertex& v = exportVertex(mesh, i);
        uvs[2 * i] = outputTexCoord(v.u);
        uvs[2 * i + 1] = 1.0 - outputTexCoord(v.v);
    }
    uv.add(std::move(Node("UV").f64s(uvs)));
    uv.add(std::move(Node("UVIndex").i32s(corners)));
    node.add(std::move(uv));

    Node layer("Layer");
    layer.i32(0);
    layer.add(integer("Version", 100));
    std::vector<const char*> kinds = {"LayerElementNormal", "LayerElementUV"};
    if (!slotOf.empty()) {
        std::vector<int32_t> faceSlots(triangles, 0);
        for (size_t p = 0; p < mesh.primitives.size(); ++p) {
            const ExportPrimitive& primitive = mesh.primitives[p];
            for (uint32_t t = primitive.firstIndex / 3; t < (primitive.firstIndex + primitive.indexCount) / 3 && t < triangles; ++t)
                faceSlots[t] = slotOf[p];
        }
        Node materials = layerElement("LayerElementMaterial", "", "ByPolygon", "IndexToDirect");
        materials.add(std::move(Node("Materials").i32s(faceSlots)));
        node.add(std::move(materials));
        kinds.push_back("LayerElementMaterial");
    }
    for (const char* kind : kinds) {
        Node& element = layer.add(Node("LayerElement"));
        element.add(text("Type", kind));
        element.add(integer("TypedIndex", 0));
    }
    node.add(std::move(layer));
    return node;
}

Node modelNode(int64_t id, const std::string& name)
{
    Node node("Model");
    node.i64(id).str(objectName(name, "Model")).str("Mesh");
    node.add(integer("Version", 232));
    node.add(Node("Properties70"));
    node.add(std::move(Node("Shading").boolean(true)));
    node.add(text("Culling", "CullingOff"));
    return node;
}

Node connection(const char* kind, int64_t child, int64_t parent, const char* property = nullptr)
{
    Node node("C");
    node.str(kind).i64(child).i64(parent);
    if (property)
        node.str(property);
    return node;
}

Node definitions(const std::vector<std::pair<const char*, int32_t>>& counts)
{
    Node node("Definitions");
    node.add(integer("Version", 100));
    int32_t total = 0;
    for (const auto& c : counts)
        total += c.second;
    node.add(integer("Count", total));
    for (const auto& c : counts)
        if (c.second) {
            Node& type = node.add(text("ObjectType", c.first));
            type.add(integer("Count", c.second));
        }
    return node;
}

// The material as it goes out: the file's colours where it gives them, else white; a diffuse
// texture is modulated by white, as the viewer draws it.
SceneMaterial sceneMaterial(const OutputMaterial& source)
{
    SceneMaterial m;
    m.name = source.name;
    if (source.hasColors) {
        if (source.textures[textureDiffuse] < 0)
            std::copy(std::begin(source.diffuse), std::end(source.diffuse), m.diffuse);
        std::copy(std::begin(source.ambient), std::end(source.ambient), m.ambient);
        std::copy(std::begin(source.specular), std::end(source.specular), m.specular);
        std::copy(std::begin(source.emissive), std::end(source.emissive), m.emissive);
        m.shininess = source.shininess;
    }
    m.opacity = source.opacity;
    m.alphaCutout = source.cutout;
    std::copy(std::begin(source.textures), std::end(source.textures), m.images);
    return m;
}

// The property of a material a texture slot connects to.
const char* slotProperty(uint32_t slot)
{
    switch (slot) {
    case textureSpecular: return "SpecularColor";
    case textureNormal: return "NormalMap";
    case textureOpacity: return "TransparentColor";
    default: return "DiffuseColor";
    }
}

// ---- skeleton and motions ---------------------------------------------------------------

constexpr int64_t fbxTicksPerSecond = 46186158000;

std::vector<double> matrixValues(const Mat4& m)
{
    float out[16];
    outputBoneMatrix(m.m, out);
    return std::vector<double>(out, out + 16);
}

// Euler angles in degrees for FBX's default order (X first, then Y, then Z: R = Rz Ry Rx).
Vec3 eulerDegrees(const float q[4])
{
    const Mat4 m = composeMatrix({0, 0, 0}, q, {1, 1, 1});
    const double r20 = std::clamp(double(m.m[2]), -1.0, 1.0);
    const double y = std::asin(-r20);
    double x, z;
    if (std::fabs(r20) < 0.9999999) {
        x = std::atan2(double(m.m[6]), double(m.m[10]));
        z = std::atan2(double(m.m[1]), double(m.m[0]));
    } else {
        x = 0;
        z = std::atan2(-double(m.m[4]), double(m.m[5]));
    }
    const double degrees = 180.0 / M_PI;
    return {float(x * degrees), float(y * degrees), float(z * degrees)};
}

// The angle nearest `previous` that turns as `angle` does, so curves do not jump a turn.
float unwrapped(float angle, float previous)
{
    while (angle - previous > 180.0f)
        angle -= 360.0f;
    while (angle - previous < -180.0f)
        angle += 360.0f;
    return angle;
}

Properties& vector3(Properties& p, const char* name, const char* type, Vec3 v)
{
    p.node.add(std::move(Node("P").str(name).str(type).str("").str("A").f64(v.x).f64(v.y).f64(v.z)));
    return p;
}

struct SkeletonCounts {
    int32_t models = 0, attributes = 0, deformers = 0, poses = 0, stacks = 0, layers = 0, curveNodes = 0, curves = 0;
};

// The bones as LimbNode models under the scene's root, each mesh's weights as a Skin with a
// Cluster per bone (Transform the inverse bind matrix, TransformLink the bone's rest), the
// bind pose, and an animation stack per motion with a curve per axis of translation and
// rotation (Euler degrees) of every bone it keys.
void addSkeleton(const ExportScene& scene, const std::vector<int64_t>& geometryIds, const std::vector<int64_t>& meshModelIds,
                 Node& objects, Node& connections, int64_t& nextId, SkeletonCounts& counts)
{
    const size_t boneCount = std::min<size_t>(scene.bones.size(), 65535);
    std::vector<Bone> bones(scene.bones.begin(), scene.bones.begin() + boneCount);
    std::vector<Mat4> world, inverseBind;
    restMatrices(bones, world);
    inverseBindMatrices(bones, inverseBind);
    std::vector<int64_t> boneIds(boneCount);
    for (size_t b = 0; b < boneCount; ++b) {
        const int64_t id = boneIds[b] = nextId++, attribute = nextId++;
        const std::string name = bones[b].name.empty() ? "bone" : bones[b].name;
        Node model("Model");
        model.i64(id).str(objectName(name, "Model")).str("LimbNode");
        model.add(integer("Version", 232));
        Properties p;
        double q[4];
        outputBoneRotation(bones[b].restRotation, q);
        const float rotation[4] = {float(q[0]), float(q[1]), float(q[2]), float(q[3])};
        vector3(p, "Lcl Translation", "Lcl Translation", outputBoneTranslation(bones[b].restPosition));
        vector3(p, "Lcl Rotation", "Lcl Rotation", eulerDegrees(rotation));
        model.add(std::move(p.node));
        objects.add(std::move(model));
        Node attr("NodeAttribute");
        attr.i64(attribute).str(objectName(name, "NodeAttribute")).str("LimbNode");
        attr.add(text("TypeFlags", "Skeleton"));
        objects.add(std::move(attr));
        connections.add(connection("OO", attribute, id));
        const int32_t parent = bones[b].parent;
        connections.add(connection("OO", id, parent >= 0 && size_t(parent) < b ? boneIds[size_t(parent)] : 0));
        counts.models++;
        counts.attributes++;
    }

    Node pose("Pose");
    const int64_t poseId = nextId++;
    pose.i64(poseId).str(objectName("BindPose", "Pose")).str("BindPose");
    pose.add(text("Type", "BindPose"));
    pose.add(integer("Version", 100));
    std::vector<std::pair<int64_t, std::vector<double>>> poseNodes;
    const Mat4 identity = identityMatrix();
    for (size_t m = 0; m < scene.meshes.size(); ++m) {
        const ExportMesh& mesh = scene.meshes[m];
        if (!mesh.weights)
            continue;
        std::vector<std::vector<int32_t>> indexes(boneCount);
        std::vector<std::vector<double>> weights(boneCount);
        for (uint32_t i = 0, n = exportVertexCount(mesh); i < n; ++i) {
            uint16_t b[4];
            float w[4];
            const int used = normalisedInfluences(*exportWeights(mesh, i), uint32_t(boneCount), b, w);
            for (int k = 0; k < used; ++k) {
                indexes[b[k]].push_back(int32_t(i));
                weights[b[k]].push_back(double(w[k]));
            }
        }
        const int64_t skin = nextId++;
        Node deformer("Deformer");
        deformer.i64(skin).str(objectName("", "Deformer")).str("Skin");
        deformer.add(integer("Version", 101));
        deformer.add(std::move(Node("Link_DeformAcuracy").f64(50)));
        objects.add(std::move(deformer));
        connections.add(connection("OO", skin, geometryIds[m]));
        counts.deformers++;
        for (size_t b = 0; b < boneCount; ++b) {
            if (indexes[b].empty())
                continue;
            const int64_t cluster = nextId++;
            Node node("Deformer");
            node.i64(cluster).str(objectName(bones[b].name, "SubDeformer")).str("Cluster");
            node.add(integer("Version", 100));
            node.add(std::move(Node("UserData").str("").str("")));
            node.add(std::move(Node("Indexes").i32s(indexes[b])));
            node.add(std::move(Node("Weights").f64s(weights[b])));
            node.add(std::move(Node("Transform").f64s(matrixValues(inverseBind[b]))));
            node.add(std::move(Node("TransformLink").f64s(matrixValues(world[b]))));
            objects.add(std::move(node));
            connections.add(connection("OO", cluster, skin));
            connections.add(connection("OO", boneIds[b], cluster));
            counts.deformers++;
        }
        poseNodes.push_back({meshModelIds[m], matrixValues(identity)});
    }
    for (size_t b = 0; b < boneCount; ++b)
        poseNodes.push_back({boneIds[b], matrixValues(world[b])});
    pose.add(integer("NbPoseNodes", int32_t(poseNodes.size())));
    for (auto& [id, matrix] : poseNodes) {
        Node& entry = pose.add(Node("PoseNode"));
        entry.add(std::move(Node("Node").i64(id)));
        entry.add(std::move(Node("Matrix").f64s(matrix)));
    }
    objects.add(std::move(pose));
    counts.poses++;

    for (size_t index = 0; index < scene.motions.size(); ++index) {
        const Motion& motion = scene.motions[index];
        double fps = 30;
        float start = 0, end = 0;
        motionTiming(motion, fps, start, end);
        struct Curves {
            size_t bone;
            std::vector<int64_t> times;
            std::vector<float> values[6];   // translation x y z, rotation x y z
        };
        std::vector<Curves> keyed;
        for (const BoneTrack& track : motion.tracks) {
            if (track.bone < 0 || size_t(track.bone) >= boneCount)
                continue;
            Curves c{size_t(track.bone), {}, {}};
            double last = -1;
            for (const BoneKey& key : track.keys) {
                const double seconds = (double(key.frame) - start) / fps;
                if (!std::isfinite(seconds) || seconds <= last)
                    continue;
                last = seconds;
                c.times.push_back(int64_t(std::llround(seconds * double(fbxTicksPerSecond))));
                const Vec3 t = outputBoneTranslation(key.translation);
                double q[4];
                outputBoneRotation(key.rotation, q);
                const float rotation[4] = {float(q[0]), float(q[1]), float(q[2]), float(q[3])};
                Vec3 r = eulerDegrees(rotation);
                if (!c.values[3].empty()) {
                    r.x = unwrapped(r.x, c.values[3].back());
                    r.y = unwrapped(r.y, c.values[4].back());
                    r.z = unwrapped(r.z, c.values[5].back());
                }
                const float v[6] = {t.x, t.y, t.z, r.x, r.y, r.z};
                for (int k = 0; k < 6; ++k)
                    c.values[k].push_back(v[k]);
            }
            if (!c.times.empty())
                keyed.push_back(std::move(c));
        }
        if (keyed.empty())
            continue;
        const std::string name = motion.name.empty() ? "motion " + std::to_string(index + 1) : motion.name;
        const int64_t stack = nextId++, layer = nextId++;
        const int64_t stop = int64_t(std::llround(std::max(double(end) - start, 0.0) / fps * double(fbxTicksPerSecond)));
        Node stackNode("AnimationStack");
        stackNode.i64(stack).str(objectName(name, "AnimStack")).str("");
        Properties sp;
        sp.node.add(std::move(Node("P").str("LocalStop").str("KTime").str("Time").str("").i64(stop)));
        sp.node.add(std::move(Node("P").str("ReferenceStop").str("KTime").str("Time").str("").i64(stop)));
        stackNode.add(std::move(sp.node));
        objects.add(std::move(stackNode));
        Node layerNode("AnimationLayer");
        layerNode.i64(layer).str(objectName("BaseLayer", "AnimLayer")).str("");
        objects.add(std::move(layerNode));
        connections.add(connection("OO", layer, stack));
        counts.stacks++;
        counts.layers++;
        for (const Curves& c : keyed) {
            for (int part = 0; part < 2; ++part) {
                const int64_t curveNode = nextId++;
                Node node("AnimationCurveNode");
                node.i64(curveNode).str(objectName(part ? "R" : "T", "AnimCurveNode")).str("");
                Properties cp;
                cp.number("d|X", c.values[3 * part][0]).number("d|Y", c.values[3 * part + 1][0]).number("d|Z", c.values[3 * part + 2][0]);
                node.add(std::move(cp.node));
                objects.add(std::move(node));
                connections.add(connection("OO", curveNode, layer));
                connections.add(connection("OP", curveNode, boneIds[c.bone], part ? "Lcl Rotation" : "Lcl Translation"));
                counts.curveNodes++;
                static const char* const axes[3] = {"d|X", "d|Y", "d|Z"};
                for (int axis = 0; axis < 3; ++axis) {
                    const std::vector<float>& values = c.values[3 * part + axis];
                    const int64_t curve = nextId++;
                    Node curveObject("AnimationCurve");
                    curveObject.i64(curve).str(objectName("", "AnimCurve")).str("");
                    curveObject.add(std::move(Node("Default").f64(values[0])));
                    curveObject.add(integer("KeyVer", 4008));
                    curveObject.add(std::move(Node("KeyTime").i64s(c.times)));
                    curveObject.add(std::move(Node("KeyValueFloat").f32s(values)));
                    // One attribute for every key: linear interpolation.
                    curveObject.add(std::move(Node("KeyAttrFlags").i32s({0x00000104})));
                    curveObject.add(std::move(Node("KeyAttrDataFloat").f32s({0, 0, 0, 0})));
                    curveObject.add(std::move(Node("KeyAttrRefCount").i32s({int32_t(values.size())})));
                    objects.add(std::move(curveObject));
                    connections.add(connection("OP", curve, curveNode, axes[axis]));
                    counts.curves++;
                }
            }
        }
    }
}

} // namespace

bool writeFbx(const ExportScene& scene, const OutputMaterials& materials, const std::string& fileName,
              const OutputOpener& open, std::string& reason)
{
    int64_t nextId = 1000;   // 0 is the scene's root
    Node objects("Objects");
    Node connections("Connections");
    int32_t modelCount = 0, geometryCount = 0, materialCount = 0, textureCount = 0, videoCount = 0;

    std::vector<int64_t> videoIds(materials.images.size(), 0);
    std::vector<int64_t> materialIds(materials.materials.size(), 0);
    auto videoFor = [&](int image) {
        if (!videoIds[size_t(image)]) {
            videoIds[size_t(image)] = nextId++;
            objects.add(videoNode(videoIds[size_t(image)], materials.images[size_t(image)].fileName));
            ++videoCount;
        }
        return videoIds[size_t(image)];
    };
    auto materialFor = [&](size_t index) {
        if (materialIds[index])
            return materialIds[index];
        const SceneMaterial m = sceneMaterial(materials.materials[index]);
        const int64_t id = materialIds[index] = nextId++;
        objects.add(materialNode(id, m));
        ++materialCount;
        int slots[textureSlotCount];
        std::copy(std::begin(m.images), std::end(m.images), slots);
        // A cut-out takes its transparency from the diffuse image's alpha.
        if (m.alphaCutout && slots[textureOpacity] < 0)
            slots[textureOpacity] = slots[textureDiffuse];
        for (uint32_t slot = 0; slot < textureSlotCount; ++slot) {
            if (slots[slot] < 0 || size_t(slots[slot]) >= materials.images.size())
                continue;
            const int64_t texture = nextId++;
            objects.add(textureNode(texture, materials.images[size_t(slots[slot])].fileName));
            ++textureCount;
            connections.add(connection("OO", videoFor(slots[slot]), texture));
            connections.add(connection("OP", texture, id, slotProperty(slot)));
        }
        return id;
    };

    std::vector<int64_t> geometryIds, meshModelIds;
    for (const ExportMesh& mesh : scene.meshes) {
        const std::string name = "mesh_" + std::to_string(mesh.modelMesh);
        const int64_t modelId = nextId++, geometryId = nextId++;
        // The Model's materials in order of first use; each primitive names its slot among them.
        std::vector<int32_t> used, slotOf;
        for (const ExportPrimitive& primitive : mesh.primitives) {
            if (primitive.material < 0 || size_t(primitive.material) >= materials.materials.size()) {
                slotOf.clear();
                used.clear();
                break;
            }
            const auto known = std::find(used.begin(), used.end(), primitive.material);
            slotOf.push_back(int32_t(known - used.begin()));
            if (known == used.end())
                used.push_back(primitive.material);
        }
        objects.add(modelNode(modelId, name));
        objects.add(geometryNode(geometryId, name, mesh, slotOf));
        geometryIds.push_back(geometryId);
        meshModelIds.push_back(modelId);
        ++modelCount, ++geometryCount;
        connections.add(connection("OO", modelId, 0));
        connections.add(connection("OO", geometryId, modelId));
        for (int32_t material : used)
            connections.add(connection("OO", materialFor(size_t(material)), modelId));
    }

    SkeletonCounts skeleton;
    if (!scene.bones.empty())
        addSkeleton(scene, geometryIds, meshModelIds, objects, connections, nextId, skeleton);

    std::vector<Node> top;
    top.push_back(headerExtension());
    top.push_back(std::move(Node("FileId").raw(fileId, sizeof fileId)));
    top.push_back(text("CreationTime", creationTime));
    top.push_back(text("Creator", "trelvik-convert"));
    top.push_back(globalSettings());
    Node documents("Documents");
    documents.add(integer("Count", 1));
    Node& document = documents.add(std::move(Node("Document").i64(nextId++).str("").str("Scene")));
    document.add(Node("Properties70"));
    document.add(std::move(Node("RootNode").i64(0)));
    top.push_back(std::move(documents));
    top.push_back(Node("References"));
    top.push_back(definitions({{"GlobalSettings", 1},
                               {"Model", modelCount + skeleton.models},
                               {"NodeAttribute", skeleton.attributes},
                               {"Geometry", geometryCount},
                               {"Material", materialCount},
                               {"Texture", textureCount},
                               {"Video", videoCount},
                               {"Deformer", skeleton.deformers},
                               {"Pose", skeleton.poses},
                               {"AnimationStack", skeleton.stacks},
                               {"AnimationLayer", skeleton.layers},
                               {"AnimationCurveNode", skeleton.curveNodes},
                               {"AnimationCurve", skeleton.curves}}));
    top.push_back(std::move(objects));
    top.push_back(std::move(connections));
    std::unique_ptr<OutputSink> sink = open(fileName, reason);
    return sink && writeFile(top, *sink, reason);
}
