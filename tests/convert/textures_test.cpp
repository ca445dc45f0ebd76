// Textures: a DDS converts to a PNG of its decoded top level; a model's textures go out as PNG
// beside the output (inside a .glb) unless --no-textures. These skip while the texture lookup
// finds nothing or decoding fails, and run once textures load.
#include <png.h>

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include "tests/convert/convert_support.h"
#include "tests/support/fixtures.h"
#include "tools/convert/convert.h"
#include "model/export_mesh.h"
#include "tools/convert/writers.h"

namespace fs = std::filesystem;

namespace {

// libpng's simplified API reads in two steps: begin_read parses the header and fills in the size,
// finish_read decodes the pixels. False means that one of the steps failed. After a failure in the
// first, width, height and rgba are as the caller left them.
bool readPng(const std::string& path, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // The format is set between the two steps. It asks libpng to turn whatever the file holds into
    // four bytes a pixel, and PNG_IMAGE_SIZE is worked out from it, so it has to come before the
    // resize: a 2x2 image then needs 2 * 2 * 4 = 16 bytes.
    image.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(image));
    width = image.width, height = image.height;
    // A row stride of 0 means rows packed with no gap, top row first, which is the layout the
    // tests compare with. No background colour is needed because the output keeps its alpha.
    return png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
}

// The expected pixels come from loadTexture and decodeTopLevel run on the same input, so this
// checks that convertFile carries the decoded level into the PNG unchanged in size and content. It
// does not check the decoder against outside values.
TEST(ConvertTextures, DdsBecomesPngOfItsDecodedTopLevel)
{
    std::vector<std::string> inputs = {std::string(TRELVIK_SAMPLES_DIR) + "/tall_128x256.dds"};
    // Fixtures are optional and join the list only when fixturePath finds them. The sample above
    // is added unconditionally, so the loop has at least one input.
    for (const char* name : {"textures/BC1DXT1A_RGBA_Modern.dds", "textures/BC7_RGBA_Modern.dds",
                             "textures/L8_L_Legacy.dds", "dds/BC1DXT1_RGB_Modern_317x177.dds"})
        if (!fixturePath(name).empty())
            inputs.push_back(fixturePath(name));
    ScratchFolder folder;
    size_t decoded = 0;
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        Texture texture;
        std::vector<uint8_t> expected;
        uint32_t width = 0, height = 0;
        std::string reason;
        // Outputs are named by the input's stem. The stems in the list differ, so a PNG written
        // for one input cannot be mistaken for the output of another in the exists check below.
        const std::string output = folder.path + "/" + fs::path(input).stem().string() + ".png";
        const ConvertOutcome outcome = convertFile(input, output, OutputFormat::png, {});
        // decodeTopLevel runs only if the load worked. When either refuses the file, the converter
        // must refuse it too and leave no PNG behind, so an input that cannot be decoded is still
        // a check and not a gap.
        if (!loadTexture(input, texture, reason) || !decodeTopLevel(texture, expected, width, height, reason)) {
            EXPECT_FALSE(outcome.ok);
            EXPECT_FALSE(fs::exists(output));
            continue;
        }
        ++decoded;
        ASSERT_TRUE(outcome.ok) << outcome.reason;
        std::vector<uint8_t> written;
        uint32_t writtenWidth = 0, writtenHeight = 0;
        ASSERT_TRUE(readPng(output, written, writtenWidth, writtenHeight));
        EXPECT_EQ(writtenWidth, width);
        EXPECT_EQ(writtenHeight, height);
        EXPECT_TRUE(written == expected) << "pixels differ";
    }
    // The skip comes after the loop, so the checks on refused inputs have already run and a
    // failure among them still counts.
    if (decoded == 0)
        GTEST_SKIP() << "decodeTopLevel decodes none of the DDS files yet";
}

