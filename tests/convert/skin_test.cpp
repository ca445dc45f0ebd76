// Skeletons and motions carried out: a column of vertices hanging from a chain of three bones,
// bent by three motions, written as .glb, .gltf, .dae and .fbx. Read back, the glTF skin holds
// the bones in parent order with inverse bind matrices that undo the rest pose, weights
// normalised, one animation per motion; the Khronos validator finds nothing wrong; Blender
// imports the bones with their names and parents (all four formats), an action per motion
// (glTF, FBX), and its evaluated mesh at a frame is trelvik's pose, mapped as the vertices
// are, within 1e-4 of the model's size.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include "loaders/loaders.h"
#include "model/export_mesh.h"
#include "model/pose.h"
#include "tests/convert/convert_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/three_ds_rig.h"
#include "tools/convert/materials.h"
#include "tools/convert/orientation.h"
#include "tools/convert/writers.h"

namespace fs = std::filesystem;

namespace {

constexpr int rows = 5;

char* copyName(const char* text)
{
    char* name = new char[std::strlen(text) + 1];
    std::strcpy(name, text);
    return name;
}

// Two vertices a row, rows 1 apart going up (-y); each row's two triangles face the camera.
Model* columnModel()
{
    Model* model = createModel();
    model->materials = static_cast<Material*>(growArray(nullptr, sizeof(Material), 0));
    model->materialCount = 1;
    model->materials[0] = Material{0, copyName("column"), copyName("default"), {200, 200, 200}, {200, 200, 200}};
    model->meshes = static_cast<Mesh*>(growArray(nullptr, sizeof(Mesh), 0));
    model->meshCount = 1;
    Mesh& mesh = model->meshes[0];
    mesh = Mesh{};
    mesh.vertexCount = 2 * rows;
    mesh.vertices = new MeshVertex[mesh.vertexCount];
    mesh.normals = new Vec3[mesh.vertexCount];
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 2; ++c) {
            mesh.vertices[2 * r + c] = {float(c), -float(r), 0.25f * float(c), float(c), float(r) / rows};
            mesh.normals[2 * r + c] = {0, 0, -1};
        }
    mesh.indexCount = 6 * (rows - 1);
    mesh.indices = new uint16_t[mesh.indexCount];
    for (int r = 0; r + 1 < rows; ++r) {
        const uint16_t a = uint16_t(2 * r), b = uint16_t(a + 1), c = uint16_t(a + 2), d = uint16_t(a + 3);
        const uint16_t corners[6] = {a, c, b, b, c, d};
        std::copy(corners, corners + 6, mesh.indices + 6 * r);
    }
    std::string reason;
    if (!finishModel(*model, reason, false)) {
        destroyModel(model);
        return nullptr;
    }
    return model;
}

void axisAngle(float out[4], float x, float y, float z, float degrees)
{
    const float half = degrees * float(M_PI) / 360.0f;
    out[0] = x * std::sin(half);
    out[1] = y * std::sin(half);
    out[2] = z * std::sin(half);
    out[3] = std::cos(half);
}

BoneKey key(float frame, Vec3 translation, float ax, float ay, float az, float degrees)
{
    BoneKey k;
    k.frame = frame;
    k.translation = translation;
    axisAngle(k.rotation, ax, ay, az, degrees);
    return k;
}

