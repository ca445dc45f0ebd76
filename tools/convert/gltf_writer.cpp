// glTF 2.0. tinygltf builds the JSON (no buffer data in it); the buffer is streamed into the
// sink straight from the scene behind it, mesh by mesh, so a large model is never held twice:
// a .glb is a 12-byte header and two chunks, a .gltf names its .bin.
#include <tiny_gltf.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "loaders/loaders.h"
#include "model/pose.h"
#include "tools/convert/orientation.h"
#include "tools/convert/writers.h"
#include "trelvik_version.h"

namespace {

// What each buffer view holds, in buffer order.
enum class ViewKind { positions, normals, texCoords, indices, image, joints, weights, floats };
// Says which data fills one buffer view. Only the origin is kept, not the bytes, so streamBuffer
// can fetch and convert them when it reaches the view.
struct ViewSource {
    ViewKind kind;
    // For a floats view this is the position in Layout::blobs instead.
    uint32_t index;       // the mesh, or the image
    uint32_t primitive;   // for indices
};

// The plan of the whole output, made before a byte is written. sources[v] describes
// gltf.bufferViews[v], so the two lists must grow together, which addView sees to. Offsets and
// sizes settled here are a promise that streamBuffer has to keep exactly.
struct Layout {
    tinygltf::Model gltf;
    std::vector<ViewSource> sources;   // one per buffer view
    // End of the last view laid out so far; layoutScene rounds it up to the final buffer size.
    size_t byteLength = 0;
    // Small arrays made while laying out (inverse bind matrices, motion keys), written as they are.
    std::vector<std::vector<float>> blobs;
    // The skin's joints: one a bone (node b is bone b), then the joint that holds vertices no
    // bone weighs on where there are such (-1: none).
    uint32_t jointCount = 0;
    int unweightedJoint = -1;
    // Set once the skin exists. layoutMesh and layoutScene read it, so the skeleton has to be laid
    // out before the meshes and motions.
    bool skinned = false;

    // Takes over the values and keeps them in memory until streamBuffer writes them. The view
    // refers to them by position in blobs, so blobs must not be reordered or shortened afterwards.
    int addBlob(std::vector<float> values)
    {
        blobs.push_back(std::move(values));
        return addView(blobs.back().size() * 4, 0, {ViewKind::floats, uint32_t(blobs.size() - 1), 0});
    }

