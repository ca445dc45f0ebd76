// The one texture lookup, as every tool that makes one uses it: trelvik-info --textures,
// trelvik-convert and trelvik-shot --textured. Links leading outside every root are refused
// with a reason, a DDS quad's texture is the file itself, and a model of many materials beside
// a huge texture folder lists that folder once.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/convert/convert_support.h"
#include "tests/support/fixtures.h"
#include "tools/samples/byte_writer.h"
#include "tools/samples/xray_files.h"

namespace fs = std::filesystem;
using namespace xray;

namespace {

struct Tool {
    const char* name;
    std::string command;   // the model's path and, where the tool writes, OUT follow
    bool writes;
};

std::vector<Tool> tools(const std::string& scratch)
{
    std::vector<Tool> out = {
        {"trelvik-info", shellQuote(TRELVIK_INFO_PATH) + " --textures --json", false},
        {"trelvik-convert", shellQuote(TRELVIK_CONVERT_PATH), true},
    };
#ifdef TRELVIK_SHOT_PATH
    out.push_back({"trelvik-shot", shellQuote(TRELVIK_SHOT_PATH) + " --textured --mode solid --size 64x64", true});
#endif
    (void)scratch;
    return out;
}

double secondsOf(const std::string& command, std::string& out, int& status)
{
    const auto start = std::chrono::steady_clock::now();
    status = runMerged(command, out);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// 300 materials naming missing textures beside a textures folder of 100,000 files: the folder
// is listed once for the run, not once a material, so each tool takes well under a second.
TEST(TextureLookupInTools, ManyMaterialsBesideAHugeFolderListItOnce)
{
    ScratchFolder folder;
    const std::string textures = folder.path + "/gamedata/textures";
    fs::create_directories(textures);
    for (int i = 0; i < 100000; ++i) {
        const int fd = open((textures + "/t" + std::to_string(i) + ".dds").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
        names.push_back("missing\\texture_" + std::to_string(i));
    const std::string model = folder.path + "/gamedata/meshes/many.ogf";
    writeFile(model, ogfOfMaterials(names));
    for (const Tool& tool : tools(folder.path)) {
        std::string out;
        int status = 0;
        const std::string command =
            tool.command + " " + shellQuote(model) + (tool.writes ? " " + shellQuote(folder.path + "/out.png") : "");
        const std::string glbCommand = std::string(tool.name) == "trelvik-convert"
                                           ? tool.command + " " + shellQuote(model) + " " + shellQuote(folder.path + "/o.glb")
                                           : command;
        // A lookup once a material costs tens of seconds on every run; a run over the bound
        // on a loaded machine is timed again, up to three times, and the best counts.
        double seconds = 1e9;
        for (int run = 0; run < 3 && seconds >= 1.0; ++run) {
            seconds = std::min(seconds, secondsOf(glbCommand, out, status));
            if (status != 0)
                break;
        }
        EXPECT_EQ(status, 0) << tool.name << ": " << out;
        EXPECT_LT(seconds, 1.0) << tool.name;
        std::printf("%s: %.3f s\n", tool.name, seconds);
    }
}

// Links in a texture folder: one to a file outside every root, one to a folder outside, one
// that stays inside. Only the last is used; the others are refused with a reason naming them,
// and nothing behind them is read or copied into an output.
TEST(TextureLookupInTools, LinksOutsideEveryRootAreRefused)
{
    ScratchFolder folder;
    const std::string secretDds = std::string(TRELVIK_SAMPLES_DIR) + "/textured-xray/gamedata/textures/props/sign_f.dds";
    const std::string elsewhere = folder.path + "/elsewhere";
    fs::create_directories(elsewhere);
    fs::copy_file(secretDds, elsewhere + "/secret.dds");
    const std::string textures = folder.path + "/pack/gamedata/textures";
    fs::create_directories(textures + "/real");
    fs::copy_file(secretDds, textures + "/real/inside.dds");
    fs::create_symlink(elsewhere + "/secret.dds", textures + "/link.dds");
    fs::create_symlink(elsewhere, textures + "/linkdir");
    fs::create_symlink("real/inside.dds", textures + "/alias.dds");
    const std::string model = folder.path + "/pack/gamedata/meshes/m.ogf";
    writeFile(model, ogfOfMaterials({"link", "linkdir\\secret", "alias"}));

    std::string out;
    ASSERT_EQ(runInfo("--textures --json " + shellQuote(model) + " 2>&1", out), 0) << out;
    const size_t start = out.find('{');
    const std::string json = out.substr(start, out.find('\n', start) - start);
    const nlohmann::json record = nlohmann::json::parse(json);
    EXPECT_TRUE(record["materials"][0]["texturePath"].is_null()) << json;
    EXPECT_TRUE(record["materials"][1]["texturePath"].is_null()) << json;
    EXPECT_EQ(record["materials"][2]["texturePath"], textures + "/alias.dds");
    for (const char* refused : {"/link.dds: a link", "/linkdir/secret.dds: a link"})
        EXPECT_NE(out.find(refused), std::string::npos) << refused << "\n" << out;

    // The converter embeds the one texture inside, and says why the others are left out.
    const std::string glb = folder.path + "/m.glb";
    EXPECT_EQ(runMerged(shellQuote(TRELVIK_CONVERT_PATH) + " " + shellQuote(model) + " " + shellQuote(glb), out), 0)
        << out;
    EXPECT_NE(out.find("link.dds: a link to a file outside every texture folder"), std::string::npos) << out;
    const std::vector<uint8_t> bytes = readFileBytes(glb);
    const std::string text(bytes.begin(), bytes.end());
    size_t images = 0;
    for (size_t at = text.find("image/png"); at != std::string::npos; at = text.find("image/png", at + 1))
        ++images;
    EXPECT_EQ(images, 1u) << out;
}

// A DDS file converted as a model is a quad showing that very texture, in every tool.
TEST(TextureLookupInTools, ADdsQuadsTextureIsTheFileItself)
{
    ScratchFolder folder;
    const std::string dds = std::string(TRELVIK_SAMPLES_DIR) + "/textured-xray/gamedata/textures/props/sign_f.dds";
    std::string out;
    ASSERT_EQ(runInfo("--textures --json " + shellQuote(dds), out), 0) << out;
    EXPECT_EQ(nlohmann::json::parse(out)["materials"][0]["texturePath"], dds);
    const std::string glb = folder.path + "/quad.glb";
    ASSERT_EQ(runMerged(shellQuote(TRELVIK_CONVERT_PATH) + " " + shellQuote(dds) + " " + shellQuote(glb), out), 0)
        << out;
    const std::vector<uint8_t> bytes = readFileBytes(glb);
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("image/png"), std::string::npos);
}

// No tool writes over a file it read: the model, a companion or a texture, whatever OUT is
// called. Each is refused, and the file is as it was.
TEST(TextureLookupInTools, NoToolWritesOverAFileItRead)
{
    ScratchFolder folder;
    fs::copy(std::string(TRELVIK_SAMPLES_DIR) + "/textured-xray", folder.path + "/x", fs::copy_options::recursive);
    fs::copy(std::string(TRELVIK_SAMPLES_DIR) + "/dynamic", folder.path + "/dynamic", fs::copy_options::recursive);
    const std::string sign = folder.path + "/x/gamedata/meshes/props/sign.ogf";
    const std::string texture = folder.path + "/x/gamedata/textures/props/sign_f.dds";
    const std::string crate = folder.path + "/dynamic/props/crate.model";
    const std::string lid = folder.path + "/dynamic/props/crate_lid.mesh";
    const std::string convert = shellQuote(TRELVIK_CONVERT_PATH);
    struct Case {
        std::string command;
        std::string victim;
    };
    std::vector<Case> cases = {
        {convert + " --to glb " + shellQuote(sign) + " " + shellQuote(texture), texture},
        {convert + " --to glb " + shellQuote(crate) + " " + shellQuote(lid), lid},
    };
#ifdef TRELVIK_SHOT_PATH
    const std::string shot = shellQuote(TRELVIK_SHOT_PATH);
    cases.push_back({shot + " --textured --mode solid " + shellQuote(sign) + " " + shellQuote(texture), texture});
    cases.push_back({shot + " --contact-sheet " + shellQuote(texture) + " " + shellQuote(sign), texture});
    cases.push_back({shot + " " + shellQuote(crate) + " " + shellQuote(lid), lid});
#endif
    for (const Case& c : cases) {
        const std::vector<uint8_t> before = readFileBytes(c.victim);
        std::string out;
        EXPECT_NE(runMerged(c.command, out), 0) << c.command << "\n" << out;
        EXPECT_EQ(readFileBytes(c.victim), before) << c.command << "\n" << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
}
