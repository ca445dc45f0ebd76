// COLLADA through assimp's exporter, from the export scene: assimp's meshes hold one material
// each, so every primitive is an aiMesh, and one node per export mesh holds its primitives (the
// parts stay together under the mesh's name). assimp writes into memory and the bytes go out
// through the sink.
#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <memory>

#include "tools/convert/orientation.h"
#include "tools/convert/writers.h"

namespace {

// Copies one primitive into an aiMesh of its own, renumbering its vertices from zero. The caller
// must have checked `primitive.material`, since a negative one would turn into a huge unsigned
// index here.
aiMesh* primitiveMesh(const ExportMesh& mesh, const ExportPrimitive& primitive, const std::string& name)
{
    // The primitive's own vertices, in order of first use, so no mesh carries unused ones.
    std::vector<int32_t> local(exportVertexCount(mesh), -1);
    // The reverse of `local`: new number to the mesh's vertex. Indices 7, 9, 7, 4 give local[7] =
    // 0, local[9] = 1, local[4] = 2 and used = {7, 9, 4}.
    std::vector<uint32_t> used;
    const uint32_t end = primitive.firstIndex + primitive.indexCount;
    for (uint32_t k = primitive.firstIndex; k < end; ++k) {
        const uint32_t v = exportIndex(mesh, k);
        if (local[v] < 0) {
            local[v] = int32_t(used.size());
            used.push_back(v);
        }
    }
    // Held by a unique_ptr until the end, so an allocation that throws halfway frees the mesh and
    // the arrays already attached to it.
    std::unique_ptr<aiMesh> out(new aiMesh());
    out->mName = aiString(name);
    out->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    out->mMaterialIndex = unsigned(primitive.material);
    out->mNumVertices = unsigned(used.size());
    out->mVertices = new aiVector3D[used.size()];
    out->mNormals = new aiVector3D[used.size()];
    out->mTextureCoords[0] = new aiVector3D[used.size()];
    // Texture coordinates are stored as 3D vectors; this tells assimp that the third component, 0
    // below, carries nothing.
    out->mNumUVComponents[0] = 2;
    for (size_t i = 0; i < used.size(); ++i) {
        const MeshVertex& v = exportVertex(mesh, used[i]);
        const Vec3 p = toOutputSpace(v);
        const Vec3 n = outputNormal(exportNormal(mesh, used[i]));
        out->mVertices[i] = aiVector3D(p.x, p.y, p.z);
        out->mNormals[i] = aiVector3D(n.x, n.y, n.z);
        // COLLADA keeps row 0 of an image at v = 1.
        out->mTextureCoords[0][i] = aiVector3D(outputTexCoord(v.u), 1.0f - outputTexCoord(v.v), 0);
    }
    // Whole triangles only: an indexCount of 7 would give 2 faces.
    out->mNumFaces = primitive.indexCount / 3;
    out->mFaces = new aiFace[out->mNumFaces];
    // `outputCorner` reorders the corners within each triangle, as the FBX writer does, so the
    // winding suits the output axes. Each `local` entry read here is set, because the first loop
    // walked the same index range.
    for (unsigned f = 0; f < out->mNumFaces; ++f) {
        aiFace& face = out->mFaces[f];
        face.mNumIndices = 3;
        face.mIndices = new unsigned[3];
        for (unsigned c = 0; c < 3; ++c)
            face.mIndices[c] = unsigned(local[exportIndex(mesh, primitive.firstIndex + 3 * f + outputCorner[c])]);
    }
    return out.release();
}

// The AI_MATKEY_ colour macros each expand to three arguments (key, type, index), so calls that
// seem to pass three arguments fill all five parameters.
void addColor(aiMaterial& material, const float (&c)[3], const char* key, unsigned type, unsigned index)
{
    const aiColor3D color(c[0], c[1], c[2]);
    material.AddProperty(&color, 1, key, type, index);
}

// The caller owns the result; writeDae hands it to the aiScene.
aiMaterial* daeMaterial(const ExportMaterial& source, size_t index, const OutputMaterials& materials)
{
    aiMaterial* material = new aiMaterial();
    const aiString name(outputMaterialName(source, index, materials));
    material->AddProperty(&name, AI_MATKEY_NAME);
    const float white[3] = {1, 1, 1};
    addColor(*material, source.hasColors ? source.diffuse : white, AI_MATKEY_COLOR_DIFFUSE);
    if (source.hasColors) {
        addColor(*material, source.specular, AI_MATKEY_COLOR_SPECULAR);
        addColor(*material, source.ambient, AI_MATKEY_COLOR_AMBIENT);
        addColor(*material, source.emissive, AI_MATKEY_COLOR_EMISSIVE);
        // A Phong exponent, 0..100 for the record's 0..1, as the FBX writer gives it.
        const float exponent = 100.0f * std::min(1.0f, std::max(0.0f, source.shininess));
        material->AddProperty(&exponent, 1, AI_MATKEY_SHININESS);
    }
    // Written whether or not the source has colours, and clamped: 1.3 goes out as 1.
    const float opacity = std::min(1.0f, std::max(0.0f, source.opacity));
    material->AddProperty(&opacity, 1, AI_MATKEY_OPACITY);
    // Indexed by slot number, so the order here must follow the texture slot constants.
    const aiTextureType types[textureSlotCount] = {aiTextureType_DIFFUSE, aiTextureType_SPECULAR,
                                                   aiTextureType_NORMALS, aiTextureType_OPACITY};
    int images[textureSlotCount];
    for (uint32_t slot = 0; slot < textureSlotCount; ++slot)
        images[slot] = slotImage(materials, index, slot);
    // A cut-out's transparency is its diffuse image's alpha (COLLADA's default A_ONE mode).
    if (source.alphaCutout && images[textureOpacity] < 0)
        images[textureOpacity] = images[textureDiffuse];
    // A negative entry means the slot has no image. The sign is tested before the cast to size_t,
    // and a slot without a usable image gets no texture property.
    for (uint32_t slot = 0; slot < textureSlotCount; ++slot)
        if (images[slot] >= 0 && size_t(images[slot]) < materials.images.size()) {
            const aiString file(materials.images[size_t(images[slot])].fileName);
            material->AddProperty(&file, AI_MATKEY_TEXTURE(types[slot], 0));
        }
    return material;
}

} // namespace

