// Every other format through assimp's exporter, from one aiScene: a node per mesh, so the
// formats that keep parts apart (OBJ groups, COLLADA and FBX nodes) keep the Model's meshes.
#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "loaders/loaders.h"
#include "tools/common/output_files.h"
#include "tools/convert/checked_io.h"
#include "tools/convert/orientation.h"
#include "tools/convert/writers.h"

namespace {

aiMesh* makeMesh(const Mesh& mesh, uint32_t index)
{
    std::unique_ptr<aiMesh> out(new aiMesh());
    out->mName = aiString("mesh_" + std::to_string(index));
    out->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    out->mMaterialIndex = unsigned(mesh.materialIndex);
    out->mNumVertices = mesh.vertexCount;
    out->mVertices = new aiVector3D[mesh.vertexCount];
    out->mNormals = new aiVector3D[mesh.vertexCount];
    out->mTextureCoords[0] = new aiVector3D[mesh.vertexCount];
    out->mNumUVComponents[0] = 2;
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
        const Vec3 p = toOutputSpace(mesh.vertices[i]);
        const Vec3 n = outputNormal(mesh.normals[i]);
        out->mVertices[i] = aiVector3D(p.x, p.y, p.z);
        out->mNormals[i] = aiVector3D(n.x, n.y, n.z);
        // assimp keeps row 0 of an image at v = 1, as OBJ, COLLADA and FBX files do.
        out->mTextureCoords[0][i] =
            aiVector3D(outputTexCoord(mesh.vertices[i].u), 1.0f - outputTexCoord(mesh.vertices[i].v), 0);
    }
    out->mNumFaces = mesh.indexCount / 3;
    out->mFaces = new aiFace[out->mNumFaces];
    for (uint32_t f = 0; f < out->mNumFaces; ++f) {
        aiFace& face = out->mFaces[f];
        face.mNumIndices = 3;
        face.mIndices = new unsigned[3];
        for (unsigned c = 0; c < 3; ++c)
            face.mIndices[c] = mesh.indices[3 * f + outputCorner[c]];
    }
    return out.release();
}

aiMaterial* makeMaterial(const OutputMaterial& source, const OutputMaterials& materials)
{
    aiMaterial* material = new aiMaterial();
    // OBJ and MTL split names at white space; the name keeps every other byte.
    std::string name = source.name;
    for (char& c : name)
        if (static_cast<unsigned char>(c) <= ' ')
            c = '_';
    const aiString aiName(name);
    material->AddProperty(&aiName, AI_MATKEY_NAME);
    const aiColor3D white(1, 1, 1);
    material->AddProperty(&white, 1, AI_MATKEY_COLOR_DIFFUSE);
    if (source.image >= 0) {
        const aiString file(materials.images[size_t(source.image)].fileName);
        material->AddProperty(&file, AI_MATKEY_TEXTURE_DIFFUSE(0));
    }
    return material;
}

} // namespace

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& reason)
{
    return writeNewFile(path, bytes, reason);
}

bool writeWithAssimp(const Model& model, const OutputMaterials& materials, const std::string& path,
                     const char* formatId, std::string& reason)
{
    aiScene scene;
    scene.mRootNode = new aiNode("model");
    std::vector<aiMesh*> meshes;
    std::vector<aiNode*> nodes;
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        if (!model.meshes[m].indexCount)
            continue;
        meshes.push_back(makeMesh(model.meshes[m], m));
        aiNode* node = new aiNode(meshes.back()->mName.C_Str());
        node->mParent = scene.mRootNode;
        node->mNumMeshes = 1;
        node->mMeshes = new unsigned[1]{unsigned(meshes.size() - 1)};
        nodes.push_back(node);
    }
    scene.mNumMeshes = unsigned(meshes.size());
    scene.mMeshes = new aiMesh*[meshes.size()];
    std::copy(meshes.begin(), meshes.end(), scene.mMeshes);
    scene.mRootNode->mNumChildren = unsigned(nodes.size());
    scene.mRootNode->mChildren = new aiNode*[nodes.size()];
    std::copy(nodes.begin(), nodes.end(), scene.mRootNode->mChildren);
    scene.mNumMaterials = unsigned(materials.materials.size());
    scene.mMaterials = new aiMaterial*[materials.materials.size()];
    for (size_t i = 0; i < materials.materials.size(); ++i)
        scene.mMaterials[i] = makeMaterial(materials.materials[i], materials);

    Assimp::Exporter exporter;
    CheckedIOSystem* files = new CheckedIOSystem;   // the exporter owns it
    exporter.SetIOHandler(files);
    if (exporter.Export(&scene, formatId, path) != aiReturn_SUCCESS) {
        if (files->allWritten(reason))
            reason = std::string("cannot write ") + formatId + ": " + exporter.GetErrorString();
        return false;
    }
    return files->allWritten(reason);
}
