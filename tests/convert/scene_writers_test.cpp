// The writers that take the export scene, on a hand-built one. FBX read back record by record
// by a strict reader: the layout readers depend on (end offsets, the null records that close
// lists, deflated arrays, the footer), and what the records say (axes, geometry in the output's
// space and winding, a material slot per triangle, colours, the cut-out's transparency linked
// to its image). COLLADA read back by assimp.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include "model/export_mesh.h"
#include "tests/convert/fbx_reader.h"
#include "tools/convert/orientation.h"
#include "tools/convert/writers.h"

namespace {

using ModelPtr = std::unique_ptr<Model, void (*)(Model*)>;

// A grid of side x side vertices in the z = 1 plane, two triangles a cell: large enough that
// its arrays are deflated.
ModelPtr gridModel(uint32_t side)
{
    // destroyModel is the deleter, so the model is released when the pointer leaves scope. Scenes
    // built on it point into its meshes and must not be used after that.
    ModelPtr model(createModel(), destroyModel);
    Mesh* mesh = appendMesh(*model);
    // Indices are 16 bits wide, so side may be at most 256, whose last vertex is 65535. The
    // largest grid used here has a side of 120.
    mesh->vertexCount = side * side;
    mesh->vertices = new MeshVertex[mesh->vertexCount];
    mesh->normals = new Vec3[mesh->vertexCount];
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const uint32_t i = y * side + x;
            mesh->vertices[i] = MeshVertex{float(x), float(y), 1, float(x) / side, float(y) / side};
            mesh->normals[i] = Vec3{0, 0, -1};
        }
    // Six indices a cell: a side of 20 gives 19 * 19 * 6 = 2166, which is 722 triangles.
    mesh->indexCount = (side - 1) * (side - 1) * 6;
    mesh->indices = new uint16_t[mesh->indexCount];
    uint32_t k = 0;
    for (uint32_t y = 0; y + 1 < side; ++y)
        for (uint32_t x = 0; x + 1 < side; ++x) {
            // The corners of one cell, c and d being a row further on. With a side of 20 the first
            // cell has a = 0, b = 1, c = 20, d = 21 and yields the triangles 0 1 20 and 1 21 20,
            // both wound the same way.
            const uint16_t a = uint16_t(y * side + x), b = uint16_t(a + 1), c = uint16_t(a + side), d = uint16_t(c + 1);
            const uint16_t corners[6] = {a, b, c, b, d, c};
            std::copy(corners, corners + 6, mesh->indices + k);
            k += 6;
        }
    // The order matters: gridScene and the tests count on plain being material 0 and fence
    // material 1.
    for (const char* name : {"plain", "fence"}) {
        Material* material = appendMaterial(*model);
        material->textureName = copyString(name);
        material->shaderName = copyString("default");
    }
    return model;
}