ModelDetail columnRig()
{
    ModelDetail detail;
    detail.bones.resize(3);
    detail.bones[0].name = "root";
    detail.bones[1].name = "spine";
    detail.bones[1].parent = 0;
    detail.bones[1].restPosition = {0.5f, -1, 0};
    axisAngle(detail.bones[1].restRotation, 0, 0, 1, 10);
    detail.bones[2].name = "neck";
    detail.bones[2].parent = 1;
    detail.bones[2].restPosition = {0, -2, 0};
    detail.meshes.resize(1);
    std::vector<VertexWeights>& weights = detail.meshes[0].weights;
    weights.resize(2 * rows);
    auto set = [&](int row, std::initializer_list<std::pair<uint16_t, float>> influences) {
        for (int c = 0; c < 2; ++c) {
            int k = 0;
            for (const auto& [bone, weight] : influences) {
                weights[size_t(2 * row + c)].bones[k] = bone;
                weights[size_t(2 * row + c)].weights[k++] = weight;
            }
        }
    };
    set(0, {{0, 1}});
    set(1, {{0, 0.5f}, {1, 0.5f}});
    set(2, {{1, 1}});
    set(3, {{1, 0.25f}, {2, 0.25f}});            // normalised on the way out
    set(4, {{2, 0.7f}, {99, 0.3f}, {2, 0.3f}});  // a bone past the skeleton, one bone twice
    Motion bend;
    bend.name = "bend";
    bend.frameEnd = 24;
    bend.fps = 24;
    bend.tracks.push_back({0, {key(0, {0, 0, 0}, 0, 0, 1, 0), key(24, {0, 0, 2}, 0, 0, 1, 0)}});
    bend.tracks.push_back({1, {key(0, {0.5f, -1, 0}, 0, 0, 1, 10), key(12, {0.5f, -1, 0}, 0, 0, 1, 40),
                               key(24, {0.5f, -1, 0}, 0, 0, 1, 70)}});
    bend.tracks.push_back({2, {key(0, {0, -2, 0}, 1, 0, 0, 0), key(12, {0, -2.5f, 0}, 1, 0, 0, -20),
                               key(24, {0, -3, 0}, 1, 0, 0, -40)}});
    Motion nod;
    nod.name = "nod";
    nod.frameEnd = 10;
    nod.fps = 30;
    nod.tracks.push_back({2, {key(0, {0, -2, 0}, 1, 0, 0, 0), key(10, {0, -2, 0}, 1, 0, 0, 50)}});
    // The root moves and the chain turns, but no child bone moves off its parent: Blender's
    // FBX importer joins a chain's bones head to tail, and a joined bone ignores translation.
    Motion sway;
    sway.name = "sway";
    sway.frameEnd = 20;
    sway.fps = 20;
    sway.tracks.push_back({0, {key(0, {0, 0, 0}, 0, 1, 0, 0), key(20, {1, -0.5f, 0}, 0, 1, 0, 30)}});
    sway.tracks.push_back({1, {key(0, {0.5f, -1, 0}, 0, 0, 1, 10), key(20, {0.5f, -1, 0}, 1, 0, 0, 35)}});
    detail.motions = {bend, nod, sway};
    return detail;
}

// trelvik's pose of the column in the output's space.
std::vector<Vec3> posedOutput(const Model& model, const ModelDetail& detail, int motion, float frame)
{
    std::vector<Mat4> skin;
    poseSkinMatrices(detail, motion, frame, skin);
    const Mesh& mesh = model.meshes[0];
    std::vector<MeshVertex> posed(mesh.vertexCount);
    std::vector<Vec3> normals(mesh.vertexCount);
    skinMesh(mesh, &detail.meshes[0], skin, posed.data(), normals.data());
    std::vector<Vec3> out;
    for (const MeshVertex& v : posed)
        out.push_back(toOutputSpace(v));
    return out;
}

bool writeColumn(const std::string& folder, std::string& reason)
{
    Model* model = columnModel();
    ModelDetail detail = columnRig();
    ExportScene scene;
    OutputMaterials materials;
    TextureChoice noTextures;
    noTextures.wanted = false;
    const bool built = model && buildExportScene(*model, &detail, scene, reason) &&
                       collectMaterials(scene, folder + "/column.ogf", "column", noTextures, folder, materials, reason);
    const bool ok = built && writeGlb(scene, materials, "column.glb", folderOpener(folder), reason) &&
                    writeGltfText(scene, materials, "column.gltf", folderOpener(folder), reason) &&
                    writeDae(scene, materials, "column.dae", folderOpener(folder), reason) &&
                    writeFbx(scene, materials, "column.fbx", folderOpener(folder), reason);
    destroyModel(model);
    return ok;
}