// A model asked for as PNG is refused with a reason that mentions DDS. The folder must stay empty,
// which rules out a partial PNG as well as any side file.
TEST(ConvertTextures, OnlyDdsConvertsToPng)
{
    ScratchFolder folder;
    const ConvertOutcome outcome = convertFile(std::string(TRELVIK_SAMPLES_DIR) + "/hut.ogf",
                                               folder.path + "/hut.png", OutputFormat::png, {});
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.reason.find("DDS"), std::string::npos) << outcome.reason;
    EXPECT_TRUE(filesBelow(folder.path).empty());
}

// textureName is the name as the model's first material gives it, not a resolved path. The test
// compares it with what the converter writes into the material's extras.
struct TexturedModel {
    std::string path, textureName;
};

// The 3DS cube whose material maps TEST.PNG, found beside it.
bool texturedModel(TexturedModel& out)
{
    out.path = fixturePath("3ds/cube_with_diffuse_texture.3DS");
    // No fixture, a failed load and a texture that is not found all return false, and the caller
    // turns that into a skip rather than a failure.
    if (out.path.empty())
        return false;
    std::string reason;
    Model* model = loadModel(out.path.c_str(), reason);
    if (!model)
        return false;
    // The name is copied into the std::string before destroyModel ends the life of the model it is
    // read from. A model without materials gives an empty name.
    out.textureName = model->materialCount ? model->materials[0].textureName : "";
    destroyModel(model);
    return !findTexture(out.path, out.textureName, TextureSearch{}).empty();
}

// Each conversion writes into a place of its own (the folder itself, then g, o and n), so
// filesBelow shows exactly what that one run produced. The .glb has to go first, while its folder
// holds nothing else.
TEST(ConvertTextures, GlbEmbedsGltfAndObjReferenceNoTexturesLeavesOut)
{
    TexturedModel cube;
    if (!texturedModel(cube))
        GTEST_SKIP() << "findTexture finds no texture for the textured 3DS fixture yet";
    ScratchFolder folder;
    ConvertOutcome outcome = convertFile(cube.path, folder.path + "/cube.glb", OutputFormat::glb, {});
    ASSERT_TRUE(outcome.ok) << outcome.reason;
    tinygltf::TinyGLTF reader;
    tinygltf::Model gltf;
    std::string error, warning;
    ASSERT_TRUE(reader.LoadBinaryFromFile(&gltf, &error, &warning, folder.path + "/cube.glb")) << error;
    ASSERT_EQ(gltf.images.size(), 1u);
    // tinygltf leaves bufferView at -1 for an image that is named by a URI, so a value of 0 or
    // more shows that the PNG lies inside the .glb.
    EXPECT_GE(gltf.images[0].bufferView, 0);
    EXPECT_EQ(gltf.images[0].mimeType, "image/png");
    EXPECT_GT(gltf.images[0].width, 0);   // tinygltf decoded the embedded PNG
    // An unset texture index is -1 in tinygltf. Index 0 shows that the material is really linked
    // to a texture, which the presence of an image alone would not.
    EXPECT_EQ(gltf.materials[0].pbrMetallicRoughness.baseColorTexture.index, 0);
    EXPECT_EQ(gltf.materials[0].extras.Get("textureName").Get<std::string>(), cube.textureName);
    EXPECT_EQ(filesBelow(folder.path), std::vector<std::string>{"cube.glb"});   // nothing beside it

    // The folders g and o do not exist yet, so success here also requires convertFile to create
    // the output's folder.
    ASSERT_TRUE(convertFile(cube.path, folder.path + "/g/cube.gltf", OutputFormat::gltf, {}).ok);
    ASSERT_TRUE(convertFile(cube.path, folder.path + "/o/cube.obj", OutputFormat::obj, {}).ok);
    const std::vector<std::string> gltfFiles = filesBelow(folder.path + "/g");
    ASSERT_EQ(gltfFiles.size(), 3u);   // cube.bin, cube.gltf and the PNG
    // This relies on filesBelow returning sorted names. The PNG sorts either before cube.bin or
    // after cube.gltf: a name like cube_x.png comes last, since '_' sorts after '.', and is taken
    // from place 2, while one starting with a capital comes first and is taken from place 0.
    const std::string png = gltfFiles[0] == "cube.bin" ? gltfFiles[2] : gltfFiles[0];
    EXPECT_EQ(fs::path(png).extension(), ".png");
    const std::vector<uint8_t> gltfText = readFileBytes(folder.path + "/g/cube.gltf");
    EXPECT_NE(std::string(gltfText.begin(), gltfText.end()).find("\"" + png + "\""), std::string::npos);
    const std::vector<uint8_t> mtl = readFileBytes(folder.path + "/o/cube.mtl");
    // The PNG's name is taken from the glTF run and looked for in the OBJ run, so both formats
    // must give the same texture the same file name.
    EXPECT_NE(std::string(mtl.begin(), mtl.end()).find(png), std::string::npos);
    EXPECT_TRUE(fs::exists(folder.path + "/o/" + png));

    // With textures unwanted the model itself still converts: the .bin and .gltf are there and
    // only the PNG is gone.
    ConvertSettings none;
    none.textures.wanted = false;
    ASSERT_TRUE(convertFile(cube.path, folder.path + "/n/cube.gltf", OutputFormat::gltf, none).ok);
    EXPECT_EQ(filesBelow(folder.path + "/n"), (std::vector<std::string>{"cube.bin", "cube.gltf"}));
}

} // namespace