// The grid's first half of triangles in material 1 (a cut-out with an image over a colour),
// the rest in material 0 (coloured, half clear).
void gridScene(const Model& model, ExportScene& scene, OutputMaterials& materials)
{
    ExportMesh mesh;
    // Only a pointer is kept, so the caller's model has to outlive the scene.
    mesh.mesh = &model.meshes[0];
    // There are two triangles a cell, so indexCount is a multiple of 6 and this is exactly half of
    // it, on a triangle boundary. For a side of 20 it is 1083 indices, or 361 triangles.
    const uint32_t half = model.meshes[0].indexCount / 6 * 3;
    // Each primitive is a material, a first index and a count. Material 1 comes first on purpose:
    // a writer that numbers its slots by first use then gives different numbers from one that
    // copies the material index.
    mesh.primitives = {{1, 0, half}, {0, half, model.meshes[0].indexCount - half}};
    scene.meshes.push_back(mesh);
    scene.materials.resize(2);
    ExportMaterial& plain = scene.materials[0];
    plain.hasColors = true;
    // The strongest specular component is 0.5 rather than 1, so a writer that splits the colour
    // into factor and colour has something to divide out.
    const float diffuse[3] = {0.5f, 0.25f, 1}, specular[3] = {0.5f, 0.5f, 0.25f};
    std::copy(diffuse, diffuse + 3, plain.diffuse);
    std::copy(specular, specular + 3, plain.specular);
    plain.opacity = 0.5f;
    plain.shininess = 0.25f;
    scene.materials[1].alphaCutout = true;
    // Runs parallel to scene.materials: the same index means the same material, so plain's values
    // are repeated here.
    materials.materials.resize(2);
    OutputMaterial& out = materials.materials[0];
    out.name = "plain";
    out.hasColors = true;
    std::copy(diffuse, diffuse + 3, out.diffuse);
    std::copy(specular, specular + 3, out.specular);
    out.opacity = 0.5f;
    out.shininess = 0.25f;
    materials.materials[1].name = "fence";
    materials.materials[1].hasColors = true;   // under its texture: drawn white, as the viewer does
    std::fill(materials.materials[1].diffuse, materials.materials[1].diffuse + 3, 0.2f);
    materials.materials[1].cutout = true;
    // An index into materials.images, whose only entry is filled in below.
    materials.materials[1].textures[textureDiffuse] = 0;
    materials.images.resize(1);
    materials.images[0].fileName = "out_fence.png";
}

// A sink handing each write to `write`, which may refuse it.
class CallbackSink : public OutputSink {
public:
    using Write = std::function<bool(const void* data, size_t size, std::string& reason)>;
    explicit CallbackSink(Write write) : write_(std::move(write)) {}
    bool write(const void* data, size_t size, std::string& reason) override { return write_(data, size, reason); }
    // Finishing succeeds whatever happened before, so a failure seen by a test comes from the
    // write callback.
    bool finish(std::string&) override { return true; }

private:
    Write write_;
};

OutputOpener openerOf(const CallbackSink::Write& write)
{
    // The callback is captured by value because callers pass a lambda, which becomes a temporary
    // that is gone once openerOf returns. Counters the lambda itself captures by reference stay
    // shared between sinks.
    return [write](const std::string&, std::string&) { return std::make_unique<CallbackSink>(write); };
}

// Every file the writer opens, by name, in memory.
OutputOpener memoryOpener(std::map<std::string, std::vector<uint8_t>>& files)
{
    // The map is captured by reference and must outlive the opener and its sinks.
    return [&files](const std::string& name, std::string&) {
        // References into a std::map stay valid when other names are added, so a sink may keep
        // this one while the writer opens further files.
        std::vector<uint8_t>& bytes = files[name];
        // Opening a name again starts the file afresh instead of appending to it.
        bytes.clear();
        return std::make_unique<CallbackSink>([&bytes](const void* data, size_t size, std::string&) {
            const uint8_t* b = static_cast<const uint8_t*>(data);
            bytes.insert(bytes.end(), b, b + size);
            return true;
        });
    };
}

// Runs writeFbx into memory and also checks that it opened a single file. On failure it returns
// false with the writer's reason and leaves bytes as they were.
bool writeToMemory(const ExportScene& scene, const OutputMaterials& materials, std::vector<uint8_t>& bytes,
                   std::string& reason)
{
    std::map<std::string, std::vector<uint8_t>> files;
    if (!writeFbx(scene, materials, "out.fbx", memoryOpener(files), reason))
        return false;
    EXPECT_EQ(files.size(), 1u);
    bytes = files["out.fbx"];
    return true;
}

void expectNullRecords(const FbxRecord& record)
{
    SCOPED_TRACE(record.name);
    // A null record has to close a record that has children, and also one with neither children
    // nor values. A record with values alone must not have one.
    EXPECT_EQ(record.nullRecordAtEnd, !record.children.empty() || record.values.empty());
    for (const FbxRecord& child : record.children)
        expectNullRecords(child);
}