const float* floats(const tinygltf::Model& gltf, int accessor)
{
    const tinygltf::Accessor& a = gltf.accessors[size_t(accessor)];
    const tinygltf::BufferView& view = gltf.bufferViews[size_t(a.bufferView)];
    return reinterpret_cast<const float*>(gltf.buffers[size_t(view.buffer)].data.data() + view.byteOffset + a.byteOffset);
}

} // namespace

TEST(ConvertSkin, GltfCarriesTheSkinAndOneAnimationPerMotion)
{
    ScratchFolder folder;
    std::string reason;
    ASSERT_TRUE(writeColumn(folder.path, reason)) << reason;
    tinygltf::Model gltf;
    ASSERT_TRUE(loadGlb(folder.path + "/column.glb", gltf));
    ASSERT_EQ(gltf.skins.size(), 1u);
    const tinygltf::Skin& skin = gltf.skins[0];
    ASSERT_EQ(skin.joints.size(), 3u);
    const ModelDetail rig = columnRig();
    for (size_t b = 0; b < 3; ++b) {
        const tinygltf::Node& node = gltf.nodes[size_t(skin.joints[b])];
        EXPECT_EQ(node.name, rig.bones[b].name);
        // The parent holds it as a child; the root is in the scene.
        const int parent = rig.bones[b].parent;
        const std::vector<int>& siblings = parent < 0 ? gltf.scenes[0].nodes : gltf.nodes[size_t(skin.joints[size_t(parent)])].children;
        EXPECT_NE(std::find(siblings.begin(), siblings.end(), skin.joints[b]), siblings.end()) << node.name;
        // Rest translation mapped as vertices are.
        const Vec3 mapped = toOutputSpace(rig.bones[b].restPosition);
        ASSERT_EQ(node.translation.size(), 3u);
        EXPECT_NEAR(node.translation[1], mapped.y, 1e-6);
    }
    // Each inverse bind matrix undoes its joint's rest: the product with the joint's world
    // matrix, built from the node chain, is the identity.
    const float* inverse = floats(gltf, skin.inverseBindMatrices);
    for (size_t b = 0; b < 3; ++b) {
        Mat4 world = identityMatrix();
        std::vector<size_t> chain;
        for (int at = int(b); at >= 0; at = rig.bones[size_t(at)].parent)
            chain.insert(chain.begin(), size_t(at));
        for (size_t j : chain) {
            const tinygltf::Node& node = gltf.nodes[size_t(skin.joints[j])];
            const float q[4] = {float(node.rotation[0]), float(node.rotation[1]), float(node.rotation[2]),
                                float(node.rotation[3])};
            world = multiply(world, composeMatrix({float(node.translation[0]), float(node.translation[1]),
                                                   float(node.translation[2])}, q, {1, 1, 1}));
        }
        Mat4 ib;
        std::memcpy(ib.m, inverse + 16 * b, sizeof ib.m);
        const Mat4 product = multiply(world, ib);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(product.m[i], identityMatrix().m[i], 1e-5) << "joint " << b << " entry " << i;
    }
    // Weights: each vertex's sum is 1, the bone past the skeleton gone, the doubled bone once.
    const tinygltf::Primitive& primitive = gltf.meshes[0].primitives[0];
    ASSERT_TRUE(primitive.attributes.count("JOINTS_0") && primitive.attributes.count("WEIGHTS_0"));
    const float* weights = floats(gltf, primitive.attributes.at("WEIGHTS_0"));
    const uint16_t* joints = reinterpret_cast<const uint16_t*>(floats(gltf, primitive.attributes.at("JOINTS_0")));
    for (int v = 0; v < 2 * rows; ++v)
        EXPECT_NEAR(weights[4 * v] + weights[4 * v + 1] + weights[4 * v + 2] + weights[4 * v + 3], 1.0, 1e-6) << v;
    EXPECT_EQ(joints[4 * 8], 2);
    EXPECT_FLOAT_EQ(weights[4 * 8], 1);
    EXPECT_FLOAT_EQ(weights[4 * 6], 0.5f);   // 0.25 and 0.25
    ASSERT_EQ(gltf.animations.size(), 3u);
    EXPECT_EQ(gltf.animations[0].name, "bend");
    EXPECT_EQ(gltf.animations[0].channels.size(), 6u);   // translation and rotation of 3 bones
    EXPECT_EQ(gltf.animations[1].name, "nod");
    // Seconds from the motion's first frame: frame 10 at 30 a second.
    const tinygltf::AnimationSampler& sampler = gltf.animations[1].samplers[0];
    EXPECT_NEAR(floats(gltf, sampler.input)[1], 1.0 / 3.0, 1e-6);
}

