// COLLADA through assimp's exporter, from one aiScene: a node per export mesh holding
// one assimp mesh per primitive (an assimp mesh has one material), each with only the vertices
// its triangles use. The exporter writes into memory (its blob export), and the bytes go
// through the sink like every other writer's.
#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "loaders/loaders.h"
#include "model/pose.h"
#include "tools/convert/orientation.h"
#include "tools/convert/writers.h"

namespace {

// Transposes on the way in: m holds its columns one after another, while assimp's constructor
// takes rows. The translation in m[12], m[13] and m[14] thus ends up in the last column, where
// assimp expects it.
aiMatrix4x4 rowMajor(const float m[16])
{
    return aiMatrix4x4(m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13], m[2], m[6], m[10], m[14], m[3], m[7], m[11],
                       m[15]);
}

// What the skin needs beside the meshes: a node name per bone (unique, as assimp finds a
// bone's node by name) and each bone's inverse bind matrix in the output's space.
struct Skeleton {
    // Both lists are indexed by bone number and have the same order, so a track's or weight's bone
    // number finds its name and its matrix directly.
    std::vector<std::string> names;
    std::vector<aiMatrix4x4> offsets;
    uint32_t boneCount() const { return uint32_t(names.size()); }
};

// Takes the used names by value, since it adds each bone's name as it goes and the caller's set
// should stay as it was. A clash gets a number from 2 up: three bones called "arm" become "arm",
// "arm.2" and "arm.3", and nameless ones become "bone", "bone.2" and so on.
Skeleton makeSkeleton(const ExportScene& scene, std::set<std::string> taken)
{
    Skeleton skeleton;
    // Bone numbers are held in 16 bits where weights are grouped, so bones past this count are
    // left out. Weights and tracks are then checked against boneCount(), not against the scene's
    // own count.
    const size_t count = std::min<size_t>(scene.bones.size(), 65535);
    std::vector<Bone> bones(scene.bones.begin(), scene.bones.begin() + count);
    for (size_t b = 0; b < count; ++b) {
        std::string name = bones[b].name.empty() ? "bone" : bones[b].name;
        for (int n = 2; taken.count(name); ++n)
            name = (bones[b].name.empty() ? "bone" : bones[b].name) + "." + std::to_string(n);
        taken.insert(name);
        skeleton.names.push_back(name);
    }
    std::vector<Mat4> inverseBind;
    // The matrices are computed from the shortened copy of the bones, so that they match the names
    // one for one.
    inverseBindMatrices(bones, inverseBind);
    for (const Mat4& m : inverseBind) {
        float out[16];
        outputBoneMatrix(m.m, out);
        skeleton.offsets.push_back(rowMajor(out));
    }
    return skeleton;
}

// The bone nodes under `root`, each under its parent; built without recursion, since a file's
// chain of bones may be as long as it likes. Returns the roots.
std::vector<aiNode*> boneNodes(const ExportScene& scene, const Skeleton& skeleton, aiNode* root)
{
    // The count comes from the skeleton, which may be shorter than scene.bones.
    const size_t count = skeleton.names.size();
    std::vector<aiNode*> nodes(count);
    std::vector<std::vector<aiNode*>> children(count);
    std::vector<aiNode*> roots;
    for (size_t b = 0; b < count; ++b) {
        aiNode* node = new aiNode(skeleton.names[b]);
        const Bone& bone = scene.bones[b];
        double q[4];
        outputBoneRotation(bone.restRotation, q);
        // The quaternion is in x, y, z, w order here, unlike assimp's own, which starts with w.
        const float rotation[4] = {float(q[0]), float(q[1]), float(q[2]), float(q[3])};
        const Mat4 local = composeMatrix(outputBoneTranslation(bone.restPosition), rotation, {1, 1, 1});
        node->mTransformation = rowMajor(local.m);
        nodes[b] = node;
        const int32_t parent = bone.parent;
        // A parent counts only when it comes earlier in the list, so its node already exists. This
        // also rules out a bone that is its own parent and any cycle: with parents {-1, 0, 3, 1},
        // bone 2 names a later bone and becomes a root.
        if (parent >= 0 && size_t(parent) < b) {
            node->mParent = nodes[size_t(parent)];
            children[size_t(parent)].push_back(node);
        } else {
            // The parent link is set here, but the caller has to put the returned roots into
            // root's child array; until then nothing owns them.
            node->mParent = root;
            roots.push_back(node);
        }
    }
    // The child arrays are made in a second pass because assimp wants plain arrays of exact size,
    // and the counts are known only once every bone has been placed. Each aiNode deletes its
    // children, so freeing the scene's root frees these too.
    for (size_t b = 0; b < count; ++b)
        if (!children[b].empty()) {
            nodes[b]->mNumChildren = unsigned(children[b].size());
            nodes[b]->mChildren = new aiNode*[children[b].size()];
            std::copy(children[b].begin(), children[b].end(), nodes[b]->mChildren);
        }
    return roots;
}