// An object's id is its first value, and links refer to objects by it. The result points into the
// tree that was passed in; it is null when no object has the id.
const FbxRecord* objectWithId(const FbxRecord& objects, int64_t id)
{
    for (const FbxRecord& object : objects.children)
        if (!object.values.empty() && object.values[0].integer == id)
            return &object;
    return nullptr;
}

// One C record: an OO link joins two objects, while an OP link joins an object to a named property
// of its parent. For links without a fourth value property stays empty.
struct Link {
    std::string kind;
    int64_t child, parent;
    std::string property;
};

std::vector<Link> linksOf(const FbxRecord& connections)
{
    std::vector<Link> out;
    for (const FbxRecord* c : connections.all("C"))
        out.push_back({c->values[0].text, c->values[1].integer, c->values[2].integer,
                       c->values.size() > 3 ? c->values[3].text : std::string()});
    return out;
}

} // namespace

// Writes the grid twice, parses the bytes, then checks the null records, the axes, the geometry,
// the links and the materials in turn. The links tie the parts together, since objects lie side by
// side in the file and refer to each other by id.
TEST(FbxWriter, LayoutAndSceneReadBackRecordByRecord)
{
    ModelPtr model = gridModel(20);
    ExportScene scene;
    OutputMaterials materials;
    gridScene(*model, scene, materials);
    std::vector<uint8_t> bytes, again;
    std::string reason;
    ASSERT_TRUE(writeToMemory(scene, materials, bytes, reason)) << reason;
    ASSERT_TRUE(writeToMemory(scene, materials, again, reason)) << reason;
    EXPECT_EQ(bytes, again);   // nothing in the file depends on the clock

    FbxFile file;
    ASSERT_TRUE(readFbx(bytes, file, reason)) << reason;
    EXPECT_EQ(file.version, 7400u);
    for (const FbxRecord& record : file.root.children)
        expectNullRecords(record);

    const FbxRecord* settings = file.root.child("GlobalSettings");
    ASSERT_NE(settings, nullptr);
    // Axes are numbered x, y, z from 0, so this is y up, z to the front and x to the side, all
    // positive.
    const std::pair<const char*, int64_t> axes[] = {{"UpAxis", 1},    {"UpAxisSign", 1}, {"FrontAxis", 2},
                                                    {"FrontAxisSign", 1}, {"CoordAxis", 0}, {"CoordAxisSign", 1}};
    for (const auto& axis : axes) {
        const FbxRecord* p = fbxProperty(*settings, axis.first);
        ASSERT_NE(p, nullptr) << axis.first;
        // A property record holds name, type, label and flags before its value, so values start at
        // 4, and a colour's components are at 4, 5 and 6.
        EXPECT_EQ(p->values[4].integer, axis.second) << axis.first;
    }
    // FBX measures in centimetres, so 100 makes one unit a metre.
    EXPECT_EQ(fbxProperty(*settings, "UnitScaleFactor")->values[4].number, 100);

    const FbxRecord* objects = file.root.child("Objects");
    const FbxRecord* connections = file.root.child("Connections");
    ASSERT_TRUE(objects && connections);
    const std::vector<Link> links = linksOf(*connections);
    // Returns copies of the matching links in file order, which the material slot check below
    // relies on.
    auto find = [&](const std::function<bool(const Link&)>& match) {
        std::vector<Link> out;
        std::copy_if(links.begin(), links.end(), std::back_inserter(out), match);
        return out;
    };

    // Geometry: the output's positions, its corner order, a material slot per triangle.
    const FbxRecord* geometry = objects->child("Geometry");
    ASSERT_NE(geometry, nullptr);
    const Mesh& mesh = model->meshes[0];
    const FbxValue& vertices = geometry->child("Vertices")->values[0];
    EXPECT_TRUE(vertices.deflated);
    ASSERT_EQ(vertices.numbers.size(), 3u * mesh.vertexCount);
    // Vertex 7's coordinates start at 3 * 7 = 21. Passing it through toOutputSpace ties the file
    // to the mapping in orientation.h.
    const Vec3 p7 = toOutputSpace(mesh.vertices[7]);
    EXPECT_EQ(vertices.numbers[21], p7.x);
    EXPECT_EQ(vertices.numbers[22], p7.y);
    EXPECT_EQ(vertices.numbers[23], p7.z);
    const std::vector<int64_t>& polygons = geometry->child("PolygonVertexIndex")->values[0].integers;
    ASSERT_EQ(polygons.size(), size_t(mesh.indexCount));
    // Each triangle keeps its first corner and swaps the other two, and the last is stored as its
    // complement to mark the polygon's end. The first triangle, 0 1 20, must read 0, 20, -2.
    for (uint32_t t = 0; t < mesh.indexCount / 3; ++t) {
        EXPECT_EQ(polygons[3 * t], mesh.indices[3 * t]);
        EXPECT_EQ(polygons[3 * t + 1], mesh.indices[3 * t + 2]);
        EXPECT_EQ(polygons[3 * t + 2], ~int64_t(mesh.indices[3 * t + 1]));   // the polygon's last corner
    }
    const FbxRecord* normals = geometry->child("LayerElementNormal");
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->child("Normals")->values[0].numbers[2], 1);   // the viewer's -z, turned to +z
    const FbxRecord* uv = geometry->child("LayerElementUV");
    ASSERT_NE(uv, nullptr);
    // v is flipped: vertex 7 lies in the first row with v = 0, so the file must hold 1.
    EXPECT_DOUBLE_EQ(uv->child("UV")->values[0].numbers[2 * 7 + 1], 1 - double(mesh.vertices[7].v));
    const FbxRecord* layer = geometry->child("LayerElementMaterial");
    ASSERT_NE(layer, nullptr);
    const std::vector<int64_t>& slots = layer->child("Materials")->values[0].integers;
    ASSERT_EQ(slots.size(), size_t(mesh.indexCount / 3));
    // The primitive counts indices but the slots count triangles: 1083 / 3 = 361, half of the 722.
    const size_t half = scene.meshes[0].primitives[0].indexCount / 3;
    EXPECT_EQ(std::count(slots.begin(), slots.begin() + long(half), 0), long(half));   // first used: fence
    EXPECT_EQ(std::count(slots.begin() + long(half), slots.end(), 1), long(slots.size() - half));
    std::vector<std::string> listed;
    // The Layer record lists the elements that belong to the geometry's layer, so normals, UVs and
    // materials must each be named there as well as written.
    for (const FbxRecord* element : geometry->child("Layer")->all("LayerElement"))
        listed.push_back(element->child("Type")->values[0].text);
    EXPECT_EQ(listed, (std::vector<std::string>{"LayerElementNormal", "LayerElementUV", "LayerElementMaterial"}));

    // The Model under the root, its Geometry and its materials in slot order.
    const FbxRecord* modelNode = objects->child("Model");
    ASSERT_NE(modelNode, nullptr);
    const int64_t modelId = modelNode->values[0].integer;
    EXPECT_EQ(find([&](const Link& l) { return l.child == modelId && l.parent == 0; }).size(), 1u);
    EXPECT_EQ(find([&](const Link& l) { return l.child == geometry->values[0].integer && l.parent == modelId; }).size(), 1u);
    std::vector<std::string> slotNames;
    // The order in which materials are linked to the Model is what the slot numbers refer to, so
    // fence must come first. The Geometry is linked with OO as well, hence the check on the
    // record's name.
    for (const Link& l : find([&](const Link& l) { return l.parent == modelId && l.kind == "OO"; })) {
        const FbxRecord* object = objectWithId(*objects, l.child);
        if (object && object->name == "Material")
            slotNames.push_back(fbxObjectName(*object));
    }
    // The names hold a zero byte, so the length is given: 5 letters, 2 separator bytes and the 8
    // of Material make 15.
    EXPECT_EQ(slotNames, (std::vector<std::string>{std::string("fence\0\1Material", 15), std::string("plain\0\1Material", 15)}));

    // Colours; the cut-out's image is both its colour and its transparency.
    for (const FbxRecord* material : objects->all("Material")) {
        const bool plain = fbxObjectName(*material).rfind("plain", 0) == 0;
        SCOPED_TRACE(plain ? "plain" : "fence");
        const FbxRecord* diffuse = fbxProperty(*material, "DiffuseColor");
        ASSERT_NE(diffuse, nullptr);
        // fence was given a diffuse of 0.2, yet 1 is expected because its texture is drawn over
        // white.
        EXPECT_EQ(diffuse->values[4].number, plain ? 0.5 : 1);
        EXPECT_EQ(diffuse->values[5].number, plain ? 0.25 : 1);
        // The transparency factor is 1 - opacity. fence stays at 0, since its holes come from the
        // image linked to TransparentColor and not from a factor.
        EXPECT_EQ(fbxProperty(*material, "TransparencyFactor")->values[4].number, plain ? 0.5 : 0);
        EXPECT_EQ(fbxProperty(*material, "Opacity")->values[4].number, plain ? 0.5 : 1);
        // The factor is the strongest specular component, 0.5, and the colour is divided by it.
        // fence is given no specular here and must read 0 for both.
        EXPECT_EQ(fbxProperty(*material, "SpecularFactor")->values[4].number, plain ? 0.5 : 0);
        EXPECT_EQ(fbxProperty(*material, "SpecularColor")->values[6].number, plain ? 0.5 : 0);   // 0.25 / 0.5
        // Shininess is scaled by 100: 0.25 becomes 25.
        EXPECT_EQ(fbxProperty(*material, "Shininess")->values[4].number, plain ? 25 : 0);

        std::vector<std::string> properties;
        // Follows the chain from material to texture to video clip by ids, checking that both ends
        // name the same image file.
        for (const Link& l : find([&](const Link& l) { return l.parent == material->values[0].integer; })) {
            EXPECT_EQ(l.kind, "OP");
            properties.push_back(l.property);
            const FbxRecord* texture = objectWithId(*objects, l.child);
            ASSERT_TRUE(texture && texture->name == "Texture");
            EXPECT_EQ(texture->child("RelativeFilename")->values[0].text, "out_fence.png");
            const auto video = find([&](const Link& v) { return v.parent == l.child; });
            ASSERT_EQ(video.size(), 1u);
            const FbxRecord* clip = objectWithId(*objects, video[0].child);
            ASSERT_TRUE(clip && clip->name == "Video");
            EXPECT_EQ(clip->child("RelativeFilename")->values[0].text, "out_fence.png");
        }
        // Sorted because the order of a material's texture links is not part of what is tested.
        std::sort(properties.begin(), properties.end());
        const std::vector<std::string> cutout = {"DiffuseColor", "TransparentColor"};
        EXPECT_EQ(properties, plain ? std::vector<std::string>() : cutout);
    }
    EXPECT_EQ(objects->all("Video").size(), 1u);   // one image, one clip
}

