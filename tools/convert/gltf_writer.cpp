// glTF 2.0 through tinygltf. The arrays go into one buffer, mesh by mesh. tinygltf builds the
// JSON; a .glb streams the buffer to the file straight from the Model behind it (the GLB
// container is a 12-byte header and two chunks), so a large model is never held twice; a
// .gltf hands the filled buffer to tinygltf, which writes it as the .bin.
#include <tiny_gltf.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>

#include "loaders/loaders.h"
#include "tools/common/output_files.h"
#include "tools/convert/orientation.h"
#include "tools/convert/writers.h"
#include "trelvik_version.h"

namespace {

// What each buffer view holds, in buffer order.
enum class ViewKind { positions, normals, texCoords, indices, image };
struct ViewSource {
    ViewKind kind;
    uint32_t index;   // the mesh, or the image
};

struct Layout {
    tinygltf::Model gltf;
    std::vector<ViewSource> sources;   // one per buffer view
    size_t byteLength = 0;

    int addView(size_t size, int target, ViewSource source)
    {
        byteLength = (byteLength + 3) & ~size_t(3);   // 4-aligned, as accessors of floats need
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = byteLength;
        view.byteLength = size;
        view.target = target;
        byteLength += size;
        gltf.bufferViews.push_back(view);
        sources.push_back(source);
        return int(gltf.bufferViews.size() - 1);
    }
    int addAccessor(int view, int componentType, size_t count, int type)
    {
        tinygltf::Accessor accessor;
        accessor.bufferView = view;
        accessor.componentType = componentType;
        accessor.count = count;
        accessor.type = type;
        gltf.accessors.push_back(accessor);
        return int(gltf.accessors.size() - 1);
    }
};

void layoutMesh(const Mesh& mesh, uint32_t index, Layout& layout)
{
    const size_t count = mesh.vertexCount;
    tinygltf::Model& gltf = layout.gltf;
    const int positionView = layout.addView(count * 12, TINYGLTF_TARGET_ARRAY_BUFFER, {ViewKind::positions, index});
    const int normalView = layout.addView(count * 12, TINYGLTF_TARGET_ARRAY_BUFFER, {ViewKind::normals, index});
    const int uvView = layout.addView(count * 8, TINYGLTF_TARGET_ARRAY_BUFFER, {ViewKind::texCoords, index});
    const int indexView = layout.addView(size_t(mesh.indexCount) * 2, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER,
                                         {ViewKind::indices, index});

    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k)
        lo[k] = std::numeric_limits<double>::infinity(), hi[k] = -lo[k];
    for (size_t i = 0; i < count; ++i) {
        const Vec3 p = toOutputSpace(mesh.vertices[i]);
        const float xyz[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], double(xyz[k]));
            hi[k] = std::max(hi[k], double(xyz[k]));
        }
    }
    tinygltf::Primitive primitive;
    const int positionAccessor = layout.addAccessor(positionView, TINYGLTF_COMPONENT_TYPE_FLOAT, count, TINYGLTF_TYPE_VEC3);
    gltf.accessors[size_t(positionAccessor)].minValues.assign(lo, lo + 3);
    gltf.accessors[size_t(positionAccessor)].maxValues.assign(hi, hi + 3);
    primitive.attributes["POSITION"] = positionAccessor;
    primitive.attributes["NORMAL"] = layout.addAccessor(normalView, TINYGLTF_COMPONENT_TYPE_FLOAT, count, TINYGLTF_TYPE_VEC3);
    primitive.attributes["TEXCOORD_0"] = layout.addAccessor(uvView, TINYGLTF_COMPONENT_TYPE_FLOAT, count, TINYGLTF_TYPE_VEC2);
    primitive.indices = layout.addAccessor(indexView, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, mesh.indexCount,
                                           TINYGLTF_TYPE_SCALAR);
    primitive.material = mesh.materialIndex;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;

    tinygltf::Mesh out;
    out.name = "mesh " + std::to_string(index);
    out.primitives.push_back(std::move(primitive));
    gltf.meshes.push_back(std::move(out));
    tinygltf::Node node;
    node.name = gltf.meshes.back().name;
    node.mesh = int(gltf.meshes.size() - 1);
    gltf.nodes.push_back(std::move(node));
    gltf.scenes[0].nodes.push_back(int(gltf.nodes.size() - 1));
}