    // Reserves size bytes and returns the view's index. With byteLength at 10 and a size of 24,
    // the view starts at 12 and byteLength becomes 36; the two skipped bytes belong to no view and
    // are filled with zeros by streamBuffer. A target of 0 marks data that is neither vertex
    // attributes nor indices.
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
    // The accessor starts at the beginning of its view and no stride is set, so elements must be
    // tightly packed and each array needs a view of its own. Callers keep the returned index
    // rather than a reference, since the accessor vector may move as it grows.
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

// The bone influences of one vertex for JOINTS_0 and WEIGHTS_0; a vertex with none goes to
// `fallback`, the joint that never moves. False when it had none.
bool outputInfluences(const VertexWeights* source, uint32_t boneCount, int fallback, uint16_t joints[4], float weights[4])
{
    // A null source, for a vertex without weights, takes the same path as one whose influences
    // come to none.
    if (source && normalisedInfluences(*source, boneCount, joints, weights) > 0)
        return true;
    // All four slots are written, because the caller's arrays are reused from batch to batch and
    // would otherwise keep another vertex's values.
    for (int k = 0; k < 4; ++k) {
        joints[k] = 0;
        weights[k] = 0;
    }
    // The full weight goes to one joint, so the weights still add up to 1 as glTF asks.
    joints[0] = uint16_t(fallback < 0 ? 0 : fallback);
    weights[0] = 1;
    return false;
}

// Guards key scales: a NaN or infinite component becomes the fallback, so one bad number does not
// spoil the whole key.
float finiteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

// Rest poses and motion keys both come through here, so a bone's node and its animation are in the
// same space. layoutMotions narrows the doubles back to float.
std::vector<double> outputRotation(const float q[4])
{
    double r[4];
    outputBoneRotation(q, r);
    return {r[0], r[1], r[2], r[3]};
}

// Shared by rest positions and key translations for the same reason as outputRotation.
std::vector<double> outputTranslation(Vec3 t)
{
    const Vec3 o = outputBoneTranslation(t);
    return {double(o.x), double(o.y), double(o.z)};
}

// Bone nodes (node b is bone b), the skin with its inverse bind matrices in the output's space.
void layoutSkeleton(const ExportScene& scene, Layout& layout)
{
    tinygltf::Model& gltf = layout.gltf;
    // Joint numbers are written as 16-bit values. Stopping at 65535 bones uses indices 0 to 65534
    // and leaves 65535 for the extra joint of unweighted vertices. streamBuffer applies the same
    // limit and must stay in step with this one.
    const uint32_t boneCount = uint32_t(std::min<size_t>(scene.bones.size(), 65535));
    bool unweighted = false;
    for (const ExportMesh& mesh : scene.meshes) {
        if (!mesh.weights)
            continue;
        uint16_t joints[4];
        float weights[4];
        // Looks for a single vertex without influences and stops there, for the remaining meshes
        // too. Only the returned flag matters here, so the fallback of 0 and the filled arrays are
        // thrown away. Meshes without weights are passed over because they are not skinned at all.
        for (uint32_t i = 0, count = exportVertexCount(mesh); i < count && !unweighted; ++i)
            unweighted = !outputInfluences(exportWeights(mesh, i), boneCount, 0, joints, weights);
    }
    std::vector<Bone> bones(scene.bones.begin(), scene.bones.begin() + boneCount);
    // These must be the first nodes added to the model: parents, skin joints and animation targets
    // all use the bone number as the node number.
    for (uint32_t b = 0; b < boneCount; ++b) {
        tinygltf::Node node;
        node.name = bones[b].name;
        node.translation = outputTranslation(bones[b].restPosition);
        node.rotation = outputRotation(bones[b].restRotation);
        gltf.nodes.push_back(std::move(node));
    }
    tinygltf::Skin skin;
    skin.name = "skeleton";
    // A second pass, since all bone nodes exist by now and a parent numbered after its child can
    // be linked too. A negative parent makes the bone a root of the scene.
    for (uint32_t b = 0; b < boneCount; ++b) {
        const int32_t parent = bones[b].parent;
        if (parent >= 0)
            gltf.nodes[size_t(parent)].children.push_back(int(b));
        else
            gltf.scenes[0].nodes.push_back(int(b));
        skin.joints.push_back(int(b));
    }
    // Vertices no bone weighs on stay where they are: a joint of their own that never moves.
    if (unweighted) {
        // The node has no transform and hangs directly from the scene, so neither a bone nor a
        // motion moves it. With 20 bones it becomes node 20 and also entry 20 of skin.joints; the
        // vertex data needs the latter, and the two agree because the bones come first in both
        // lists.
        tinygltf::Node node;
        node.name = "unweighted";
        gltf.nodes.push_back(std::move(node));
        layout.unweightedJoint = int(gltf.nodes.size() - 1);
        gltf.scenes[0].nodes.push_back(layout.unweightedJoint);
        skin.joints.push_back(layout.unweightedJoint);
    }
    layout.jointCount = uint32_t(skin.joints.size());
    // One matrix per joint in the order of skin.joints, which is how glTF pairs them. The extra
    // joint gets the identity: with its untransformed node, that leaves its vertices where they
    // are.
    std::vector<Mat4> inverseBind;
    inverseBindMatrices(bones, inverseBind);
    if (unweighted)
        inverseBind.push_back(identityMatrix());
    // Sixteen floats a joint, converted one matrix at a time into its own stretch: joint 2 fills
    // elements 32 to 47.
    std::vector<float> matrices(inverseBind.size() * 16);
    for (size_t j = 0; j < inverseBind.size(); ++j)
        outputBoneMatrix(inverseBind[j].m, matrices.data() + 16 * j);
    const int view = layout.addBlob(std::move(matrices));
    skin.inverseBindMatrices = layout.addAccessor(view, TINYGLTF_COMPONENT_TYPE_FLOAT, inverseBind.size(), TINYGLTF_TYPE_MAT4);
    gltf.skins.push_back(std::move(skin));
    layout.skinned = true;
}

// One animation per motion that keys a bone: per track a sampler of its times (seconds from
// the motion's first frame) for translation and rotation, and scale where a key has one.
void layoutMotions(const ExportScene& scene, Layout& layout)
{
    tinygltf::Model& gltf = layout.gltf;
    for (size_t index = 0; index < scene.motions.size(); ++index) {
        // Motions without a usable track produce no animation, so an animation's index can differ
        // from the motion's; the fallback name counts motions, and the third one unnamed is
        // "motion 3".
        const Motion& motion = scene.motions[index];
        double fps = 30;
        float start = 0, end = 0;
        motionTiming(motion, fps, start, end);
        tinygltf::Animation animation;
        animation.name = motion.name.empty() ? "motion " + std::to_string(index + 1) : motion.name;
        for (const BoneTrack& track : motion.tracks) {
            // The bone number becomes the channel's target node, so it has to be one that
            // layoutSkeleton made; tracks for other bones are dropped.
            if (track.bone < 0 || size_t(track.bone) >= scene.bones.size() || track.bone >= 65535)
                continue;
            std::vector<float> times, translations, rotations, scales;
            bool scaled = false;
            for (const BoneKey& key : track.keys) {
                // With a start frame of 10 and 30 frames a second, a key on frame 25 lands at 0.5
                // seconds. The rise is tested after narrowing to float, as two distinct doubles
                // can round to the same stored time.
                const double time = (double(key.frame) - start) / fps;
                // Times must rise: a key on the frame of the one before, or not finite, is left out.
                if (!std::isfinite(time) || (!times.empty() && !(float(time) > times.back())))
                    continue;
                // From here on the key is accepted, and each array gains its values together.
                // Skipping a key after this point would leave the samplers with more times than
                // outputs.
                times.push_back(float(time));
                for (double v : outputTranslation(key.translation))
                    translations.push_back(float(v));
                for (double v : outputRotation(key.rotation))
                    rotations.push_back(float(v));
                const Vec3 scale{finiteOr(key.scale.x, 1), finiteOr(key.scale.y, 1), finiteOr(key.scale.z, 1)};
                // Scales are gathered for each accepted key but become a channel only if one of
                // them differs from 1; otherwise the node's default scale serves.
                scaled = scaled || scale.x != 1 || scale.y != 1 || scale.z != 1;
                scales.insert(scales.end(), {scale.x, scale.y, scale.z});
            }
            if (times.empty())
                continue;
            // Count and end times are taken before the vector is moved into the layout. Since
            // times rise strictly, the first and last are the minimum and maximum.
            const size_t count = times.size();
            const double first = times.front(), last = times.back();
            const int input = layout.addAccessor(layout.addBlob(std::move(times)), TINYGLTF_COMPONENT_TYPE_FLOAT, count,
                                                 TINYGLTF_TYPE_SCALAR);
            // glTF requires minimum and maximum on the accessor that holds a sampler's times.
            gltf.accessors[size_t(input)].minValues = {first};
            gltf.accessors[size_t(input)].maxValues = {last};
            // Adds one output array with its sampler and channel. All channels of the track share
            // the one input accessor, so values must hold exactly count elements of the given
            // type.
            auto channel = [&](std::vector<float> values, int type, const char* path) {
                const int output = layout.addAccessor(layout.addBlob(std::move(values)), TINYGLTF_COMPONENT_TYPE_FLOAT,
                                                      count, type);
                tinygltf::AnimationSampler sampler;
                sampler.input = input;
                sampler.output = output;
                // Between keys, glTF readers blend translation and scale linearly and rotation
                // along the shortest arc.
                sampler.interpolation = "LINEAR";
                animation.samplers.push_back(std::move(sampler));
                tinygltf::AnimationChannel target;
                target.sampler = int(animation.samplers.size() - 1);
                target.target_node = track.bone;
                target.target_path = path;
                animation.channels.push_back(std::move(target));
            };
            // A channel replaces the node's own value while it plays rather than adding to it, so
            // the keys have to be complete local transforms.
            channel(std::move(translations), TINYGLTF_TYPE_VEC3, "translation");
            channel(std::move(rotations), TINYGLTF_TYPE_VEC4, "rotation");
            if (scaled)
                channel(std::move(scales), TINYGLTF_TYPE_VEC3, "scale");
        }
        if (!animation.channels.empty())
            gltf.animations.push_back(std::move(animation));
    }
}

// 16-bit indices while every vertex fits them; vertices split at smoothing seams may not.
bool wideIndices(const ExportMesh& mesh) { return exportVertexCount(mesh) > 65536; }

// Reserves a mesh's views and adds its accessors, primitives and node. Vertex data is measured
// here but converted later by streamBuffer, so the element sizes in both places must agree: 12
// bytes for a position or normal, 8 for a texture coordinate pair.
void layoutMesh(const ExportMesh& mesh, uint32_t index, Layout& layout)
{
    const size_t count = exportVertexCount(mesh);
    tinygltf::Model& gltf = layout.gltf;
    const int positionView = layout.addView(count * 12, TINYGLTF_TARGET_ARRAY_BUFFER, {ViewKind::positions, index, 0});
    const int normalView = layout.addView(count * 12, TINYGLTF_TARGET_ARRAY_BUFFER, {ViewKind::normals, index, 0});
    const int uvView = layout.addView(count * 8, TINYGLTF_TARGET_ARRAY_BUFFER, {ViewKind::texCoords, index, 0});

    // glTF requires bounds on POSITION. They are taken after toOutputSpace, the same conversion
    // streamBuffer uses, so they match the stored floats exactly; for x values -1, 0.5 and 2 they
    // are -1 and 2.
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

    // Stay at -1 for a mesh that is not skinned, which then gets neither joint attributes nor a
    // skin on its node.
    int jointsAccessor = -1, weightsAccessor = -1;
    if (layout.skinned && mesh.weights) {
        // Four 16-bit joint numbers make 8 bytes a vertex, four float weights 16.
        const int jointsView = layout.addView(count * 8, TINYGLTF_TARGET_ARRAY_BUFFER, {ViewKind::joints, index, 0});
        const int weightsView = layout.addView(count * 16, TINYGLTF_TARGET_ARRAY_BUFFER, {ViewKind::weights, index, 0});
        jointsAccessor = layout.addAccessor(jointsView, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, count, TINYGLTF_TYPE_VEC4);
        weightsAccessor = layout.addAccessor(weightsView, TINYGLTF_COMPONENT_TYPE_FLOAT, count, TINYGLTF_TYPE_VEC4);
    }

    // One primitive per material, all on the mesh's vertices.
    tinygltf::Mesh out;
    out.name = "mesh " + std::to_string(mesh.modelMesh);
    const bool wide = wideIndices(mesh);
    for (uint32_t p = 0; p < mesh.primitives.size(); ++p) {
        const ExportPrimitive& source = mesh.primitives[p];
        // Each primitive has its own index view: 300 indices take 600 bytes narrow or 1200 wide.
        // The primitive number p lets streamBuffer find the index range again.
        const int view = layout.addView(size_t(source.indexCount) * (wide ? 4 : 2), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER,
                                        {ViewKind::indices, index, p});
        tinygltf::Primitive primitive;
        primitive.attributes["POSITION"] = positionAccessor;
        primitive.attributes["NORMAL"] = normalAccessor;
        primitive.attributes["TEXCOORD_0"] = uvAccessor;
        if (jointsAccessor >= 0) {
            primitive.attributes["JOINTS_0"] = jointsAccessor;
            primitive.attributes["WEIGHTS_0"] = weightsAccessor;
        }
        primitive.indices = layout.addAccessor(
            view, wide ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT : TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, source.indexCount,
            TINYGLTF_TYPE_SCALAR);
        // Passed on unchanged, so it must be a position in OutputMaterials::materials, whose order
        // layoutMaterials keeps.
        primitive.material = source.material;
        primitive.mode = TINYGLTF_MODE_TRIANGLES;
        out.primitives.push_back(std::move(primitive));
    }
    gltf.meshes.push_back(std::move(out));
    // Mesh nodes come after the bone nodes and so do not disturb their numbering.
    tinygltf::Node node;
    node.name = gltf.meshes.back().name;
    node.mesh = int(gltf.meshes.size() - 1);
    if (jointsAccessor >= 0)
        node.skin = 0;
    gltf.nodes.push_back(std::move(node));
    gltf.scenes[0].nodes.push_back(int(gltf.nodes.size() - 1));
}

// Brings each component into 0 to 1, with 0 for one that is not finite: 1.5, NaN and 0.25 give 1,
// 0 and 0.25. Alpha is passed through as it is, so the caller clamps it.
std::vector<double> colour(const float rgb[3], double alpha)
{
    auto unit = [](float v) { return std::isfinite(v) ? std::clamp(double(v), 0.0, 1.0) : 0.0; };
    return {unit(rgb[0]), unit(rgb[1]), unit(rgb[2]), alpha};
}

// Makes one texture per image in the same order, so an image's position is also its texture index,
// and the numbers in a material's texture slots can be used directly. Negative slots are empty.
void layoutMaterials(const OutputMaterials& materials, bool binary, Layout& layout)
{
    tinygltf::Model& gltf = layout.gltf;
    for (uint32_t i = 0; i < materials.images.size(); ++i) {
        const OutputImage& source = materials.images[i];
        tinygltf::Image image;
        image.name = source.fileName;
        if (binary) {
            // The size declared here fixes the offsets of all later views, so copyImage has to
            // deliver exactly that many bytes.
            image.bufferView = layout.addView(size_t(source.size), 0, {ViewKind::image, i, 0});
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
        // Shininess is expressed through roughness alone, on a non-metal: 0.75 becomes a roughness
        // of 0.25, and values outside 0 to 1 are clamped first.
        pbr.metallicFactor = 0.0;
        pbr.roughnessFactor = 1.0 - std::clamp(double(source.shininess), 0.0, 1.0);
        const float white[3] = {1, 1, 1};
        // A texture is drawn modulated by white, as the viewer draws it.
        const bool textured = source.textures[textureDiffuse] >= 0;
        // The diffuse colour counts only when the material has colours and no diffuse texture.
        // Opacity goes into alpha in either case.
        pbr.baseColorFactor = colour(source.hasColors && !textured ? source.diffuse : white, std::clamp(double(source.opacity), 0.0, 1.0));
        if (textured)
            pbr.baseColorTexture.index = source.textures[textureDiffuse];
        if (source.textures[textureNormal] >= 0)
            material.normalTexture.index = source.textures[textureNormal];
        // Written when some component is above zero; otherwise glTF's default of black stands.
        // colour returns four values, of which emissiveFactor takes the first three.
        if (source.hasColors && (source.emissive[0] > 0 || source.emissive[1] > 0 || source.emissive[2] > 0)) {
            const std::vector<double> e = colour(source.emissive, 1);
            material.emissiveFactor.assign(e.begin(), e.begin() + 3);
        }
        // Core glTF has no specular colour, so an extension carries it. A material with a specular
        // texture but no colours uses white, which leaves the texture unchanged.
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
        // Blending wins over the cut-out: a material with opacity 0.5 that is also a cut-out
        // becomes BLEND. With neither, the mode stays at glTF's default, opaque.
        if (source.opacity < 1)
            material.alphaMode = "BLEND";
        else if (source.cutout)
            material.alphaMode = "MASK";
        gltf.materials.push_back(std::move(material));
    }
    // glTF demands that each extension used anywhere is listed once at the top, hence the flag
    // gathered over all materials.
    if (specular)
        gltf.extensionsUsed.push_back("KHR_materials_specular");
}

// Builds the plan in a fixed order: the skeleton must precede the meshes, which ask whether there
// is a skin, and the motions, which target its nodes. The order also decides where each view lies
// in the buffer.
Layout layoutScene(const ExportScene& scene, const OutputMaterials& materials, bool binary)
{
    Layout layout;
    tinygltf::Model& gltf = layout.gltf;
    gltf.asset.version = "2.0";
    gltf.asset.generator = "trelvik-convert " TRELVIK_VERSION;
    // The scene has to exist first, because the skeleton and the meshes append their root nodes to
    // scenes[0].
    gltf.scenes.resize(1);
    gltf.defaultScene = 0;
    layoutMaterials(materials, binary, layout);
    if (!scene.bones.empty())
        layoutSkeleton(scene, layout);
    for (uint32_t m = 0; m < scene.meshes.size(); ++m)
        layoutMesh(scene.meshes[m], m, layout);
    if (layout.skinned)
        layoutMotions(scene, layout);
    // Rounds the end up so that the buffer can stand as a .glb chunk, whose length must be a
    // multiple of 4. streamBuffer writes the padding.
    layout.byteLength = (layout.byteLength + 3) & ~size_t(3);
    return layout;
}

// The buffer's bytes, view by view, into the sink.
bool streamBuffer(const ExportScene& scene, const OutputMaterials& materials, const Layout& layout, OutputSink& sink,
                  std::string& reason)
{
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    constexpr uint32_t batch = 4096;   // vertices converted at a time
    // Bytes of the buffer accounted for so far; comparing it with the next view's offset gives the
    // padding due.
    size_t at = 0;
    for (size_t v = 0; v < layout.sources.size(); ++v) {
        const tinygltf::BufferView& view = layout.gltf.bufferViews[v];
        // addView aligns to 4, so the gap is at most 3 bytes and the small array of zeros covers
        // it.
        if (!sink.write(zeros, view.byteOffset - at, reason))
            return false;
        // Moved on before the view is written, trusting each branch below to write exactly
        // view.byteLength bytes. One that wrote more or fewer would shift everything after it.
        at = view.byteOffset + view.byteLength;
        const ViewSource source = layout.sources[v];
        if (source.kind == ViewKind::image) {
            if (!copyImage(materials.images[source.index], sink, reason))
                return false;
            continue;
        }
        if (source.kind == ViewKind::floats) {
            const std::vector<float>& values = layout.blobs[source.index];
            if (!sink.write(values.data(), values.size() * 4, reason))
                return false;
            continue;
        }
        const ExportMesh& mesh = scene.meshes[source.index];
        if (source.kind == ViewKind::joints || source.kind == ViewKind::weights) {
            const uint32_t boneCount = uint32_t(std::min<size_t>(scene.bones.size(), 65535));
            // outputInfluences fills both arrays at once though a view needs one of them, so the
            // influences are worked out again for the second view.
            uint16_t joints[4 * batch];
            float weights[4 * batch];
            const uint32_t count = exportVertexCount(mesh);
            for (uint32_t i = 0; i < count; i += batch) {
                const uint32_t n = std::min<uint32_t>(batch, count - i);
                for (uint32_t j = 0; j < n; ++j)
                    outputInfluences(exportWeights(mesh, i + j), boneCount, layout.unweightedJoint, joints + 4 * j,
                                     weights + 4 * j);
                const bool ok = source.kind == ViewKind::joints ? sink.write(joints, size_t(n) * 8, reason)
                                                                : sink.write(weights, size_t(n) * 16, reason);
                if (!ok)
                    return false;
            }
            continue;
        }
        if (source.kind == ViewKind::indices) {
            const ExportPrimitive& primitive = mesh.primitives[source.primitive];
            const bool wide = wideIndices(mesh);
            uint32_t out[3 * batch];
            uint16_t narrow[3 * batch];
            // Steps by 12288 indices, a multiple of 3, so no triangle is split between batches.
            // The count itself is taken to be a multiple of 3.
            for (uint32_t k = 0; k < primitive.indexCount; k += 3 * batch) {
                const uint32_t n = std::min<uint32_t>(3 * batch, primitive.indexCount - k);
                // Each triangle's corners are taken in the order outputCorner gives, while the
                // triangles keep their own order.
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
        // Positions, normals and texture coordinates are left. The array has room for three floats
        // a vertex; texture coordinates fill two of them.
        float out[3 * batch];
        const uint32_t count = exportVertexCount(mesh);
        for (uint32_t i = 0; i < count; i += batch) {
            const uint32_t n = std::min<uint32_t>(batch, count - i);
            // Counts floats, not vertices: 100 vertices give 300 floats or 1200 bytes for
            // positions, 200 floats or 800 bytes for texture coordinates.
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
    // Fills up to the rounded length that the JSON and the .glb chunk header have already
    // announced.
    return sink.write(zeros, layout.byteLength - at, reason);
}

// The scene's JSON with the buffer as `buffer`; cut-outs name their cutoff even though 0.5 is
// glTF's default, so a reader that skips defaults still sees the intent.
nlohmann::json sceneJson(const Layout& layout, nlohmann::json buffer)
{
    // The model holds no buffers, so tinygltf's text is parsed again and the caller's description
    // is put in as buffer 0, the one all views refer to.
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

// Appends the low byte first, as .glb requires on any machine: 2 becomes 02 00 00 00.
void word(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Turns a standard exception, such as one for memory running out, into false with a reason. An
// ordinary false passes through with the reason its own step gave.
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

// The JSON and all sizes are ready before the sink is opened, since the header states the total
// length and the sink is written strictly front to back.
bool writeGlb(const ExportScene& scene, const OutputMaterials& materials, const std::string& fileName,
              const OutputOpener& open, std::string& reason)
{
    return guarded([&] {
        const Layout layout = layoutScene(scene, materials, true);
        std::string text = sceneJson(layout, {{"byteLength", layout.byteLength}}).dump();
        // Pads the JSON chunk to a multiple of 4 with spaces, which a JSON reader ignores: 101
        // bytes become 104, and the padded length is the one declared.
        text.resize((text.size() + 3) & ~size_t(3), ' ');
        // The file header, two chunk headers of 8 bytes and their contents: 1000 bytes of JSON and
        // a buffer of 5000 make 6028. The header holds this in 32 bits, so a larger total is
        // refused before any file is opened.
        const uint64_t total = 12 + 8 + text.size() + 8 + layout.byteLength;
        if (total > UINT32_MAX)
            return failLoad(reason, "the model is too large for one .glb (%llu bytes)", (unsigned long long)total);
        std::unique_ptr<OutputSink> sink = open(fileName, reason);
        if (!sink)
            return false;
        // The file header followed at once by the JSON chunk's length and type. The second chunk's
        // header is kept apart because the JSON text goes between them.
        std::vector<uint8_t> head{'g', 'l', 'T', 'F'};
        word(head, 2);
        word(head, uint32_t(total));
        word(head, uint32_t(text.size()));
        word(head, 0x4E4F534A);   // "JSON"
        std::vector<uint8_t> binHead;
        word(binHead, uint32_t(layout.byteLength));
        word(binHead, 0x004E4942);   // "BIN\0"
        // The order here is the file's layout, and the first failure stops the chain, so finish is
        // reached only when everything was written.
        return sink->write(head.data(), head.size(), reason) && sink->write(text.data(), text.size(), reason) &&
               sink->write(binHead.data(), binHead.size(), reason) &&
               streamBuffer(scene, materials, layout, *sink, reason) && sink->finish(reason);
    }, reason);
}

// Images are named by file here, not stored in the buffer. The output name is cut at its last dot,
// so "tree.v2.gltf" passes "tree.v2" to companionStem.
bool writeGltfText(const ExportScene& scene, const OutputMaterials& materials, const std::string& fileName,
                   const OutputOpener& open, std::string& reason)
{
    return guarded([&] {
        const Layout layout = layoutScene(scene, materials, false);
        // The .bin is named after the output; the file and the reference use the same safe name.
        const std::string bin = companionStem(fileName.substr(0, fileName.rfind('.'))) + ".bin";
        const std::string text = sceneJson(layout, {{"byteLength", layout.byteLength}, {"uri", bin}}).dump(2);
        // The buffer file is finished before the .gltf is opened, so a failure on the way does not
        // leave a new .gltf naming an incomplete .bin.
        std::unique_ptr<OutputSink> binary = open(bin, reason);
        if (!binary || !streamBuffer(scene, materials, layout, *binary, reason) || !binary->finish(reason))
            return false;
        return writeWholeFile(open, fileName, text.data(), text.size(), reason);
    }, reason);
}

// Succeeds only if opening, writing and finishing all do. When open returns no sink, nothing is
// written and the reason is whatever open gave.
bool writeWholeFile(const OutputOpener& open, const std::string& fileName, const void* bytes, size_t size,
                    std::string& reason)
{
    std::unique_ptr<OutputSink> sink = open(fileName, reason);
    return sink && sink->write(bytes, size, reason) && sink->finish(reason);
}
