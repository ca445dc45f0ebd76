// glTF 2.0. tinygltf builds the JSON (no buffer data in it); the buffer is streamed into the
// sink straight from the scene behind it, mesh by mesh, so a large model is never held twice:
// a .glb is a 12-byte header and two chunks, a .gltf names its .bin.
#include <tiny_gltf.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <sstream>

#include "loaders/loaders.h"
#include "tools/convert/orientation.h"
#include "tools/convert/writers.h"
#include "trelvik_version.h"

namespace {

// What each buffer view holds, in buffer order.
enum class ViewKind { positions, normals, texCoords, indices, image };
struct ViewSource {
    ViewKind kind;
    uint32_t index;       // the mesh, or the image
    uint32_t primitive;   // for indices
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

// 16-bit indices while every vertex fits them; vertices split at smoothing seams may not.
bool wideIndices(const ExportMesh& mesh) { return exportVertexCount(mesh) > 65536; }

void layoutMesh(const ExportMesh& mesh, uint32_t index, Layout& layout)
{
    const size_t count = exportVertexCount(mesh);
    tinygltf::Model& gltf = layout.gltf;
    const int positionView = layout.addView(count * 12, TINYGLTF_TARGET_ARRAY_BUFFER, {ViewKind::positions, index, 0});
    const int normalView = layout.addView(count * 12, TINYGLTF_TARGET_ARRAY_BUFFER, {ViewKind::normals, index, 0});
    const int uvView = layout.addView(count * 8, TINYGLTF_TARGET_ARRAY_BUFFER, {ViewKind::texCoords, index, 0});

    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k)
        lo[k] = std::numeric_limits<double>::infinity(), hi[k] = -lo[k];
    for (uint32_t i = 0; i < count; ++i) {
        const Vec3 p = toOutputSpace(exportVertex(mesh, i));
        const float xyz[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], double(xyz[k]));
            hi[k] = std::max(hi[k], double(xyz[k]));
        }
    }
    const int positionAccessor = layout.addAccessor(positionView, TINYGLTF_COMPONENT_TYPE_FLOAT, count, TINYGLTF_TYPE_VEC3);
    gltf.accessors[size_t(positionAccessor)].minValues.assign(lo, lo + 3);
    gltf.accessors[size_t(positionAccessor)].maxValues.assign(hi, hi + 3);
    const int normalAccessor = layout.addAccessor(normalView, TINYGLTF_COMPONENT_TYPE_FLOAT, count, TINYGLTF_TYPE_VEC3);
    const int uvAccessor = layout.addAccessor(uvView, TINYGLTF_COMPONENT_TYPE_FLOAT, count, TINYGLTF_TYPE_VEC2);

    // One primitive per material, all on the mesh's vertices.
    tinygltf::Mesh out;
    out.name = "mesh " + std::to_string(mesh.modelMesh);
    const bool wide = wideIndices(mesh);
    for (uint32_t p = 0; p < mesh.primitives.size(); ++p) {
        const ExportPrimitive& source = mesh.primitives[p];
        const int view = layout.addView(size_t(source.indexCount) * (wide ? 4 : 2), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER,
                                        {ViewKind::indices, index, p});
        tinygltf::Primitive primitive;
        primitive.attributes["POSITION"] = positionAccessor;
        primitive.attributes["NORMAL"] = normalAccessor;
        primitive.attributes["TEXCOORD_0"] = uvAccessor;
        primitive.indices = layout.addAccessor(
            view, wide ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT : TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, source.indexCount,
            TINYGLTF_TYPE_SCALAR);
        primitive.material = source.material;
        primitive.mode = TINYGLTF_MODE_TRIANGLES;
        out.primitives.push_back(std::move(primitive));
    }
    gltf.meshes.push_back(std::move(out));
    tinygltf::Node node;
    node.name = gltf.meshes.back().name;
    node.mesh = int(gltf.meshes.size() - 1);
    gltf.nodes.push_back(std::move(node));
    gltf.scenes[0].nodes.push_back(int(gltf.nodes.size() - 1));
}

std::vector<double> colour(const float rgb[3], double alpha)
{
    auto unit = [](float v) { return std::isfinite(v) ? std::clamp(double(v), 0.0, 1.0) : 0.0; };
    return {unit(rgb[0]), unit(rgb[1]), unit(rgb[2]), alpha};
}