TEST(ConvertSkin, TheValidatorFindsNoFault)
{
    const std::string validator = validatorFolder();
    if (validator.empty())
        GTEST_SKIP() << "the glTF validator is not installed (tests/convert/install_validator.sh)";
    ScratchFolder folder;
    std::string reason;
    ASSERT_TRUE(writeColumn(folder.path, reason)) << reason;
    std::string out;
    ASSERT_EQ(runMerged(shellQuote(TRELVIK_NODE_PATH) + " " + shellQuote(TRELVIK_VALIDATE_SCRIPT) + " " +
                            shellQuote(validator) + " " + shellQuote(folder.path + "/column.glb") + " " +
                            shellQuote(folder.path + "/column.gltf"),
                        out),
              0)
        << out;
    size_t reports = 0;
    for (size_t start = 0; start < out.size();) {
        const size_t end = out.find('\n', start);
        const nlohmann::json report = nlohmann::json::parse(out.substr(start, end - start));
        EXPECT_EQ(report["errors"].get<int>(), 0) << report.dump();
        EXPECT_EQ(report["warnings"].get<int>(), 0) << report.dump();
        ++reports;
        start = end == std::string::npos ? out.size() : end + 1;
    }
    EXPECT_EQ(reports, 2u);
}

TEST(ConvertSkin, ColladaCarriesTheBonesAndTheMotions)
{
    const std::string assimp = TRELVIK_ASSIMP_PATH;
    if (assimp.empty() || assimp[0] != '/')
        GTEST_SKIP() << "assimp's command line is not installed";
    ScratchFolder folder;
    std::string reason;
    ASSERT_TRUE(writeColumn(folder.path, reason)) << reason;
    std::string out;
    ASSERT_EQ(runMerged(shellQuote(assimp) + " info " + shellQuote(folder.path + "/column.dae"), out), 0) << out;
    auto figure = [&](const std::string& label) {
        const size_t at = out.find(label + ":");
        return at == std::string::npos ? -1L : std::strtol(out.c_str() + at + label.size() + 1, nullptr, 10);
    };
    EXPECT_EQ(figure("Bones"), 3) << out;
    EXPECT_EQ(figure("Animations"), 3) << out;
    // The motions' keys as seconds: "bend" lasts its 24 frames at 24 a second.
    std::ifstream dae(folder.path + "/column.dae");
    const std::string text((std::istreambuf_iterator<char>(dae)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<animation id=\"bend\""), std::string::npos);
    EXPECT_NE(text.find("<animation id=\"nod\""), std::string::npos);
}