// The bones that weigh on the primitive's vertices, with the vertices' normalised weights.
void addBones(const ExportMesh& mesh, const std::vector<uint32_t>& used, const Skeleton& skeleton, aiMesh& out)
{
    // Assimp lists vertices per bone while the mesh lists bones per vertex, so the weights are
    // turned round here. Only bones with a weight get an entry, and the map keeps them in bone
    // order, which makes the output repeatable.
    std::map<uint16_t, std::vector<aiVertexWeight>> perBone;
    for (size_t i = 0; i < used.size(); ++i) {
        const VertexWeights* weights = exportWeights(mesh, used[i]);
        uint16_t bones[4];
        float values[4];
        const int count = weights ? normalisedInfluences(*weights, skeleton.boneCount(), bones, values) : 0;
        // The vertex id is i, the place in `used`, since that is the vertex's number in the assimp
        // mesh; used[i] is its number in the export mesh.
        for (int k = 0; k < count; ++k)
            perBone[bones[k]].push_back(aiVertexWeight(unsigned(i), values[k]));
    }
    // Without any influence the mesh keeps its zero bone count and goes out as a plain, unskinned
    // one.
    if (perBone.empty())
        return;
    out.mNumBones = unsigned(perBone.size());
    out.mBones = new aiBone*[perBone.size()];
    unsigned at = 0;
    for (const auto& [bone, weights] : perBone) {
        aiBone* b = new aiBone();
        b->mName = aiString(skeleton.names[bone]);
        b->mOffsetMatrix = skeleton.offsets[bone];
        b->mNumWeights = unsigned(weights.size());
        b->mWeights = new aiVertexWeight[weights.size()];
        std::copy(weights.begin(), weights.end(), b->mWeights);
        out.mBones[at++] = b;
    }
}