namespace {

// The writers' side of textures, without the lookup: a material with a 2x2 image goes into a
// .glb's buffer and is named by file in .gltf and .mtl, and the glTF outputs validate.
TEST(ConvertTextures, WritersEmbedOrReferenceAnImage)
{
    // The steps of a conversion are called one by one here: load, build the scene, collect the
    // materials, write. Textures are switched off in collectMaterials, so the image attached below
    // is the only one the writers see.
    LoadOutcome loaded = loadBytes(readFileBytes(std::string(TRELVIK_SAMPLES_DIR) + "/hut.ogf"), "hut.ogf");
    ASSERT_NE(loaded.model, nullptr) << loaded.reason;
    ExportScene scene;
    std::string reason;
    ASSERT_TRUE(buildExportScene(*loaded.model, nullptr, scene, reason)) << reason;
    ScratchFolder folder, spool;
    OutputMaterials materials;
    ASSERT_TRUE(collectMaterials(scene, "hut.ogf", "hut", TextureChoice{false, {}}, spool.path, materials, reason))
        << reason;
    ASSERT_FALSE(materials.materials.empty());
    // The record holds no pixels. fileName is what .gltf and .mtl refer to, bytesPath is where the
    // encoded PNG lies, and writePng fills in size, which must equal the file's real length.
    OutputImage image;
    image.fileName = "hut_walls.png";
    image.mimeType = "image/png";
    image.bytesPath = folder.path + "/hut_walls.png";
    // Red, green, blue, and white at alpha 128. The four pixels differ, so swapped channels,
    // flipped rows or a dropped alpha would each show when the image is read back from the .glb.
    const std::vector<uint8_t> pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    ASSERT_TRUE(writePng(image.bytesPath, pixels, 2, 2, image.size, reason)) << reason;
    EXPECT_EQ(image.size, fs::file_size(image.bytesPath));
    materials.images.push_back(image);
    // Index 0 is right only because the images list was empty before the push_back.
    materials.materials[0].textures[textureDiffuse] = 0;

    // The writers receive bare file names and the opener places them in the folder, so the outputs
    // land beside hut_walls.png and can name it without a path.
    const OutputOpener open = folderOpener(folder.path);
    ASSERT_TRUE(writeGlb(scene, materials, "hut.glb", open, reason)) << reason;
    ASSERT_TRUE(writeGltfText(scene, materials, "hut.gltf", open, reason)) << reason;
    ASSERT_TRUE(writeObj(scene, materials, "hut.obj", open, reason)) << reason;

    tinygltf::TinyGLTF reader;
    tinygltf::Model gltf;
    std::string error, warning;
    ASSERT_TRUE(reader.LoadBinaryFromFile(&gltf, &error, &warning, folder.path + "/hut.glb")) << error;
    ASSERT_EQ(gltf.images.size(), 1u);
    EXPECT_GE(gltf.images[0].bufferView, 0);
    EXPECT_EQ(gltf.images[0].width, 2);
    EXPECT_EQ(gltf.images[0].image, pixels);
    EXPECT_EQ(gltf.materials[0].pbrMetallicRoughness.baseColorTexture.index, 0);
    const std::vector<uint8_t> text = readFileBytes(folder.path + "/hut.gltf");
    EXPECT_NE(std::string(text.begin(), text.end()).find("\"uri\": \"hut_walls.png\""), std::string::npos);
    const std::vector<uint8_t> mtl = readFileBytes(folder.path + "/hut.mtl");
    EXPECT_NE(std::string(mtl.begin(), mtl.end()).find("hut_walls.png"), std::string::npos);

    // The validator is optional. The checks above do not need it and have run by the time the test
    // skips.
    const std::string validator = validatorFolder();
    if (validator.empty())
        GTEST_SKIP() << "glTF validator not installed";
    std::string out;
    runMerged(shellQuote(TRELVIK_NODE_PATH) + " " + shellQuote(TRELVIK_VALIDATE_SCRIPT) + " " + shellQuote(validator) +
                  " " + shellQuote(folder.path + "/hut.glb") + " " + shellQuote(folder.path + "/hut.gltf"), out);
    // The verdict is read from the printed reports, not from the exit status: one report with zero
    // errors is expected for each of the two files. Searching on from at + 1 moves past the match
    // just counted.
    size_t clean = 0;
    for (size_t at = out.find("\"errors\":0,"); at != std::string::npos; at = out.find("\"errors\":0,", at + 1))
        ++clean;
    EXPECT_EQ(clean, 2u) << out;
}

} // namespace