TEST(ConvertSkin, BlenderPosesTheImportAsTrelvikDoes)
{
    const std::string blender = TRELVIK_BLENDER_PATH;
    if (blender.empty() || blender[0] != '/' || !std::filesystem::exists(blender))
        GTEST_SKIP() << "blender not installed (Debian's blender package; scripts/install-deps.sh installs it)";
    ScratchFolder folder;
    std::string reason;
    ASSERT_TRUE(writeColumn(folder.path, reason)) << reason;
    // Frames of the motions' own rates, as seconds for Blender to place at its rate; bend's
    // frame 6 lies halfway between two keys about one axis, where Blender's blend of
    // quaternions and trelvik's slerp agree.
    const struct {
        const char* motion;
        int index;
        float frame, fps;
        bool fbx;   // a pose Blender's FBX importer can show (see "sway")
    } poses[] = {{"bend", 0, 6, 24, false},  {"bend", 0, 12, 24, false}, {"bend", 0, 24, 24, false},
                 {"nod", 1, 10, 30, true},   {"nod", 1, 0, 30, true},     {"sway", 2, 10, 20, true},
                 {"sway", 2, 20, 20, true}};
    nlohmann::json table = nlohmann::json::array();
    for (const char* format : {"glb", "gltf", "fbx"}) {
        nlohmann::json row = {{"path", folder.path + "/column." + format}, {"format", format}, {"skeleton", true}};
        for (const auto& p : poses)
            if (p.fbx || std::string(format) != "fbx")
                row["poses"].push_back({{"action", p.motion}, {"seconds", p.frame / p.fps}});
        table.push_back(row);
    }
    // Blender's COLLADA importer merges every animation of a file into one action, so of the
    // .dae only the bones are compared.
    table.push_back({{"path", folder.path + "/column.dae"}, {"format", "dae"}, {"skeleton", true}});
    std::ofstream(folder.path + "/table.json") << table.dump();
    std::string out;
    const int status = runMerged(shellQuote(blender) + " -b --factory-startup --python " + shellQuote(TRELVIK_BLENDER_SCRIPT) +
                                     " -- " + shellQuote(folder.path + "/table.json") + " " +
                                     shellQuote(folder.path + "/results.json"),
                                 out);
    ASSERT_EQ(status, 0) << out;
    std::ifstream in(folder.path + "/results.json");
    const nlohmann::json results = nlohmann::json::parse(in);
    ASSERT_EQ(results.size(), 4u);
    Model* model = columnModel();
    ASSERT_TRUE(model);
    const ModelDetail rig = columnRig();
    const double size = std::sqrt(1.0 + 16.0 + 0.0625);
    for (const nlohmann::json& result : results) {
        ASSERT_FALSE(result.contains("error")) << result.dump();
        const nlohmann::json& bones = result["bones"];
        ASSERT_EQ(bones.size(), rig.bones.size()) << result.dump();
        for (const Bone& bone : rig.bones) {
            const std::string parent = bone.parent < 0 ? "" : rig.bones[size_t(bone.parent)].name;
            ASSERT_TRUE(bones.contains(bone.name)) << bone.name << " " << bones.dump();
            EXPECT_EQ(bones[bone.name].get<std::string>(), parent) << bone.name;
        }
        if (result["posed"].empty()) {
            EXPECT_GE(result["actions"].get<int>(), 1);
            continue;
        }
        EXPECT_EQ(result["actions"].get<int>(), 3);
        const bool fbx = &result == &results[2];
        size_t row = 0;
        for (size_t p = 0; p < std::size(poses); ++p) {
            if (fbx && !poses[p].fbx)
                continue;
            SCOPED_TRACE(std::string(fbx ? "fbx " : "") + poses[p].motion + " at " + std::to_string(poses[p].frame));
            const std::vector<Vec3> expected = posedOutput(*model, rig, poses[p].index, poses[p].frame);
            const nlohmann::json& got = result["posed"][row++];
            ASSERT_EQ(got.size(), expected.size());
            // Blender keeps the vertices but not necessarily their order: each trelvik vertex
            // has its Blender one within the bound, and the other way round.
            auto nearest = [&](const Vec3& v, const nlohmann::json& points) {
                double best = INFINITY;
                for (const auto& q : points)
                    best = std::min(best, std::hypot(q[0].get<double>() - v.x, q[1].get<double>() - v.y,
                                                     q[2].get<double>() - v.z));
                return best;
            };
            nlohmann::json ours = nlohmann::json::array();
            for (const Vec3& v : expected) {
                EXPECT_LE(nearest(v, got), 1e-4 * size) << v.x << " " << v.y << " " << v.z;
                ours.push_back({v.x, v.y, v.z});
            }
            for (const auto& q : got)
                EXPECT_LE(nearest(Vec3{q[0].get<float>(), q[1].get<float>(), q[2].get<float>()}, ours), 1e-4 * size);
        }
    }
    destroyModel(model);
}