// One animation per motion that keys a bone. Key times are seconds from the motion's first
// frame at one tick a second: COLLADA's exporter writes the times as they are, and COLLADA's
// times are seconds.
std::vector<aiAnimation*> makeAnimations(const ExportScene& scene, const Skeleton& skeleton)
{
    std::vector<aiAnimation*> animations;
    for (size_t index = 0; index < scene.motions.size(); ++index) {
        const Motion& motion = scene.motions[index];
        double fps = 30;
        float start = 0, end = 0;
        motionTiming(motion, fps, start, end);
        std::vector<aiNodeAnim*> channels;
        for (const BoneTrack& track : motion.tracks) {
            // Drops tracks for no bone and those for bones beyond the skeleton's limit, which have
            // no node to move.
            if (track.bone < 0 || uint32_t(track.bone) >= skeleton.boneCount())
                continue;
            std::vector<BoneKey> keys;
            // Keeps keys whose frames are finite and strictly rising, so key times never repeat or
            // run back. Frames 0, 5, 5, 3, 8 leave 0, 5, 8: the first of two equal frames wins.
            for (const BoneKey& key : track.keys)
                if (std::isfinite(key.frame) && (keys.empty() || key.frame > keys.back().frame))
                    keys.push_back(key);
            if (keys.empty())
                continue;
            aiNodeAnim* channel = new aiNodeAnim();
            channel->mNodeName = aiString(skeleton.names[size_t(track.bone)]);
            // Each kept key gives one position, one rotation and one scale at the same time, so
            // the three arrays share a length.
            channel->mNumPositionKeys = channel->mNumRotationKeys = channel->mNumScalingKeys = unsigned(keys.size());
            channel->mPositionKeys = new aiVectorKey[keys.size()];
            channel->mRotationKeys = new aiQuatKey[keys.size()];
            channel->mScalingKeys = new aiVectorKey[keys.size()];
            for (size_t k = 0; k < keys.size(); ++k) {
                // With a start of 10 and 30 frames a second, frame 40 falls at (40 - 10) / 30 = 1
                // second.
                const double time = (double(keys[k].frame) - start) / fps;
                const Vec3 t = outputBoneTranslation(keys[k].translation);
                double q[4];
                outputBoneRotation(keys[k].rotation, q);
                const Vec3 s = keys[k].scale;
                channel->mPositionKeys[k] = aiVectorKey(time, aiVector3D(t.x, t.y, t.z));
                // aiQuaternion takes w first, hence q[3] ahead of the other three.
                channel->mRotationKeys[k] = aiQuatKey(time, aiQuaternion(float(q[3]), float(q[0]), float(q[1]), float(q[2])));
                // Scale is passed on without a change of space. A component that is not finite
                // becomes 1, which leaves that axis as it was, and the other two keep their
                // values.
                channel->mScalingKeys[k] =
                    aiVectorKey(time, aiVector3D(std::isfinite(s.x) ? s.x : 1, std::isfinite(s.y) ? s.y : 1,
                                                 std::isfinite(s.z) ? s.z : 1));
            }
            channels.push_back(channel);
        }
        // A motion that moves none of the skeleton's bones is left out altogether.
        if (channels.empty())
            continue;
        aiAnimation* animation = new aiAnimation();
        // Nameless motions are numbered by their place in the scene, counting skipped ones: the
        // third is "motion 3" even when the second was dropped.
        animation->mName = aiString(motion.name.empty() ? "motion " + std::to_string(index + 1) : motion.name);
        animation->mTicksPerSecond = 1.0;
        // An end before the start gives a duration of 0, not a negative one. From frame 10 to 70
        // at 30 frames a second it is 2 seconds.
        animation->mDuration = std::max(double(end) - start, 0.0) / fps;
        animation->mNumChannels = unsigned(channels.size());
        animation->mChannels = new aiNodeAnim*[channels.size()];
        std::copy(channels.begin(), channels.end(), animation->mChannels);
        animations.push_back(animation);
    }
    return animations;
}

// Builds one assimp mesh in two passes over the indices: the first numbers the vertices in order
// of first use, the second writes the triangles with the new numbers. Indices 7, 9, 4 and 4, 9, 2
// give used = {7, 9, 4, 2} and the triangles 0, 1, 2 and 2, 1, 3, before outputCorner reorders the
// corners. `local` is scratch the caller lends so that its memory is reused from one primitive to
// the next; it is reset on entry.
aiMesh* makeMesh(const ExportMesh& mesh, const ExportPrimitive& primitive, unsigned material, std::vector<uint32_t>& local,
                 const Skeleton* skeleton)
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
    // Held by a unique_ptr until the end, so an exception on the way frees the mesh and the arrays
    // already hung on it.
    std::unique_ptr<aiMesh> out(new aiMesh());
    out->mName = aiString("mesh_" + std::to_string(mesh.modelMesh));
    out->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    out->mMaterialIndex = material;
    out->mNumVertices = unsigned(used.size());
    out->mVertices = new aiVector3D[used.size()];
    out->mNormals = new aiVector3D[used.size()];
    out->mTextureCoords[0] = new aiVector3D[used.size()];
    // Tells the exporter that only u and v count; the third component is a filler 0.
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
    // Whole triangles only: one or two indices left over at the end make no face.
    out->mNumFaces = primitive.indexCount / 3;
    out->mFaces = new aiFace[out->mNumFaces];
    for (uint32_t f = 0; f < out->mNumFaces; ++f) {
        aiFace& face = out->mFaces[f];
        face.mNumIndices = 3;
        face.mIndices = new unsigned[3];
        // outputCorner chooses which input corner fills each output corner. The first pass
        // numbered every index of the primitive, so no ~0 can be found here.
        for (unsigned c = 0; c < 3; ++c)
            face.mIndices[c] = local[exportIndex(mesh, primitive.firstIndex + 3 * f + outputCorner[c])];
    }
    // Weights are written only when there is a skeleton to name the bones; otherwise the mesh goes
    // out in its rest shape.
    if (skeleton && mesh.weights)
        addBones(mesh, used, *skeleton, *out);
    return out.release();
}