namespace {

// A DDS is shown on a quad whose texture is the file itself, however it was named: with
// folders (relative or absolute) its material's name is that path, which no search from the
// file's folder finds again. The converter embeds its picture and trelvik-info reports the file.
TEST(ConvertTextures, ADdsQuadCarriesItsOwnPictureWhateverPathNamesIt)
{
    const std::string sample = std::string(TRELVIK_SAMPLES_DIR) + "/textured-xray/gamedata/textures/props/sign_f.dds";
    ScratchFolder folder;
    fs::create_directories(folder.path + "/a b/c");
    fs::copy_file(sample, folder.path + "/a b/c/sign.DDS");
    // Three spellings: absolute, relative to the working directory, and relative to a copy whose
    // folder has a space and whose extension is in capitals. The last also tests the shell quoting
    // and an extension match that ignores case.
    const std::string paths[] = {
        fs::absolute(sample).lexically_normal().string(),
        fs::relative(sample).string(),
        fs::relative(folder.path + "/a b/c/sign.DDS").string(),
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::string out = folder.path + "/out.glb";
        const ConvertOutcome outcome = convertFile(path, out, OutputFormat::glb, {});
        ASSERT_TRUE(outcome.ok) << outcome.reason;
        // A texture that is left out is reported as a note, so an empty list shows that the
        // picture was neither refused nor lost.
        EXPECT_TRUE(outcome.notes.empty());
        tinygltf::Model gltf;
        ASSERT_TRUE(loadGlb(out, gltf));
        ASSERT_EQ(gltf.images.size(), 1u);
        EXPECT_EQ(gltf.images[0].width, 64);
        ASSERT_EQ(gltf.materials.size(), 1u);
        EXPECT_EQ(gltf.materials[0].pbrMetallicRoughness.baseColorTexture.index, 0);

        std::string json;
        ASSERT_EQ(runInfo("--textures --json " + shellQuote(path), json), 0) << json;
        const nlohmann::json info = nlohmann::json::parse(json);
        // The path must come back exactly as it was given, relative or absolute, with no
        // normalising.
        EXPECT_EQ(info["materials"][0]["texturePath"], path);
        EXPECT_EQ(info["materials"][0]["textureFormat"], "BC1");
    }
}

} // namespace