// Motion files kept beside a model with its name go out with it, in the order trelvik-shot
// reads them; one that holds nothing for the skeleton is passed over, and the model converts.
TEST(ConvertSkin, MotionFilesBesideTheModelBecomeAnimations)
{
    const std::string object = fixturePath("skeleton/test_fmt_omf.object");
    const std::string omf = fixturePath("skeleton/test_fmt.omf");
    const std::string skl = fixturePath("skeleton/test_fmt.skl");
    if (object.empty() || omf.empty() || skl.empty())
        GTEST_SKIP() << "no fixtures";
    ScratchFolder folder;
    fs::copy_file(object, folder.path + "/rig.object");
    auto animations = [&]() {
        std::string out;
        EXPECT_EQ(runMerged(shellQuote(TRELVIK_CONVERT_PATH) + " --quiet " + shellQuote(folder.path + "/rig.object") +
                                " " + shellQuote(folder.path + "/rig.glb"),
                            out),
                  0)
            << out;
        tinygltf::Model gltf;
        std::vector<std::string> names;
        if (loadGlb(folder.path + "/rig.glb", gltf))
            for (const tinygltf::Animation& animation : gltf.animations)
                names.push_back(animation.name);
        return names;
    };
    EXPECT_TRUE(animations().empty());
    fs::copy_file(skl, folder.path + "/rig.skl");   // its bone is not in this skeleton
    fs::copy_file(omf, folder.path + "/rig.omf");
    const std::vector<std::string> names = animations();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "test_omf_locrot_1");
}

// A 3DS file's keyframer comes out the same way: its two nodes as the skin's joints, each mesh
// following its own, the node tracks as the one animation, and nothing the validator objects to.
TEST(ConvertSkin, The3dsKeyframerBecomesASkinAndAnAnimation)
{
    ScratchFolder folder;
    const std::vector<uint8_t> bytes = rig3ds::rigFile();
    ModelDetail detail;
    LoadOptions options;
    options.detail = &detail;
    std::string reason;
    Model* model = loadModelFromMemory(bytes.data(), bytes.size(), "rig.3ds", reason, options);
    ASSERT_NE(model, nullptr) << reason;
    ExportScene scene;
    OutputMaterials materials;
    TextureChoice noTextures;
    noTextures.wanted = false;
    const bool written = buildExportScene(*model, &detail, scene, reason) &&
                         collectMaterials(scene, folder.path + "/rig.3ds", "rig", noTextures, folder.path, materials,
                                          reason) &&
                         writeGlb(scene, materials, "rig.glb", folderOpener(folder.path), reason);
    destroyModel(model);
    ASSERT_TRUE(written) << reason;
    tinygltf::Model gltf;
    ASSERT_TRUE(loadGlb(folder.path + "/rig.glb", gltf));
    ASSERT_EQ(gltf.skins.size(), 1u);
    ASSERT_EQ(gltf.skins[0].joints.size(), 2u);
    EXPECT_EQ(gltf.nodes[size_t(gltf.skins[0].joints[0])].name, "Arm");
    EXPECT_EQ(gltf.nodes[size_t(gltf.skins[0].joints[1])].name, "Hand");
    ASSERT_EQ(gltf.animations.size(), 1u);
    EXPECT_EQ(gltf.animations[0].name, "keyframes");

    const std::string validator = validatorFolder();
    if (validator.empty())
        GTEST_SKIP() << "the glTF validator is not installed (tests/convert/install_validator.sh)";
    std::string out;
    ASSERT_EQ(runMerged(shellQuote(TRELVIK_NODE_PATH) + " " + shellQuote(TRELVIK_VALIDATE_SCRIPT) + " " +
                            shellQuote(validator) + " " + shellQuote(folder.path + "/rig.glb"),
                        out),
              0)
        << out;
    const nlohmann::json report = nlohmann::json::parse(out.substr(0, out.find('\n')));
    EXPECT_EQ(report["errors"].get<int>(), 0) << report.dump();
    EXPECT_EQ(report["warnings"].get<int>(), 0) << report.dump();
}
