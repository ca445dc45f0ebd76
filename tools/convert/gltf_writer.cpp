// glTF 2.0 through tinygltf. The arrays are laid out in one buffer, mesh by mesh, so a .glb
// is the JSON, that buffer and the PNG images and nothing is converted twice.
#include <tiny_gltf.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "loaders/loaders.h"
#include "tools/convert/orientation.h"
#include "tools/convert/writers.h"
#include "trelvik_version.h"

namespace {

struct BufferBuilder {
    tinygltf::Model& gltf;
    std::vector<unsigned char>& bytes;

    // A view over the next `size` bytes, 4-aligned as accessors of floats need.
    int addView(size_t size, int target)
    {
        bytes.resize((bytes.size() + 3) & ~size_t(3));
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = bytes.size();
        view.byteLength = size;
        view.target = target;
        bytes.resize(bytes.size() + size);
        gltf.bufferViews.push_back(view);
        return int(gltf.bufferViews.size() - 1);
    }
    unsigned char* viewData(int view) { return bytes.data() + gltf.bufferViews[size_t(view)].byteOffset; }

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

void addMesh(const Mesh& mesh, uint32_t index, BufferBuilder& buffer, tinygltf::Model& gltf)
{
    const size_t count = mesh.vertexCount;
    const int positionView = buffer.addView(count * 12, TINYGLTF_TARGET_ARRAY_BUFFER);
    const int normalView = buffer.addView(count * 12, TINYGLTF_TARGET_ARRAY_BUFFER);
    const int uvView = buffer.addView(count * 8, TINYGLTF_TARGET_ARRAY_BUFFER);
    const int indexView = buffer.addView(size_t(mesh.indexCount) * 2, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);

    float* positions = reinterpret_cast<float*>(buffer.viewData(positionView));
    float* normals = reinterpret_cast<float*>(buffer.viewData(normalView));
    float* uvs = reinterpret_cast<float*>(buffer.viewData(uvView));
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k)
        lo[k] = std::numeric_limits<double>::infinity(), hi[k] = -lo[k];
    for (size_t i = 0; i < count; ++i) {
        const Vec3 p = toOutputSpace(mesh.vertices[i]);
        const Vec3 n = outputNormal(mesh.normals[i]);
        const float xyz[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], double(xyz[k]));
            hi[k] = std::max(hi[k], double(xyz[k]));
        }
        std::memcpy(positions + 3 * i, xyz, 12);
        normals[3 * i] = n.x, normals[3 * i + 1] = n.y, normals[3 * i + 2] = n.z;
        uvs[2 * i] = outputTexCoord(mesh.vertices[i].u);
        uvs[2 * i + 1] = outputTexCoord(mesh.vertices[i].v);
    }
    uint16_t* indices = reinterpret_cast<uint16_t*>(buffer.viewData(indexView));
    for (uint32_t k = 0; k < mesh.indexCount; k += 3)
        for (unsigned c = 0; c < 3; ++c)
            indices[k + c] = mesh.indices[k + outputCorner[c]];

    tinygltf::Primitive primitive;
    const int positionAccessor = buffer.addAccessor(positionView, TINYGLTF_COMPONENT_TYPE_FLOAT, count, TINYGLTF_TYPE_VEC3);
    gltf.accessors[size_t(positionAccessor)].minValues.assign(lo, lo + 3);
    gltf.accessors[size_t(positionAccessor)].maxValues.assign(hi, hi + 3);
    primitive.attributes["POSITION"] = positionAccessor;
    primitive.attributes["NORMAL"] = buffer.addAccessor(normalView, TINYGLTF_COMPONENT_TYPE_FLOAT, count, TINYGLTF_TYPE_VEC3);
    primitive.attributes["TEXCOORD_0"] = buffer.addAccessor(uvView, TINYGLTF_COMPONENT_TYPE_FLOAT, count, TINYGLTF_TYPE_VEC2);
    primitive.indices = buffer.addAccessor(indexView, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, mesh.indexCount,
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

void addMaterials(const OutputMaterials& materials, bool binary, BufferBuilder& buffer, tinygltf::Model& gltf)
{
    for (const OutputImage& source : materials.images) {
        tinygltf::Image image;
        image.name = source.fileName;
        if (binary) {
            image.bufferView = buffer.addView(source.png.size(), 0);
            buffer.gltf.bufferViews.back().target = 0;
            std::memcpy(buffer.viewData(image.bufferView), source.png.data(), source.png.size());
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

} // namespace

bool writeGltf(const Model& model, const OutputMaterials& materials, const std::string& path, bool binary,
               std::string& reason)
{
    tinygltf::Model gltf;
    gltf.asset.version = "2.0";
    gltf.asset.generator = "trelvik-convert " TRELVIK_VERSION;
    gltf.scenes.resize(1);
    gltf.defaultScene = 0;
    gltf.buffers.resize(1);
    BufferBuilder buffer{gltf, gltf.buffers[0].data};
    size_t size = 0;
    for (uint32_t m = 0; m < model.meshCount; ++m)
        size += size_t(model.meshes[m].vertexCount) * 32 + size_t(model.meshes[m].indexCount) * 2 + 16;
    for (const OutputImage& image : materials.images)
        size += image.png.size() + 4;
    buffer.bytes.reserve(size);

    addMaterials(materials, binary, buffer, gltf);
    for (uint32_t m = 0; m < model.meshCount; ++m)
        // glTF has no empty accessors: a mesh without triangles has nothing to carry.
        if (model.meshes[m].indexCount && model.meshes[m].vertexCount)
            addMesh(model.meshes[m], m, buffer, gltf);
    buffer.bytes.resize((buffer.bytes.size() + 3) & ~size_t(3));
    if (!binary) {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        // The .bin is named after the output; the file and the reference use the same safe name.
        gltf.buffers[0].uri = companionStem(name.substr(0, name.rfind('.'))) + ".bin";
    }

    tinygltf::TinyGLTF writer;
    writer.SetImageWriter(nullptr, nullptr);   // PNG files are the caller's; the JSON only names them
    try {
        if (writer.WriteGltfSceneToFile(&gltf, path, false, false, !binary, binary))
            return true;
    } catch (const std::exception& error) {
        reason = std::string("cannot write glTF: ") + error.what();
        return false;
    }
    reason = "cannot write " + printable(path) + ": " + std::strerror(errno);
    return false;
}