void layoutMaterials(const OutputMaterials& materials, bool binary, Layout& layout)
{
    tinygltf::Model& gltf = layout.gltf;
    for (uint32_t i = 0; i < materials.images.size(); ++i) {
        const OutputImage& source = materials.images[i];
        tinygltf::Image image;
        image.name = source.fileName;
        if (binary) {
            image.bufferView = layout.addView(size_t(source.pngBytes), 0, {ViewKind::image, i});
            image.mimeType = "image/png";
        } else {
            image.uri = source.fileName;   // only characters a URI takes as they are
        }
        gltf.images.push_back(std::move(image));
        tinygltf::Texture texture;
        texture.source = int(gltf.images.size() - 1);
        gltf.textures.push_back(texture);
    }
    for (const OutputMaterial& source : materials.materials) {
        tinygltf::Material material;
        material.name = source.name;
        tinygltf::Value::Object extras;
        extras["textureName"] = tinygltf::Value(source.textureName);
        extras["shaderName"] = tinygltf::Value(source.shaderName);
        material.extras = tinygltf::Value(extras);
        material.pbrMetallicRoughness.metallicFactor = 0.0;
        material.pbrMetallicRoughness.roughnessFactor = 1.0;
        if (source.image >= 0)
            material.pbrMetallicRoughness.baseColorTexture.index = source.image;
        gltf.materials.push_back(std::move(material));
    }
}

Layout layoutScene(const Model& model, const OutputMaterials& materials, bool binary)
{
    Layout layout;
    tinygltf::Model& gltf = layout.gltf;
    gltf.asset.version = "2.0";
    gltf.asset.generator = "trelvik-convert " TRELVIK_VERSION;
    gltf.scenes.resize(1);
    gltf.defaultScene = 0;
    layoutMaterials(materials, binary, layout);
    for (uint32_t m = 0; m < model.meshCount; ++m)
        // glTF has no empty accessors: a mesh without triangles has nothing to carry.
        if (model.meshes[m].indexCount && model.meshes[m].vertexCount)
            layoutMesh(model.meshes[m], m, layout);
    layout.byteLength = (layout.byteLength + 3) & ~size_t(3);
    return layout;
}

// An image's PNG, copied from its file a piece at a time: the file must still be what was
// written, byte for byte in length.
template <class Sink>
bool copyFile(const OutputImage& image, Sink& sink)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(image.pngPath.c_str(), "rb"), std::fclose);
    if (!file)
        return false;
    std::vector<uint8_t> piece(size_t(1) << 20);
    uint64_t copied = 0;
    while (copied < image.pngBytes) {
        const size_t want = size_t(std::min<uint64_t>(piece.size(), image.pngBytes - copied));
        if (std::fread(piece.data(), 1, want, file.get()) != want || !sink(piece.data(), want))
            return false;
        copied += want;
    }
    return true;
}

// The buffer's bytes, view by view, handed to `sink(data, size)` in pieces.
template <class Sink>
bool streamBuffer(const Model& model, const OutputMaterials& materials, const Layout& layout, Sink& sink)
{
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    constexpr size_t batch = 4096;   // vertices converted at a time
    size_t at = 0;
    for (size_t v = 0; v < layout.sources.size(); ++v) {
        const tinygltf::BufferView& view = layout.gltf.bufferViews[v];
        if (!sink(zeros, view.byteOffset - at))
            return false;
        at = view.byteOffset + view.byteLength;
        const ViewSource source = layout.sources[v];
        if (source.kind == ViewKind::image) {
            if (!copyFile(materials.images[source.index], sink))
                return false;
            continue;
        }
        const Mesh& mesh = model.meshes[source.index];
        if (source.kind == ViewKind::indices) {
            uint16_t out[3 * batch];
            for (uint32_t k = 0; k < mesh.indexCount; k += 3 * batch) {
                const uint32_t n = std::min<uint32_t>(3 * batch, mesh.indexCount - k);
                for (uint32_t t = 0; t < n; t += 3)
                    for (unsigned c = 0; c < 3; ++c)
                        out[t + c] = mesh.indices[k + t + outputCorner[c]];
                if (!sink(out, n * 2))
                    return false;
            }
            continue;
        }
        float out[3 * batch];
        for (uint32_t i = 0; i < mesh.vertexCount; i += batch) {
            const uint32_t n = std::min<uint32_t>(batch, mesh.vertexCount - i);
            size_t size = 0;
            for (uint32_t j = 0; j < n; ++j) {
                const MeshVertex& vertex = mesh.vertices[i + j];
                if (source.kind == ViewKind::texCoords) {
                    out[size++] = outputTexCoord(vertex.u);
                    out[size++] = outputTexCoord(vertex.v);
                    continue;
                }
                const Vec3 p = source.kind == ViewKind::positions ? toOutputSpace(vertex) : outputNormal(mesh.normals[i + j]);
                out[size++] = p.x, out[size++] = p.y, out[size++] = p.z;
            }
            if (!sink(out, size * 4))
                return false;
        }
    }
    return sink(zeros, layout.byteLength - at);
}