// The caller owns the result. AddProperty copies the values it is given, so passing the addresses
// of locals is fine.
aiMaterial* makeMaterial(const OutputMaterial& source, const OutputMaterials& materials)
{
    aiMaterial* material = new aiMaterial();
    const aiString name(source.name);
    material->AddProperty(&name, AI_MATKEY_NAME);
    const bool textured = source.textures[textureDiffuse] >= 0;
    // A textured material gets white, because viewers multiply the texture by this colour and the
    // source's own would tint it. The source's colour is used only when there is one and no
    // diffuse texture; with neither it is white as well.
    const aiColor3D diffuse = source.hasColors && !textured ? aiColor3D(source.diffuse[0], source.diffuse[1], source.diffuse[2])
                                                            : aiColor3D(1, 1, 1);
    material->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    // Without source colours these three are left unset, so that readers use their own defaults
    // instead of values nobody chose.
    if (source.hasColors) {
        const aiColor3D specular(source.specular[0], source.specular[1], source.specular[2]);
        const aiColor3D ambient(source.ambient[0], source.ambient[1], source.ambient[2]);
        const aiColor3D emissive(source.emissive[0], source.emissive[1], source.emissive[2]);
        material->AddProperty(&specular, 1, AI_MATKEY_COLOR_SPECULAR);
        material->AddProperty(&ambient, 1, AI_MATKEY_COLOR_AMBIENT);
        material->AddProperty(&emissive, 1, AI_MATKEY_COLOR_EMISSIVE);
    }
    material->AddProperty(&source.opacity, 1, AI_MATKEY_OPACITY);
    // Scaled up to an exponent: 0.5 becomes 64.
    const float shininess = source.shininess * 128.0f;
    material->AddProperty(&shininess, 1, AI_MATKEY_SHININESS);
    const int twoSided = source.twoSided;
    material->AddProperty(&twoSided, 1, AI_MATKEY_TWOSIDED);
    // Ordered as the texture slots are numbered, since the loop below uses the slot as the index.
    // A change to the slots' order needs the same change here.
    static const aiTextureType types[textureSlotCount] = {aiTextureType_DIFFUSE, aiTextureType_SPECULAR,
                                                          aiTextureType_NORMALS, aiTextureType_OPACITY};
    for (uint32_t slot = 0; slot < textureSlotCount; ++slot) {
        // A negative number means the slot has no image.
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

// Builds the whole aiScene first and exports it once. Everything allocated with new ends up
// hanging on `out`, whose destructor frees it, which is why nothing is deleted here. The arrays
// are filled from vectors at the end, when their sizes are known. Returns false with a reason when
// the export or the write fails.
bool writeWithAssimp(const ExportScene& scene, const OutputMaterials& materials, const std::string& fileName,
                     const char* formatId, const OutputOpener& open, std::string& reason, bool withSkeleton)
{
    aiScene out;
    out.mRootNode = new aiNode("model");
    std::vector<aiMesh*> meshes;
    std::vector<aiNode*> nodes;
    std::vector<uint32_t> local;
    // The names of the root and the mesh nodes are reserved before any bone is named. Assimp finds
    // bones and animated nodes by name, so a bone called "mesh_0" would otherwise be mixed up with
    // that mesh's node.
    std::set<std::string> taken{"model"};
    for (const ExportMesh& mesh : scene.meshes)
        taken.insert("mesh_" + std::to_string(mesh.modelMesh));
    std::unique_ptr<Skeleton> skeleton;
    if (withSkeleton && !scene.bones.empty())
        skeleton = std::make_unique<Skeleton>(makeSkeleton(scene, taken));
    // Only the materials the primitives use go out, in order of first use: importers make
    // every material a file lists, used or not.
    std::vector<int> outputOf(materials.materials.size(), -1);
    // used[n] is the source material of output material n, and outputOf is the way back, with -1
    // for one not yet met. Primitives with materials 5, 2, 5 give used = {5, 2} and the indices 0,
    // 1, 0.
    std::vector<size_t> used;
    for (const ExportMesh& mesh : scene.meshes) {
        aiNode* node = new aiNode("mesh_" + std::to_string(mesh.modelMesh));
        node->mParent = out.mRootNode;
        node->mNumMeshes = unsigned(mesh.primitives.size());
        node->mMeshes = new unsigned[mesh.primitives.size()];
        for (size_t p = 0; p < mesh.primitives.size(); ++p) {
            // Taken before the push below, when the size is the index the new mesh is about to
            // get.
            node->mMeshes[p] = unsigned(meshes.size());
            const size_t material = size_t(mesh.primitives[p].material);
            if (outputOf[material] < 0) {
                outputOf[material] = int(used.size());
                used.push_back(material);
            }
            meshes.push_back(makeMesh(mesh, mesh.primitives[p], unsigned(outputOf[material]), local, skeleton.get()));
        }
        nodes.push_back(node);
    }
    // Bone roots go beside the mesh nodes under the model's root, so both kinds are gathered in
    // `nodes` before its child array is made.
    if (skeleton) {
        for (aiNode* root : boneNodes(scene, *skeleton, out.mRootNode))
            nodes.push_back(root);
        const std::vector<aiAnimation*> animations = makeAnimations(scene, *skeleton);
        if (!animations.empty()) {
            out.mNumAnimations = unsigned(animations.size());
            out.mAnimations = new aiAnimation*[animations.size()];
            std::copy(animations.begin(), animations.end(), out.mAnimations);
        }
    }
    out.mNumMeshes = unsigned(meshes.size());
    out.mMeshes = new aiMesh*[meshes.size()];
    std::copy(meshes.begin(), meshes.end(), out.mMeshes);
    out.mRootNode->mNumChildren = unsigned(nodes.size());
    out.mRootNode->mChildren = new aiNode*[nodes.size()];
    std::copy(nodes.begin(), nodes.end(), out.mRootNode->mChildren);
    // Written in the order of `used`, because the meshes already hold these positions as their
    // material indices.
    out.mNumMaterials = unsigned(used.size());
    out.mMaterials = new aiMaterial*[used.size()];
    for (size_t i = 0; i < used.size(); ++i)
        out.mMaterials[i] = makeMaterial(materials.materials[used[i]], materials);

    // The blob belongs to the exporter and goes with it, so the bytes must be written before this
    // function returns.
    Assimp::Exporter exporter;
    const aiExportDataBlob* blob = exporter.ExportToBlob(&out, formatId);
    if (!blob) {
        reason = std::string("cannot write ") + formatId + ": " + exporter.GetErrorString();
        return false;
    }
    // Companion blobs (none for these formats) would follow in blob->next.
    return writeWholeFile(open, fileName, blob->data, blob->size, reason);
}

// "collada" is assimp's id for the format; bones and motions are included whenever the scene has
// bones.
bool writeDae(const ExportScene& scene, const OutputMaterials& materials, const std::string& fileName,
              const OutputOpener& open, std::string& reason)
{
    return writeWithAssimp(scene, materials, fileName, "collada", open, reason, true);
}