void layoutMaterials(const OutputMaterials& materials, bool binary, Layout& layout)
{
    tinygltf::Model& gltf = layout.gltf;
    for (uint32_t i = 0; i < materials.images.size(); ++i) {
        const OutputImage& source = materials.images[i];
        tinygltf::Image image;
        image.name = source.fileName;
        if (binary) {
            image.bufferView = layout.addView(source.bytes.size(), 0, {ViewKind::image, i, 0});
            image.mimeType = source.mimeType;
        } else {
            image.uri = source.fileName;   // only characters a URI takes as they are
        }
        gltf.images.push_back(std::move(image));
        tinygltf::Texture texture;
        texture.source = int(gltf.images.size() - 1);
        gltf.textures.push_back(texture);
    }
    bool specular = false;
    for (const OutputMaterial& source : materials.materials) {
        tinygltf::Material material;
        material.name = source.name;
        tinygltf::Value::Object extras;
        extras["textureName"] = tinygltf::Value(source.textureName);
        extras["shaderName"] = tinygltf::Value(source.shaderName);
        // glTF has no slot for a separate opacity map; its texture is named for whoever wants it.
        if (source.textures[textureOpacity] >= 0)
            extras["opacityTexture"] = tinygltf::Value(source.textures[textureOpacity]);
        material.extras = tinygltf::Value(extras);
        tinygltf::PbrMetallicRoughness& pbr = material.pbrMetallicRoughness;
        pbr.metallicFactor = 0.0;
        pbr.roughnessFactor = 1.0 - std::clamp(double(source.shininess), 0.0, 1.0);
        const float white[3] = {1, 1, 1};
        // A texture is drawn modulated by white, as the viewer draws it.
        const bool textured = source.textures[textureDiffuse] >= 0;
        pbr.baseColorFactor = colour(source.hasColors && !textured ? source.diffuse : white, std::clamp(double(source.opacity), 0.0, 1.0));
        if (textured)
            pbr.baseColorTexture.index = source.textures[textureDiffuse];
        if (source.textures[textureNormal] >= 0)
            material.normalTexture.index = source.textures[textureNormal];
        if (source.hasColors && (source.emissive[0] > 0 || source.emissive[1] > 0 || source.emissive[2] > 0)) {
            const std::vector<double> e = colour(source.emissive, 1);
            material.emissiveFactor.assign(e.begin(), e.begin() + 3);
        }
        if (source.hasColors || source.textures[textureSpecular] >= 0) {
            tinygltf::Value::Object extension;
            const float* rgb = source.hasColors ? source.specular : white;
            const std::vector<double> s = colour(rgb, 1);
            extension["specularColorFactor"] =
                tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(s[0]), tinygltf::Value(s[1]), tinygltf::Value(s[2])});
            if (source.textures[textureSpecular] >= 0) {
                tinygltf::Value::Object texture;
                texture["index"] = tinygltf::Value(source.textures[textureSpecular]);
                extension["specularColorTexture"] = tinygltf::Value(texture);
            }
            material.extensions["KHR_materials_specular"] = tinygltf::Value(extension);
            specular = true;
        }
        material.doubleSided = source.twoSided;
        if (source.opacity < 1)
            material.alphaMode = "BLEND";
        else if (source.cutout)
            material.alphaMode = "MASK";
        gltf.materials.push_back(std::move(material));
    }
    if (specular)
        gltf.extensionsUsed.push_back("KHR_materials_specular");
}

Layout layoutScene(const ExportScene& scene, const OutputMaterials& materials, bool binary)
{
    Layout layout;
    tinygltf::Model& gltf = layout.gltf;
    gltf.asset.version = "2.0";
    gltf.asset.generator = "trelvik-convert " TRELVIK_VERSION;
    gltf.scenes.resize(1);
    gltf.defaultScene = 0;
    layoutMaterials(materials, binary, layout);
    for (uint32_t m = 0; m < scene.meshes.size(); ++m)
        layoutMesh(scene.meshes[m], m, layout);
    layout.byteLength = (layout.byteLength + 3) & ~size_t(3);
    return layout;
}

// The buffer's bytes, view by view, into the sink.
bool streamBuffer(const ExportScene& scene, const OutputMaterials& materials, const Layout& layout, OutputSink& sink,
                  std::string& reason)
{
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    constexpr uint32_t batch = 4096;   // vertices converted at a time
    size_t at = 0;
    for (size_t v = 0; v < layout.sources.size(); ++v) {
        const tinygltf::BufferView& view = layout.gltf.bufferViews[v];
        if (!sink.write(zeros, view.byteOffset - at, reason))
            return false;
        at = view.byteOffset + view.byteLength;
        const ViewSource source = layout.sources[v];
        if (source.kind == ViewKind::image) {
            const std::vector<uint8_t>& bytes = materials.images[source.index].bytes;
            if (!sink.write(bytes.data(), bytes.size(), reason))
                return false;
            continue;
        }
        const ExportMesh& mesh = scene.meshes[source.index];
        if (source.kind == ViewKind::indices) {
            const ExportPrimitive& primitive = mesh.primitives[source.primitive];
            const bool wide = wideIndices(mesh);
            uint32_t out[3 * batch];
            uint16_t narrow[3 * batch];
            for (uint32_t k = 0; k < primitive.indexCount; k += 3 * batch) {
                const uint32_t n = std::min<uint32_t>(3 * batch, primitive.indexCount - k);
                for (uint32_t t = 0; t < n; t += 3)
                    for (unsigned c = 0; c < 3; ++c)
                        out[t + c] = exportIndex(mesh, primitive.firstIndex + k + t + outputCorner[c]);
                if (!wide)
                    std::copy(out, out + n, narrow);
                if (!sink.write(wide ? static_cast<const void*>(out) : narrow, size_t(n) * (wide ? 4 : 2), reason))
                    return false;
            }
            continue;
        }
        float out[3 * batch];
        const uint32_t count = exportVertexCount(mesh);
        for (uint32_t i = 0; i < count; i += batch) {
            const uint32_t n = std::min<uint32_t>(batch, count - i);
            size_t size = 0;
            for (uint32_t j = 0; j < n; ++j) {
                const MeshVertex& vertex = exportVertex(mesh, i + j);
                if (source.kind == ViewKind::texCoords) {
                    out[size++] = outputTexCoord(vertex.u);
                    out[size++] = outputTexCoord(vertex.v);
                    continue;
                }
                const Vec3 p = source.kind == ViewKind::positions ? toOutputSpace(vertex) : outputNormal(exportNormal(mesh, i + j));
                out[size++] = p.x, out[size++] = p.y, out[size++] = p.z;
            }
            if (!sink.write(out, size * 4, reason))
                return false;
        }
    }
    return sink.write(zeros, layout.byteLength - at, reason);
}