std::string sceneJson(const tinygltf::Model& gltf)
{
    tinygltf::TinyGLTF writer;
    writer.SetImageWriter(nullptr, nullptr);   // images are in the buffer or the caller's files
    std::ostringstream text;
    writer.WriteGltfSceneToStream(&gltf, text, false, false);
    return text.str();
}

// Every byte goes through one checked file, so a short write anywhere is the writer's failure.
struct CheckedSink {
    CheckedOutput& out;
    bool operator()(const void* data, size_t size) { return writeChecked(out, data, size); }
};

bool writeGlb(const Model& model, const OutputMaterials& materials, const std::string& path, std::string& reason)
{
    const Layout layout = layoutScene(model, materials, true);
    // tinygltf writes the JSON without the buffer, which is this file's binary chunk.
    nlohmann::json json = nlohmann::json::parse(sceneJson(layout.gltf));
    json["buffers"] = nlohmann::json::array({{{"byteLength", layout.byteLength}}});
    std::string text = json.dump();
    text.resize((text.size() + 3) & ~size_t(3), ' ');
    const uint64_t total = 12 + 8 + text.size() + 8 + layout.byteLength;
    if (total > UINT32_MAX)
        return failLoad(reason, "the model is too large for one .glb (%llu bytes)", (unsigned long long)total);

    CheckedOutput file;
    if (!openCheckedOutput(file, path, reason))
        return false;
    auto word = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    std::vector<uint8_t> head;
    head.insert(head.end(), {'g', 'l', 'T', 'F'});
    word(head, 2);
    word(head, uint32_t(total));
    word(head, uint32_t(text.size()));
    word(head, 0x4E4F534A);   // "JSON"
    CheckedSink sink{file};
    std::vector<uint8_t> binHead;
    word(binHead, uint32_t(layout.byteLength));
    word(binHead, 0x004E4942);   // "BIN\0"
    sink(head.data(), head.size()) && sink(text.data(), text.size()) && sink(binHead.data(), binHead.size()) &&
        streamBuffer(model, materials, layout, sink);
    return closeCheckedOutput(file, reason);
}

bool writeGltfText(const Model& model, const OutputMaterials& materials, const std::string& path,
                   std::string& reason)
{
    const Layout layout = layoutScene(model, materials, false);
    // The .bin is named after the output; the file and the reference use the same safe name.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string binName = companionStem(name.substr(0, name.rfind('.'))) + ".bin";
    // The buffer goes straight from the Model to the .bin, as a .glb's does: never held whole.
    nlohmann::json json = nlohmann::json::parse(sceneJson(layout.gltf));
    json["buffers"] = nlohmann::json::array({{{"byteLength", layout.byteLength}, {"uri", binName}}});
    const std::string text = json.dump(2);

    CheckedOutput bin;
    if (!openCheckedOutput(bin, folder + binName, reason))
        return false;
    CheckedSink sink{bin};
    streamBuffer(model, materials, layout, sink);
    if (!closeCheckedOutput(bin, reason))
        return false;
    CheckedOutput file;
    if (!openCheckedOutput(file, path, reason))
        return false;
    writeChecked(file, text.data(), text.size());
    return closeCheckedOutput(file, reason);
}

} // namespace

bool writeGltf(const Model& model, const OutputMaterials& materials, const std::string& path, bool binary,
               std::string& reason)
{
    try {
        return binary ? writeGlb(model, materials, path, reason) : writeGltfText(model, materials, path, reason);
    } catch (const std::exception& error) {
        reason = std::string("cannot write glTF: ") + error.what();
        return false;
    }
}
