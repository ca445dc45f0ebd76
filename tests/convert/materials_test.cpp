// Materials as they go out: texture files copied or decoded, cut-outs from a texture's holes,
// and a detail record's faces, colours, opacity and texture slots in glTF and MTL.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include "model/detail.h"
#include "model/export_mesh.h"
#include "tests/convert/convert_support.h"
#include "tests/support/fixtures.h"
#include "tools/convert/convert.h"
#include "tools/convert/writers.h"

namespace {

// The string is built from both iterators, so zero bytes inside a GLB do not cut it short and its
// JSON part can be searched like any other text.
std::string text(const std::string& path)
{
    const std::vector<uint8_t> bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The write callback stb calls with each piece of an encoded image. It may be called several times
// for one image, so it has to append; context is the vector that image passes in.
void appendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// A 4x4 image, opaque or with its top-left texel under half alpha.
std::vector<uint8_t> image(const std::string& kind, bool holes)
{
    // Alpha is 200 too, which the cases without holes expect to count as opaque. With holes, byte
    // 3, the first texel's alpha, drops to 10.
    std::vector<uint8_t> rgba(4 * 4 * 4, 200);
    if (holes)
        rgba[3] = 10;
    std::vector<uint8_t> out;
    // PNG also takes the row stride, 4 texels of 4 bytes, 16 in all. JPEG has no alpha channel, so
    // holes would be lost in it and the table pairs jpg only with holes off.
    if (kind == "png")
        stbi_write_png_to_func(appendBytes, &out, 4, 4, 4, rgba.data(), 16);
    else if (kind == "jpg")
        stbi_write_jpg_to_func(appendBytes, &out, 4, 4, 4, rgba.data(), 90);
    else
        stbi_write_tga_to_func(appendBytes, &out, 4, 4, 4, rgba.data());
    return out;
}

TEST(ConvertMaterials, TextureFilesAreCopiedOrDecodedAndHolesMakeCutouts)
{
    // tga is the one kind that is decoded and goes out as PNG; the others keep their bytes, with
    // or without holes.
    const struct {
        const char* kind;
        bool holes;
        const char* written;      // the extension it goes out with
        const char* mimeType;
        bool copied;              // byte for byte
    } cases[] = {
        {"png", false, ".png", "image/png", true},
        {"png", true, ".png", "image/png", true},
        {"jpg", false, ".jpg", "image/jpeg", true},
        {"tga", true, ".png", "image/png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.holes ? " with holes" : ""));
        // Made inside the loop, so that the wood.png of one case does not lie beside the wood.jpg
        // or wood.tga of the next.
        ScratchFolder folder;
        const std::vector<uint8_t> texture = image(c.kind, c.holes);
        writeFile(folder.path + "/wood." + c.kind, texture);
        writeFile(folder.path + "/m.ogf", triangleOgf("wood", {0, 0, -1}));
        ASSERT_TRUE(convertFile(folder.path + "/m.ogf", folder.path + "/m.glb", OutputFormat::glb, {}).ok);
        // The OBJ goes to a subfolder, which keeps its texture copy apart from the source texture.
        // Nothing in this test creates that subfolder.
        ASSERT_TRUE(convertFile(folder.path + "/m.ogf", folder.path + "/o/m.obj", OutputFormat::obj, {}).ok);

        tinygltf::Model gltf;
        ASSERT_TRUE(loadGlb(folder.path + "/m.glb", gltf));
        ASSERT_EQ(gltf.images.size(), 1u);
        EXPECT_EQ(gltf.images[0].mimeType, c.mimeType);
        // The image sits inside the GLB's own buffer, so its bytes are cut out by the view's
        // offset and length before they are compared.
        const tinygltf::BufferView& view = gltf.bufferViews[size_t(gltf.images[0].bufferView)];
        const std::vector<uint8_t> embedded(gltf.buffers[0].data.begin() + long(view.byteOffset),
                                            gltf.buffers[0].data.begin() + long(view.byteOffset + view.byteLength));
        // Checked both ways: a copied texture must match exactly, and a decoded one must differ
        // from its source.
        EXPECT_EQ(embedded == texture, c.copied);
        EXPECT_EQ(gltf.materials[0].alphaMode, c.holes ? "MASK" : "OPAQUE");
        // The cutoff is written out even though it is glTF's default.
        EXPECT_EQ(text(folder.path + "/m.glb").find("\"alphaCutoff\":0.5") != std::string::npos, c.holes);

        // Exported textures are named after the model's stem and the texture, here m_wood plus the
        // new extension.
        const std::string written = std::string("m_wood") + c.written;
        EXPECT_EQ(readFileBytes(folder.path + "/o/" + written) == texture, c.copied);
        const std::string mtl = text(folder.path + "/o/m.mtl");
        EXPECT_NE(mtl.find("map_Kd " + written), std::string::npos) << mtl;
        // A cut-out names the same image twice, as colour in map_Kd and as opacity in map_d;
        // without holes map_d must be absent.
        EXPECT_EQ(mtl.find("map_d " + written) != std::string::npos, c.holes) << mtl;
    }
}

// The writers' side of a detail record: a mesh whose faces use two file materials (one the
// Model has, one only the faces name), with colours, opacity and a specular texture.
TEST(ConvertMaterials, FaceMaterialsColoursAndSlotsReachGltfAndMtl)
{
    LoadOutcome loaded = loadBytes(triangleOgf("wood", {0, 0, -1}), "m.ogf");
    ASSERT_NE(loaded.model, nullptr) << loaded.reason;
    // A second triangle on the same vertices, facing the other way.
    Mesh& mesh = loaded.model->meshes[0];
    // The mesh holds a raw array, so the old one is freed before the pointer is replaced.
    // indexCount has to change with it, or the second triangle would go unseen.
    uint16_t* indices = new uint16_t[6]{0, 1, 2, 0, 2, 1};
    delete[] mesh.indices;
    mesh.indices = indices;
    mesh.indexCount = 6;

    ModelDetail detail;
    // Sized before the references below are taken; growing the vector later would leave wood and
    // glass dangling.
    detail.materials.resize(2);
    DetailMaterial& wood = detail.materials[0];
    wood.name = "wood";
    wood.modelMaterial = 0;
    DetailMaterial& glass = detail.materials[1];
    glass.name = "glass";
    glass.hasColors = true;
    // Quarters and halves are exact in binary, so the factors can be compared with == after the
    // trip through float and text.
    glass.diffuse[0] = 0.25f, glass.diffuse[1] = 0.5f, glass.diffuse[2] = 0.75f;
    glass.emissive[2] = 1;
    glass.opacity = 0.5f;
    glass.shininess = 0.75f;
    glass.textures[textureSpecular] = "gloss";
    MeshDetail& md = meshDetail(detail, 0);
    md.storedNormals = true;
    // One entry per triangle, indexing detail.materials: the first triangle is wood, the second
    // glass.
    md.faceMaterials = {0, 1};

    ScratchFolder folder;
    // The mesh is already in memory, so this file stays empty; collectMaterials is given its path,
    // and gloss.png lies beside it.
    writeFile(folder.path + "/m.ogf", {});
    writeFile(folder.path + "/gloss.png", image("png", false));
    ExportScene scene;
    std::string reason;
    ASSERT_TRUE(buildExportScene(*loaded.model, &detail, scene, reason)) << reason;
    OutputMaterials materials;
    ASSERT_TRUE(collectMaterials(scene, folder.path + "/m.ogf", "m", TextureChoice{}, folder.path, materials, reason))
        << reason;
    // No wood image was put in the folder, so the single image is glass's gloss.
    ASSERT_EQ(materials.images.size(), 1u);
    const OutputOpener open = folderOpener(folder.path);
    ASSERT_TRUE(writeGlb(scene, materials, "m.glb", open, reason)) << reason;
    ASSERT_TRUE(writeObj(scene, materials, "m.obj", open, reason)) << reason;

    tinygltf::Model gltf;
    ASSERT_TRUE(loadGlb(folder.path + "/m.glb", gltf));
    ASSERT_EQ(gltf.meshes.size(), 1u);
    ASSERT_EQ(gltf.meshes[0].primitives.size(), 2u);
    EXPECT_EQ(gltf.meshes[0].primitives[0].material, 0);
    EXPECT_EQ(gltf.meshes[0].primitives[1].material, 1);
    ASSERT_EQ(gltf.materials.size(), 2u);
    const tinygltf::Material& out = gltf.materials[1];
    EXPECT_EQ(out.name, "glass");
    // Opacity 0.5 asks for blending, unlike the holes of a cut-out, which give MASK.
    EXPECT_EQ(out.alphaMode, "BLEND");
    EXPECT_EQ(out.pbrMetallicRoughness.baseColorFactor, (std::vector<double>{0.25, 0.5, 0.75, 0.5}));
    // Roughness is the complement of shininess: 1 - 0.75 = 0.25.
    EXPECT_NEAR(out.pbrMetallicRoughness.roughnessFactor, 0.25, 1e-6);
    EXPECT_EQ(out.emissiveFactor, (std::vector<double>{0, 0, 1}));
    ASSERT_TRUE(out.extensions.count("KHR_materials_specular"));
    EXPECT_EQ(out.extensions.at("KHR_materials_specular").Get("specularColorTexture").Get("index").Get<int>(), 0);

    const std::string mtl = text(folder.path + "/m.mtl");
    // The search starts at glass's block, so that a line in a block before it cannot satisfy the
    // checks.
    const std::string glassBlock = mtl.substr(mtl.find("newmtl glass"));
    // Ns is shininess times 1000, so 0.75 becomes 750. The image name carries its slot as a
    // suffix.
    for (const char* line : {"Kd 0.25 0.5 0.75\n", "d 0.5\n", "Ns 750\n", "Ke 0 0 1\n", "map_Ks m_gloss_specular.png\n"})
        EXPECT_NE(glassBlock.find(line), std::string::npos) << line << " in\n" << mtl;
    const std::string obj = text(folder.path + "/m.obj");
    // OBJ counts from 1 and the last two corners of each triangle are swapped: 0 1 2 goes out as 1
    // 3 2, and 0 2 1 as 1 2 3. Position, texture coordinate and normal share one index.
    EXPECT_NE(obj.find("usemtl wood\nf 1/1/1 3/3/3 2/2/2\nusemtl glass\nf 1/1/1 2/2/2 3/3/3\n"), std::string::npos) << obj;
}

} // namespace
