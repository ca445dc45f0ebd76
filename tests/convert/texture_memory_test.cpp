// How much of a model's textures trelvik-convert holds at once: one decoded image, however
// many the model names, and none past the size it decodes, which is a note, not a stall.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "tests/convert/convert_support.h"
#include "tools/samples/byte_writer.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// A 32-bit TGA of opaque noise, which no PNG encoder can shrink below its colour bytes.
std::vector<uint8_t> noiseTga(uint16_t side, uint32_t seed)
{
    ByteWriter w;
    w.u8(0).u8(0).u8(2).zeros(5).u16(0).u16(0).u16(side).u16(side).u8(32).u8(0x28);
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(size_t(side) * side * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const uint32_t v = random();
        pixels[i] = uint8_t(v), pixels[i + 1] = uint8_t(v >> 8), pixels[i + 2] = uint8_t(v >> 16);
        pixels[i + 3] = 255;
    }
    w.raw(pixels);
    return w.bytes;
}

// trelvik-convert's exit status and its peak resident memory in KiB.
int convertMeasured(const std::vector<std::string>& args, long& peakKiB)
{
    std::vector<std::string> all = {TRELVIK_CONVERT_PATH, "--quiet"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed blocks back (256 MB by default) to catch late uses, so a
    // sanitized child's peak grows with what it has freed: the very figure measured here.
    static const bool unquarantined = [] {
        const char* given = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(given ? given : "") + (given && *given ? ":" : "") +
                                    "quarantine_size_mb=0";
        return setenv("ASAN_OPTIONS", options.c_str(), 1) == 0;
    }();
    (void)unquarantined;
#endif
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return -1;
    peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// Twelve 1024x1024 textures (4 MiB each decoded, as much again as PNG) cost about what one
// does: each is decoded, written and dropped before the next, and a .glb copies them in from
// their files.
TEST(ConvertTextureMemory, ManyTexturesCostWhatOneDoes)
{
    ScratchFolder folder;
    const std::string textures = folder.path + "/gamedata/textures";
    fs::create_directories(textures);
    constexpr int count = 12;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back("noise_" + std::to_string(i));
        writeFile(textures + "/" + names.back() + ".tga", noiseTga(1024, uint32_t(i + 1)));
    }
    const std::string meshes = folder.path + "/gamedata/meshes";
    fs::create_directories(meshes);
    writeFile(meshes + "/one.ogf", ogfOfMaterials({names[0]}));
    writeFile(meshes + "/many.ogf", ogfOfMaterials(names));
    const long decodedKiB = 1024 * 1024 * 4 / 1024;
    for (const char* extension : {"glb", "gltf"}) {
        long one = 0, many = 0;
        ASSERT_EQ(convertMeasured({meshes + "/one.ogf", folder.path + "/one." + extension}, one), 0);
        ASSERT_EQ(convertMeasured({meshes + "/many.ogf", folder.path + "/many." + extension}, many), 0);
        std::printf("%s: one texture %ld KiB, %d textures %ld KiB\n", extension, one, count, many);
        EXPECT_LT(many - one, 2 * decodedKiB) << extension << ": one texture " << one << " KiB, " << count
                                              << " textures " << many << " KiB";
    }
    // All twelve went out whole.
    EXPECT_GT(fs::file_size(folder.path + "/many.glb"), uintmax_t(count) * 3 * 1024 * 1024);
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(fs::exists(folder.path + "/many_" + names[size_t(i)] + ".png")) << names[size_t(i)];
}

// A 16384x16384 BC1 texture (1 GiB decoded) is left out at once with a note that says why;
// the model converts without it.
TEST(ConvertTextureMemory, ATexturePastTheSizeLimitIsANote)
{
    ScratchFolder folder;
    const std::string textures = folder.path + "/gamedata/textures";
    fs::create_directories(textures);
    ByteWriter header;
    header.text("DDS ").u32(124).u32(0x1 | 0x2 | 0x4 | 0x1000 | 0x80000).u32(16384).u32(16384);
    header.u32(16384 * 16384 / 2).u32(0).u32(1).zeros(44);
    header.u32(32).u32(0x4).text("DXT1").zeros(20).u32(0x1000).zeros(16);
    const std::string huge = textures + "/huge.dds";
    writeFile(huge, header.bytes);
    // The blocks are a hole in the file: 128 MiB it reads as zeros, nothing on the disk.
    ASSERT_EQ(truncate(huge.c_str(), off_t(header.bytes.size()) + 16384LL * 16384 / 2), 0);
    const std::string model = folder.path + "/gamedata/meshes/m.ogf";
    fs::create_directories(fs::path(model).parent_path());
    writeFile(model, ogfOfMaterials({"huge"}));

    std::string out;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(runMerged(shellQuote(TRELVIK_CONVERT_PATH) + " " + shellQuote(model) + " " +
                            shellQuote(folder.path + "/m.glb"),
                        out),
              0)
        << out;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);
    EXPECT_NE(out.find("texture " + huge + " left out: 16384x16384 is larger than the 8192x8192 the converter decodes"),
              std::string::npos)
        << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}
