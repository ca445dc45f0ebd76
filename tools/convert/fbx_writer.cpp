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

// The material as it goes out: the file's colours where it gives them, else white.
SceneMaterial sceneMaterial(const OutputMaterial& source)
{
    SceneMaterial m;
    m.name = source.name;
    if (source.hasColors) {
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
        ++modelCount, ++geometryCount;
        connections.add(connection("OO", modelId, 0));
        connections.add(connection("OO", geometryId, modelId));
        for (int32_t material : used)
            connections.add(connection("OO", materialFor(size_t(material)), modelId));
    }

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
                               {"Model", modelCount},
                               {"Geometry", geometryCount},
                               {"Material", materialCount},
                               {"Texture", textureCount},
                               {"Video", videoCount}}));
    top.push_back(std::move(objects));
    top.push_back(std::move(connections));
    std::unique_ptr<OutputSink> sink = open(fileName, reason);
    return sink && writeFile(top, *sink, reason);
}
