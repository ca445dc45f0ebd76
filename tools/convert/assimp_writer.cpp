// COLLADA through assimp's exporter, from one aiScene: a node per export mesh holding
// one assimp mesh per primitive (an assimp mesh has one material), each with only the vertices
// its triangles use. The exporter writes into memory (its blob export), and the bytes go
// through the sink like every other writer's.
#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <memory>

#include "loaders/loaders.h"
#include "tools/convert/orientation.h"
#include "tools/convert/writers.h"

namespace {

aiMesh* makeMesh(const ExportMesh& mesh, const ExportPrimitive& primitive, unsigned material, std::vector<uint32_t>& local)
{
    // local[v]: the primitive's number for export vertex v, or ~0 when it does not use it yet.
    local.assign(exportVertexCount(mesh), ~0u);
    std::vector<uint32_t> used;
    for (uint32_t k = 0; k < primitive.indexCount; ++k) {
        const uint32_t v = exportIndex(mesh, primitive.firstIndex + k);
        if (local[v] == ~0u) {
            local[v] = uint32_t(used.size());
            used.push_back(v);
        }
    }
    std::unique_ptr<aiMesh> out(new aiMesh());
    out->mName = aiString("mesh_" + std::to_string(mesh.modelMesh));
    out->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    out->mMaterialIndex = material;
    out->mNumVertices = unsigned(used.size());
    out->mVertices = new aiVector3D[used.size()];
    out->mNormals = new aiVector3D[used.size()];
    out->mTextureCoords[0] = new aiVector3D[used.size()];
    out->mNumUVComponents[0] = 2;
    for (size_t i = 0; i < used.size(); ++i) {
        const MeshVertex& vertex = exportVertex(mesh, used[i]);
        const Vec3 p = toOutputSpace(vertex);
        const Vec3 n = outputNormal(exportNormal(mesh, used[i]));
        out->mVertices[i] = aiVector3D(p.x, p.y, p.z);
        out->mNormals[i] = aiVector3D(n.x, n.y, n.z);
        // assimp keeps row 0 of an image at v = 1, as COLLADA and FBX files do.
        out->mTextureCoords[0][i] = aiVector3D(outputTexCoord(vertex.u), 1.0f - outputTexCoord(vertex.v), 0);
    }
    out->mNumFaces = primitive.indexCount / 3;
    out->mFaces = new aiFace[out->mNumFaces];
    for (uint32_t f = 0; f < out->mNumFaces; ++f) {
        aiFace& face = out->mFaces[f];
        face.mNumIndices = 3;
        face.mIndices = new unsigned[3];
        for (unsigned c = 0; c < 3; ++c)
            face.mIndices[c] = local[exportIndex(mesh, primitive.firstIndex + 3 * f + outputCorner[c])];
    }
    return out.release();
}

aiMaterial* makeMaterial(const OutputMaterial& source, const OutputMaterials& materials)
{
    aiMaterial* material = new aiMaterial();
    const aiString name(source.name);
    material->AddProperty(&name, AI_MATKEY_NAME);
    const bool textured = source.textures[textureDiffuse] >= 0;
    const aiColor3D diffuse = source.hasColors && !textured ? aiColor3D(source.diffuse[0], source.diffuse[1], source.diffuse[2])
                                                            : aiColor3D(1, 1, 1);
    material->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    if (source.hasColors) {
        const aiColor3D specular(source.specular[0], source.specular[1], source.specular[2]);
        const aiColor3D ambient(source.ambient[0], source.ambient[1], source.ambient[2]);
        const aiColor3D emissive(source.emissive[0], source.emissive[1], source.emissive[2]);
        material->AddProperty(&specular, 1, AI_MATKEY_COLOR_SPECULAR);
        material->AddProperty(&ambient, 1, AI_MATKEY_COLOR_AMBIENT);
        material->AddProperty(&emissive, 1, AI_MATKEY_COLOR_EMISSIVE);
    }
    material->AddProperty(&source.opacity, 1, AI_MATKEY_OPACITY);
    const float shininess = source.shininess * 128.0f;
    material->AddProperty(&shininess, 1, AI_MATKEY_SHININESS);
    const int twoSided = source.twoSided;
    material->AddProperty(&twoSided, 1, AI_MATKEY_TWOSIDED);
    static const aiTextureType types[textureSlotCount] = {aiTextureType_DIFFUSE, aiTextureType_SPECULAR,
                                                          aiTextureType_NORMALS, aiTextureType_OPACITY};
    for (uint32_t slot = 0; slot < textureSlotCount; ++slot) {
        int image = source.textures[slot];
        if (slot == textureOpacity && image < 0 && source.cutout)
            image = source.textures[textureDiffuse];   // a cut-out's holes are its texture's alpha
        if (image >= 0) {
            const aiString file(materials.images[size_t(image)].fileName);
            material->AddProperty(&file, AI_MATKEY_TEXTURE(types[slot], 0));
        }
    }
    return material;
}

} // namespace

bool writeWithAssimp(const ExportScene& scene, const OutputMaterials& materials, const std::string& fileName,
                     const char* formatId, const OutputOpener& open, std::string& reason)
{
    aiScene out;
    out.mRootNode = new aiNode("model");
    std::vector<aiMesh*> meshes;
    std::vector<aiNode*> nodes;
    std::vector<uint32_t> local;
    // Only the materials the primitives use go out, in order of first use: importers make
    // every material a file lists, used or not.
    std::vector<int> outputOf(materials.materials.size(), -1);
    std::vector<size_t> used;
    for (const ExportMesh& mesh : scene.meshes) {
        aiNode* node = new aiNode("mesh_" + std::to_string(mesh.modelMesh));
        node->mParent = out.mRootNode;
        node->mNumMeshes = unsigned(mesh.primitives.size());
        node->mMeshes = new unsigned[mesh.primitives.size()];
        for (size_t p = 0; p < mesh.primitives.size(); ++p) {
            node->mMeshes[p] = unsigned(meshes.size());
            const size_t material = size_t(mesh.primitives[p].material);
            if (outputOf[material] < 0) {
                outputOf[material] = int(used.size());
                used.push_back(material);
            }
            meshes.push_back(makeMesh(mesh, mesh.primitives[p], unsigned(outputOf[material]), local));
        }
        nodes.push_back(node);
    }
    out.mNumMeshes = unsigned(meshes.size());
    out.mMeshes = new aiMesh*[meshes.size()];
    std::copy(meshes.begin(), meshes.end(), out.mMeshes);
    out.mRootNode->mNumChildren = unsigned(nodes.size());
    out.mRootNode->mChildren = new aiNode*[nodes.size()];
    std::copy(nodes.begin(), nodes.end(), out.mRootNode->mChildren);
    out.mNumMaterials = unsigned(used.size());
    out.mMaterials = new aiMaterial*[used.size()];
    for (size_t i = 0; i < used.size(); ++i)
        out.mMaterials[i] = makeMaterial(materials.materials[used[i]], materials);

    Assimp::Exporter exporter;
    const aiExportDataBlob* blob = exporter.ExportToBlob(&out, formatId);
    if (!blob) {
        reason = std::string("cannot write ") + formatId + ": " + exporter.GetErrorString();
        return false;
    }
    // Companion blobs (none for these formats) would follow in blob->next.
    return writeWholeFile(open, fileName, blob->data, blob->size, reason);
}

bool writeDae(const ExportScene& scene, const OutputMaterials& materials, const std::string& fileName,
              const OutputOpener& open, std::string& reason)
{
    return writeWithAssimp(scene, materials, fileName, "collada", open, reason);
}