TEST(FbxWriter, AFailingSinkFailsTheWriteAndStopsIt)
{
    ModelPtr model = gridModel(120);   // some 100 KB: the writer hands it over in several blocks
    ExportScene scene;
    OutputMaterials materials;
    gridScene(*model, scene, materials);
    std::vector<uint8_t> whole;
    std::string reason;
    ASSERT_TRUE(writeToMemory(scene, materials, whole, reason)) << reason;
    // Makes sure the failure at 65536 bytes falls well inside the file and not at its end.
    ASSERT_GT(whole.size(), size_t(1) << 17);
    // The limits refuse the first block, one midway, and the one holding the last byte, since a
    // total of whole.size() - 1 is still accepted.
    for (const size_t failAt : {size_t(0), size_t(1) << 16, whole.size() - 1}) {
        SCOPED_TRACE(failAt);
        size_t taken = 0, callsAfterFailure = 0;
        bool failed = false;
        const OutputOpener open = openerOf([&](const void*, size_t size, std::string& why) {
            if (failed)
                ++callsAfterFailure;
            // A block that would pass the limit is refused whole. From then on failed is set, and
            // further calls are counted so that a writer that carries on is noticed.
            if (taken + size > failAt) {
                failed = true;
                why = "disk full";
                return false;
            }
            taken += size;
            return true;
        });
        // Cleared so that the text left by an earlier round cannot pass for this one's.
        reason.clear();
        EXPECT_FALSE(writeFbx(scene, materials, "out.fbx", open, reason));
        EXPECT_EQ(reason, "disk full");
        EXPECT_EQ(callsAfterFailure, 0u);
    }
}