bool writeDae(const ExportScene& scene, const OutputMaterials& materials, const ByteSink& sink, std::string& reason)
{
    // The aiScene's destructor deletes its nodes, meshes and materials, so everything attached
    // below has to come from new.
    aiScene out;
    out.mRootNode = new aiNode("model");
    std::vector<aiMesh*> meshes;
    std::vector<aiNode*> nodes;
    for (const ExportMesh& mesh : scene.meshes) {
        const std::string name = "mesh_" + std::to_string(mesh.modelMesh);
        aiNode* node = new aiNode(name);
        node->mParent = out.mRootNode;
        nodes.push_back(node);
        // This node's positions in the scene-wide mesh list: a first mesh with two primitives
        // takes 0 and 1, and the next mesh starts at 2.
        std::vector<unsigned> own;
        for (size_t p = 0; p < mesh.primitives.size(); ++p) {
            // A primitive without a valid material is left out, but the others keep their numbers:
            // if the second of three is skipped, the names end in _0 and _2.
            if (mesh.primitives[p].material < 0 || size_t(mesh.primitives[p].material) >= scene.materials.size())
                continue;
            own.push_back(unsigned(meshes.size()));
            meshes.push_back(primitiveMesh(mesh, mesh.primitives[p],
                                           mesh.primitives.size() == 1 ? name : name + "_" + std::to_string(p)));
        }
        node->mNumMeshes = unsigned(own.size());
        node->mMeshes = new unsigned[own.size()];
        std::copy(own.begin(), own.end(), node->mMeshes);
    }
    out.mNumMeshes = unsigned(meshes.size());
    out.mMeshes = new aiMesh*[meshes.size()];
    std::copy(meshes.begin(), meshes.end(), out.mMeshes);
    out.mRootNode->mNumChildren = unsigned(nodes.size());
    out.mRootNode->mChildren = new aiNode*[nodes.size()];
    std::copy(nodes.begin(), nodes.end(), out.mRootNode->mChildren);
    // One entry per scene material, in the same order and including unused ones, because
    // mMaterialIndex is the scene's own material index.
    out.mNumMaterials = unsigned(scene.materials.size());
    out.mMaterials = new aiMaterial*[scene.materials.size()];
    for (size_t i = 0; i < scene.materials.size(); ++i)
        out.mMaterials[i] = daeMaterial(scene.materials[i], i, materials);

    // The exporter owns the blob, so it must stay alive until the sink has taken the bytes.
    Assimp::Exporter exporter;
    const aiExportDataBlob* blob = exporter.ExportToBlob(&out, "collada");
    if (!blob) {
        reason = std::string("cannot write COLLADA: ") + exporter.GetErrorString();
        return false;
    }
    return sink.write(blob->data, blob->size, reason);
}