// The scene's JSON with the buffer as `buffer`; cut-outs name their cutoff even though 0.5 is
// glTF's default, so a reader that skips defaults still sees the intent.
nlohmann::json sceneJson(const Layout& layout, nlohmann::json buffer)
{
    tinygltf::TinyGLTF writer;
    writer.SetImageWriter(nullptr, nullptr);   // images are in the buffer or the caller's files
    std::ostringstream text;
    writer.WriteGltfSceneToStream(&layout.gltf, text, false, false);
    nlohmann::json json = nlohmann::json::parse(text.str());
    json["buffers"] = nlohmann::json::array({std::move(buffer)});
    if (json.contains("materials"))
        for (auto& material : json["materials"])
            if (material.value("alphaMode", "") == "MASK")
                material["alphaCutoff"] = 0.5;
    return json;
}

void word(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

template <class Write>
bool guarded(Write write, std::string& reason)
{
    try {
        return write();
    } catch (const std::exception& error) {
        reason = std::string("cannot write glTF: ") + error.what();
        return false;
    }
}

} // namespace

bool writeGlb(const ExportScene& scene, const OutputMaterials& materials, const std::string& fileName,
              const OutputOpener& open, std::string& reason)
{
    return guarded([&] {
        const Layout layout = layoutScene(scene, materials, true);
        std::string text = sceneJson(layout, {{"byteLength", layout.byteLength}}).dump();
        text.resize((text.size() + 3) & ~size_t(3), ' ');
        const uint64_t total = 12 + 8 + text.size() + 8 + layout.byteLength;
        if (total > UINT32_MAX)
            return failLoad(reason, "the model is too large for one .glb (%llu bytes)", (unsigned long long)total);
        std::unique_ptr<OutputSink> sink = open(fileName, reason);
        if (!sink)
            return false;
        std::vector<uint8_t> head{'g', 'l', 'T', 'F'};
        word(head, 2);
        word(head, uint32_t(total));
        word(head, uint32_t(text.size()));
        word(head, 0x4E4F534A);   // "JSON"
        std::vector<uint8_t> binHead;
        word(binHead, uint32_t(layout.byteLength));
        word(binHead, 0x004E4942);   // "BIN\0"
        return sink->write(head.data(), head.size(), reason) && sink->write(text.data(), text.size(), reason) &&
               sink->write(binHead.data(), binHead.size(), reason) &&
               streamBuffer(scene, materials, layout, *sink, reason) && sink->finish(reason);
    }, reason);
}

bool writeGltfText(const ExportScene& scene, const OutputMaterials& materials, const std::string& fileName,
                   const OutputOpener& open, std::string& reason)
{
    return guarded([&] {
        const Layout layout = layoutScene(scene, materials, false);
        // The .bin is named after the output; the file and the reference use the same safe name.
        const std::string bin = companionStem(fileName.substr(0, fileName.rfind('.'))) + ".bin";
        const std::string text = sceneJson(layout, {{"byteLength", layout.byteLength}, {"uri", bin}}).dump(2);
        std::unique_ptr<OutputSink> binary = open(bin, reason);
        if (!binary || !streamBuffer(scene, materials, layout, *binary, reason) || !binary->finish(reason))
            return false;
        return writeWholeFile(open, fileName, text.data(), text.size(), reason);
    }, reason);
}

bool writeWholeFile(const OutputOpener& open, const std::string& fileName, const void* bytes, size_t size,
                    std::string& reason)
{
    std::unique_ptr<OutputSink> sink = open(fileName, reason);
    return sink && sink->write(bytes, size, reason) && sink->finish(reason);
}