// assimp's own reader takes the COLLADA back: a mesh per primitive under one node, the
// colours and opacity, and the cut-out's image as its transparency (COLLADA's default A_ONE
// mode reads the image's alpha).
TEST(DaeWriter, PrimitivesColoursAndTheCutoutsTransparencyReadBack)
{
    // A side of 6 gives 5 * 5 * 2 = 50 triangles, 25 for each primitive.
    ModelPtr model = gridModel(6);
    ExportScene scene;
    OutputMaterials materials;
    gridScene(*model, scene, materials);
    std::map<std::string, std::vector<uint8_t>> files;
    std::string reason;
    ASSERT_TRUE(writeDae(scene, materials, "out.dae", memoryOpener(files), reason)) << reason;
    const std::vector<uint8_t>& bytes = files["out.dae"];

    Assimp::Importer importer;
    // Memory has no file name, so the dae hint picks the importer. The 0 turns post-processing
    // off, so the meshes are as the file has them. The importer owns the scene it returns and must
    // outlive it.
    const aiScene* read = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "dae");
    ASSERT_NE(read, nullptr) << importer.GetErrorString();
    ASSERT_EQ(read->mNumMeshes, 2u);
    EXPECT_EQ(read->mMeshes[0]->mNumFaces + read->mMeshes[1]->mNumFaces, model->meshes[0].indexCount / 3);
    // Materials are found by name and not by position; the flags make the test fail if either name
    // never turns up, which would otherwise skip its checks.
    bool sawPlain = false, sawFence = false;
    for (unsigned m = 0; m < read->mNumMaterials; ++m) {
        const aiMaterial* material = read->mMaterials[m];
        aiString name, diffuseFile, opacityFile;
        material->Get(AI_MATKEY_NAME, name);
        if (std::string(name.C_Str()) == "plain") {
            sawPlain = true;
            aiColor3D diffuse;
            float opacity = 0;
            EXPECT_EQ(material->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse), aiReturn_SUCCESS);
            EXPECT_FLOAT_EQ(diffuse.g, 0.25f);
            EXPECT_EQ(material->Get(AI_MATKEY_OPACITY, opacity), aiReturn_SUCCESS);
            EXPECT_FLOAT_EQ(opacity, 0.5f);
            // plain is clear through its opacity value alone, so no opacity image may appear.
            EXPECT_EQ(material->GetTextureCount(aiTextureType_OPACITY), 0u);
        } else if (std::string(name.C_Str()) == "fence") {
            sawFence = true;
            ASSERT_EQ(material->GetTexture(aiTextureType_DIFFUSE, 0, &diffuseFile), aiReturn_SUCCESS);
            ASSERT_EQ(material->GetTexture(aiTextureType_OPACITY, 0, &opacityFile), aiReturn_SUCCESS);
            EXPECT_STREQ(diffuseFile.C_Str(), "out_fence.png");
            EXPECT_STREQ(opacityFile.C_Str(), "out_fence.png");
        }
    }
    EXPECT_TRUE(sawPlain && sawFence);
}
