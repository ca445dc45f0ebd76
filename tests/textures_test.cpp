// Textures without GL: where a material's texture is found, what each reader makes of a
// file (real ones from other programs, small ones written here), and hostile headers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include "loaders/textures.h"
#include "tools/samples/byte_writer.h"
#include "tests/support/fixtures.h"
#include "tests/support/scratch_folder.h"

namespace {

// A scratch folder tree, removed at the end.
struct TempTree {
    // Declared before `root`, which is initialised from it; members are built in declaration
    // order. Its destructor removes the tree.
    ScratchFolder folder{"textures"};
    // Empty when the folder could not be made, in which case the paths below would start at the
    // file system's root. The lookup test asserts on it before adding files.
    std::string root = folder.path;
    // Writes `bytes` at root/relative, making the folders on the way.
    std::string add(const std::string& relative, const std::vector<uint8_t>& bytes = {1})
    {
        // Makes each parent in turn: for "a/b/c.dds" first root/a, then root/a/b. The result of
        // mkdir is ignored, because a folder made for an earlier file is already there.
        for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1))
            mkdir((root + "/" + relative.substr(0, slash)).c_str(), 0755);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a caller can read the file.
        std::ofstream(root + "/" + relative, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return root + "/" + relative;
    }
};

// Sets the texture search path for one scope. Leaving the scope removes the variable instead of
// putting back an earlier value, and the setting holds for the whole process, so scopes must not
// overlap.
struct ScopedEnvironment {
    explicit ScopedEnvironment(const std::string& value) { setenv("TRELVIK_TEXTURE_PATH", value.c_str(), 1); }
    ~ScopedEnvironment() { unsetenv("TRELVIK_TEXTURE_PATH"); }
};

TEST(TextureLookup, RulesAsATable)
{
    // The lookup cases need files that exist but not ones that decode, so nearly all rest on the
    // single byte that add writes by default.
    TempTree t;
    ASSERT_FALSE(t.root.empty());
    t.add("xraygame/gamedata/meshes/props/box.ogf");
    // The folder and file names on disk differ in case from the name asked for below, so a lookup
    // by exact spelling would miss this file.
    const std::string xrayBox = t.add("xraygame/gamedata/textures/Props/Box_Wood.DDS");
    t.add("fouragame/content/meshes/items/lamp.model");
    const std::string fourALamp = t.add("fouragame/content/textures/items/lamp.tga");
    t.add("cube/cube.3ds");
    const std::string cubePng = t.add("cube/test.png");
    // The same name exists beside the model and in its textures folder; only the order of the
    // search decides which one is returned.
    const std::string besideOverTree = t.add("cube/grass.dds");
    t.add("cube/textures/grass.dds");
    const std::string inTexturesFolder = t.add("cube/textures/stone.jpg");
    const std::string fromEnvironment = t.add("shared/env_only.bmp");
    const std::string fromOption = t.add("extra/option_only.png");
    // The target of the refused names. It really exists one level above the model's folder, so an
    // empty result shows that the path was refused and not just that nothing was there.
    t.add("secret.dds");
    t.add("cube/sub/x.dds");
    const std::string wrongExtension = t.add("cube/bark.dds");
    // Byte order puts 'T' (0x54) before 't' (0x74), so "Twin.dds" is the expected one whatever
    // order the folder lists them in.
    const std::string firstSpelling = t.add("cube/Twin.dds");
    t.add("cube/twin.DDS");
    // A colon separates the folders. The first does not exist, so finding env_only in the second
    // also shows that a missing entry does not end the search. The variable is set for the whole
    // table.
    ScopedEnvironment environment("/nonexistent:" + t.root + "/shared");

    const std::string xray = t.root + "/xraygame/gamedata/meshes/props/box.ogf";
    const std::string fourA = t.root + "/fouragame/content/meshes/items/lamp.model";
    const std::string cube = t.root + "/cube/cube.3ds";
    TextureSearch withOption;
    withOption.extraRoots = {t.root + "/extra"};
    TextureSearch noEnvironment;
    // The variable stays set while this search runs, so an empty result can only come from the
    // switch.
    noEnvironment.useEnvironment = false;
    const struct {
        const char* what;
        std::string model, name;
        TextureSearch search;
        // The full path as it is spelled on disk, or "" when nothing may be found.
        std::string expected;
    } cases[] = {
        {"X-Ray tree, backslashes, every part in another case", xray, "props\\box_wood", {}, xrayBox},
        {"4A tree", fourA, "items\\lamp", {}, fourALamp},
        {"3DS map beside the model in another case", cube, "TEST.PNG", {}, cubePng},
        {"the model's folder before its textures folder", cube, "grass", {}, besideOverTree},
        {"an ancestor's textures folder", cube, "stone", {}, inTexturesFolder},
        {"the environment variable", cube, "env_only", {}, fromEnvironment},
        {"the environment variable switched off", cube, "env_only", noEnvironment, ""},
        {"--texture-dir", cube, "option_only", withOption, fromOption},
        {"a converted texture under the stored extension", cube, "bark.tga", {}, wrongExtension},
        {"of two spellings on disk the first in byte order", cube, "TWIN", {}, firstSpelling},
        {"a '..' part is refused", cube, "..\\secret", {}, ""},
        {"a '..' part deeper down is refused", cube, "sub\\..\\..\\secret", {}, ""},
        {"an absolute path is refused", cube, t.root + "/secret.dds", {}, ""},
        {"a drive letter is refused", cube, "C:\\secret", {}, ""},
        {"a missing texture", cube, "nothing_here", {}, ""},
        {"an empty name", cube, "", {}, ""},
        {"a folder is not a texture", cube, "sub", {}, ""},
    };
    // EXPECT instead of ASSERT, so one wrong rule does not hide the rows after it.
    for (const auto& c : cases)
        EXPECT_EQ(findTexture(c.model, c.name, c.search), c.expected) << c.what;
}

// The four letters of the compression code as a little-endian number: 0x44, 0x58, 0x54, 0x31 are
// the bytes of "DXT1".
constexpr uint32_t dxt1 = 0x31545844, dx10 = 0x30315844;

TEST(DdsTexture, UncompressedLayoutsBecomeRgba8)
{
    // Two texels each: a colour and a second one to see the channel order.
    const struct {
        // The rows vary the masks and the pixel size; the result has four bytes per texel whatever
        // the file stored.
        const char* what;
        ByteWriter file;
        // Narrow channels are stretched to the full 0 to 255. In the 4444 row 0x8F00 has alpha 8,
        // which becomes 8 * 17 = 136, and red 15, which becomes 255. In the 5551 row 0x7C00 has
        // its top bit clear, so the red texel gets alpha 0. A layout without alpha gives 255.
        std::vector<uint8_t> expected;
    } cases[] = {
        {"BGR8", ddsHeader(2, 1, 1, 0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF).u8(3).u8(2).u8(1).u8(30).u8(20).u8(10),
         {1, 2, 3, 255, 10, 20, 30, 255}},
        {"BGRA8", ddsHeader(2, 1, 1, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000).u32(0x80010203).u32(0x00FFFFFF),
         {1, 2, 3, 128, 255, 255, 255, 0}},
        {"RGBA8", ddsHeader(2, 1, 1, 0x41, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000).u32(0x80030201).u32(0xFF000000),
         {1, 2, 3, 128, 0, 0, 0, 255}},
        {"565", ddsHeader(2, 1, 1, 0x40, 0, 16, 0xF800, 0x07E0, 0x001F).u16(0xF800).u16(0x07FF),
         {255, 0, 0, 255, 0, 255, 255, 255}},
        {"4444", ddsHeader(2, 1, 1, 0x41, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000).u16(0x8F00).u16(0xF0F0),
         {255, 0, 0, 136, 0, 255, 0, 255}},
        {"5551", ddsHeader(2, 1, 1, 0x41, 0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000).u16(0x7C00).u16(0x801F),
         {255, 0, 0, 0, 0, 0, 255, 255}},
        {"L8", ddsHeader(2, 1, 1, 0x20000, 0, 8, 0xFF).u8(7).u8(200), {7, 7, 7, 255, 200, 200, 200, 255}},
        {"L8A8", ddsHeader(2, 1, 1, 0x20001, 0, 16, 0xFF, 0, 0, 0xFF00).u16(0x4007).u16(0xFFC8),
         {7, 7, 7, 64, 200, 200, 200, 255}},
        {"A8 keeps the colour white", ddsHeader(2, 1, 1, 0x2, 0, 8, 0, 0, 0, 0xFF).u8(0).u8(90),
         {255, 255, 255, 0, 255, 255, 255, 90}},
        {"DX10 RGBA8", ddsHeader(2, 1, 1, 0x4, dx10).u32(28).u32(3).u32(0).u32(1).u32(0).u32(0x04030201).u32(0xFF0000FF),
         {1, 2, 3, 4, 255, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        Texture texture;
        std::string reason;
        ASSERT_TRUE(readTexture(c.file.bytes.data(), c.file.bytes.size(), texture, reason)) << c.what << ": " << reason;
        // Asserted, because the checks after it index level 0.
        ASSERT_EQ(texture.levels.size(), 1u) << c.what;
        EXPECT_EQ(texture.format, TexelFormat::rgba8) << c.what;
        EXPECT_EQ(texture.levels[0].bytes, c.expected) << c.what;
    }
}

TEST(DdsTexture, BlocksStayAsTheFileHasThemWithEveryWholeMipLevel)
{
    // 8x8 BC1 with four levels: 4 blocks, 1, 1, 1.
    ByteWriter file = ddsHeader(8, 8, 4, 0x4, dxt1);
    // An 8x8 level takes 2x2 blocks; 4x4, 2x2 and 1x1 take one each, seven in all. The first
    // colour (0xFFFF) is larger than the second (0), which is how BC1 marks a block with four
    // opaque colours.
    for (int block = 0; block < 7; ++block)
        file.u16(0xFFFF).u16(0).u32(0);   // four-colour blocks: opaque
    Texture texture;
    std::string reason;
    ASSERT_TRUE(readTexture(file.bytes.data(), file.bytes.size(), texture, reason)) << reason;
    EXPECT_EQ(texture.format, TexelFormat::bc1);
    EXPECT_FALSE(texture.hasAlpha);
    EXPECT_EQ(texture.formatName, "BC1");
    ASSERT_EQ(texture.levels.size(), 4u);
    // Four blocks of 8 bytes, still compressed; decoded texels would take 8 * 8 * 4 = 256.
    EXPECT_EQ(texture.levels[0].bytes.size(), 32u);
    EXPECT_EQ(texture.levels[3].width, 1u);
    // A 1x1 level still occupies a whole block.
    EXPECT_EQ(texture.levels[3].bytes.size(), 8u);

    // A three-colour block that uses its transparent entry makes the texture alpha-tested.
    ByteWriter holes = ddsHeader(4, 4, 1, 0x4, dxt1).u16(0).u16(0xFFFF).u32(0xC0);
    // The first colour is now the smaller one, which selects the mode with a transparent entry.
    // Each texel has two index bits, lowest first, so 0xC0 sets bits 6 and 7: texel 3 picks entry
    // 3 and the others entry 0. The same Texture is filled again, so nothing of the earlier four
    // levels may show through.
    ASSERT_TRUE(readTexture(holes.bytes.data(), holes.bytes.size(), texture, reason)) << reason;
    EXPECT_EQ(texture.format, TexelFormat::bc1a);
    EXPECT_TRUE(texture.hasAlpha);
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(decodeTopLevel(texture, rgba, width, height, reason)) << reason;
    EXPECT_EQ(rgba[3 * 4 + 3], 0);    // texel 3 picks entry 3
    // Texel 0 picks entry 0, an opaque colour, so the hole stays limited to the texel that asked
    // for it.
    EXPECT_EQ(rgba[3], 255);
}

TEST(DdsTexture, HostileHeadersFailCleanlyOrKeepWhatIsWhole)
{
    // 128 bytes of header and one 8-byte block: the smallest whole BC1 file, cut at each length at
    // the end of this test.
    ByteWriter bc1Top = ddsHeader(4, 4, 1, 0x4, dxt1).zeros(8);
    const struct {
        const char* what;
        ByteWriter file;
        // A damaged file may still load when its top level is whole; the reader then keeps the
        // levels that are complete.
        bool loads;
        // Compared only for rows that load. In the cut mip chain 32 + 8 + 4 bytes follow the
        // header: the first level takes 32, the second 8, and the third needs 8 but finds 4, so
        // two remain. The 1024x1024 row would need 256 * 256 * 8 = 524288 bytes and has 100.
        size_t levels;
    } cases[] = {
        {"header cut short", ByteWriter().text("DDS ").u32(124).u32(0), false, 0},
        {"zero width", ddsHeader(0, 4, 1, 0x4, dxt1).zeros(8), false, 0},
        {"a side over 16384", ddsHeader(16385, 4, 1, 0x4, dxt1).zeros(8), false, 0},
        {"sides of 4 billion", ddsHeader(0xFFFFFFFF, 0xFFFFFFFF, 1, 0x4, dxt1), false, 0},
        {"lies about its size", ddsHeader(1024, 1024, 1, 0x4, dxt1).zeros(100), false, 0},
        {"an unknown compression", ddsHeader(4, 4, 1, 0x4, 0x12345678).zeros(16), false, 0},
        {"masks past the pixel size", ddsHeader(1, 1, 1, 0x40, 0, 16, 0xFF0000, 0xFF00, 0xFF).zeros(4), false, 0},
        {"a pixel size of 12 bits", ddsHeader(1, 1, 1, 0x40, 0, 12, 0xF00, 0xF0, 0xF).zeros(4), false, 0},
        {"no pixel format at all", ddsHeader(1, 1, 1, 0, 0).zeros(4), false, 0},
        {"DX10 header cut short", ddsHeader(4, 4, 1, 0x4, dx10).u32(71), false, 0},
        {"an unknown DXGI format", ddsHeader(4, 4, 1, 0x4, dx10).u32(2).u32(3).u32(0).u32(1).u32(0).zeros(256), false, 0},
        {"a thousand mip levels for one", ddsHeader(4, 4, 1000, 0x4, dxt1).zeros(8), true, 1},
        {"a mip chain cut in the middle", ddsHeader(8, 8, 4, 0x4, dxt1).zeros(32 + 8 + 4), true, 2},
        {"a volume shows its first slice",
         ddsHeader(4, 4, 3, 0x4, dx10).u32(71).u32(4).u32(0).u32(1).u32(0).zeros(8 * 4), true, 1},
    };
    for (const auto& c : cases) {
        Texture texture;
        std::string reason;
        const bool loaded = readTexture(c.file.bytes.data(), c.file.bytes.size(), texture, reason);
        EXPECT_EQ(loaded, c.loads) << c.what << ": " << reason;
        // The branch follows what really happened, so a row with the wrong outcome still has its
        // level count or its reason checked.
        if (loaded)
            EXPECT_EQ(texture.levels.size(), c.levels) << c.what;
        else
            EXPECT_FALSE(reason.empty()) << c.what;
    }
    // Every prefix of a good file is refused with a reason or read whole, never past its end.
    for (size_t length = 0; length < bc1Top.bytes.size(); ++length) {
        // A copy of exactly the cut length, so a memory checker can notice a read past the cut.
        std::vector<uint8_t> cut(bc1Top.bytes.begin(), bc1Top.bytes.begin() + long(length));
        Texture texture;
        std::string reason;
        // The only level needs all 136 bytes, so no shorter length may load.
        EXPECT_FALSE(readTexture(cut.data(), cut.size(), texture, reason)) << length;
    }
}

// An uncompressed TGA, bottom row first as the format's default origin.
ByteWriter bottomUpTga()
{
    ByteWriter w;
    // The 18-byte TGA header: type 2 is uncompressed true colour, then come the width 1, the
    // height 2 and 24 bits per pixel. The last byte, 0, leaves the origin at the bottom left.
    w.u8(0).u8(0).u8(2).zeros(5).u16(0).u16(0).u16(1).u16(2).u8(24).u8(0);
    w.u8(0).u8(0).u8(255);   // bottom row: red (stored B, G, R)
    w.u8(255).u8(0).u8(0);   // top row: blue
    return w;
}

TEST(ImageTexture, RowsComeTopFirstAndBadImagesFail)
{
    const ByteWriter tga = bottomUpTga();
    Texture texture;
    std::string reason;
    ASSERT_TRUE(readTexture(tga.bytes.data(), tga.bytes.size(), texture, reason)) << reason;
    EXPECT_EQ(texture.formatName, "TGA");
    EXPECT_FALSE(texture.hasAlpha);
    // The file stores red first, but the top row, blue, must come out first. The order also
    // changes from B, G, R to R, G, B, and the alpha that 24 bits lack is filled with 255.
    EXPECT_EQ(texture.levels[0].bytes, (std::vector<uint8_t>{0, 0, 255, 255, 255, 0, 0, 255}));

    // A BMP whose height is negative stores its rows top down: the same picture, read whole.
    ByteWriter topDown;
    // A 14-byte file header and a 40-byte info header, then 8 bytes of pixels: two rows of one
    // 4-byte texel. The pixels therefore start at 54 and the file is 62 bytes long.
    topDown.text("BM").u32(14 + 40 + 8).u32(0).u32(14 + 40).u32(40).u32(1).i32(-2).u16(1).u16(32).u32(0).u32(8)
        .u32(2835).u32(2835).u32(0).u32(0);
    topDown.u8(255).u8(0).u8(0).u8(255).u8(0).u8(0).u8(255).u8(255);   // BGRA: blue above red
    ASSERT_TRUE(readTexture(topDown.bytes.data(), topDown.bytes.size(), texture, reason)) << reason;
    EXPECT_EQ(texture.formatName, "BMP");
    // The height comes out as a plain count of rows, without the sign that only tells their order.
    ASSERT_EQ(texture.levels[0].height, 2u);
    EXPECT_EQ(texture.levels[0].bytes, (std::vector<uint8_t>{0, 0, 255, 255, 255, 0, 0, 255}));

    const struct {
        const char* what;
        // PNG numbers are big-endian while the writer stores the low byte first, so they are
        // written swapped: u32(0x0D000000) puts down 00 00 00 0D, a length of 13. The bytes 00 00
        // 50 00 are a width of 20480, and u32(0x00000040) puts down 40 00 00 00, the claimed
        // gigabyte, with 64 bytes behind it.
        ByteWriter file;
    } bad[] = {
        {"not an image", ByteWriter().text("hello, world")},
        {"empty", ByteWriter()},
        {"a PNG signature and nothing else", ByteWriter().u8(0x89).text("PNG\r\n\x1a\n")},
        {"a PNG over 16384 wide",
         ByteWriter().u8(0x89).text("PNG\r\n\x1a\n").u32(0x0D000000).text("IHDR").u8(0).u8(0).u8(0x50).u8(0x00)
             .u32(0x01000000).u8(8).u8(6).u8(0).u8(0).u8(0).u32(0)},
        // The decoder would allocate what a chunk claims before reading it.
        {"a PNG chunk that claims a gigabyte",
         ByteWriter().u8(0x89).text("PNG\r\n\x1a\n").u32(0x0D000000).text("IHDR").u32(0x00020000).u32(0x00020000)
             .u8(8).u8(2).u8(0).u8(0).u8(0).u32(0).u32(0x00000040).text("IDAT").zeros(64)},
        // The decoder quotes an unknown chunk's four bytes: they must not break the line.
        {"a PNG chunk named by a newline",
         ByteWriter().u8(0x89).text("PNG\r\n\x1a\n").u32(0x0D000000).text("IHDR").u32(0x01000000).u32(0x01000000)
             .u8(8).u8(6).u8(0).u8(0).u8(0).u32(0).u32(0).text("\n\nAB").u32(0).zeros(16)},
    };
    // The decoder builds a Huffman table before checking its counts: more than 256 codes write
    // past the table (the fuzzer's file). Refused too with the counts past the segment's end,
    // where the decoder would still read them.
    ByteWriter huffman;
    // The segment length 0x13 is 19: two bytes for itself, one for the table's class and number,
    // and 16 counts. The counts add up to 4 + 15 * 138 = 2074 codes.
    huffman.u8(0xFF).u8(0xD8).u8(0xFF).u8(0xC4).u8(0x00).u8(0x13).u8(0x00).u8(4).raw(std::vector<uint8_t>(15, 138));
    ByteWriter cutHuffman;
    // A length of 3 ends the segment right after the table's class and number. The 16 bytes behind
    // it, read as counts, give 255 + 255 = 510 codes.
    cutHuffman.u8(0xFF).u8(0xD8).u8(0xFF).u8(0xC4).u8(0x00).u8(0x03).u8(0x10).u8(0xFF).u8(0xFF).zeros(14);
    const std::vector<uint8_t> found = readFileBytes(std::string(TRELVIK_SAMPLES_DIR) +
                                                     "/../fuzz/regressions/texture_image-crash-320043dd64c2.bin");
    for (const std::vector<uint8_t>& jpeg : {huffman.bytes, cutHuffman.bytes, found}) {
        EXPECT_FALSE(readTexture(jpeg.data(), jpeg.size(), texture, reason));
        // The whole text is compared, so a file turned down for some other reason does not pass.
        // That shows the count check comes before the decoder runs.
        EXPECT_EQ(reason, "JPEG: a Huffman table holds more than 256 codes");
    }

    for (const auto& c : bad) {
        EXPECT_FALSE(readTexture(c.file.bytes.data(), c.file.bytes.size(), texture, reason)) << c.what;
        EXPECT_FALSE(reason.empty()) << c.what;
        // Reasons are shown as a single line, so bytes quoted from the file must not bring a line
        // break with them.
        EXPECT_EQ(reason.find('\n'), std::string::npos) << c.what << ": " << reason;
    }
}

// Every texture file among the samples and fixtures reads and decodes; every prefix of the
// samples' own fails with a reason or reads whole levels.
TEST(TextureFiles, SamplesAndFixturesReadAndEveryCutSampleFailsCleanly)
{
    size_t textures = 0;
    for (const std::string& path : sampleAndFixtureFiles()) {
        // The comparison is case-sensitive. A path without a dot gives npos + 1 = 0, so the whole
        // path is compared and the file is skipped.
        const std::string extension = path.substr(path.find_last_of('.') + 1);
        if (extension != "dds" && extension != "png")
            continue;
        const std::vector<uint8_t> bytes = readFileBytes(path);
        Texture texture;
        std::string reason;
        // The header-only DDS samples hold no pixels: refused, with a reason.
        if (!readTexture(bytes.data(), bytes.size(), texture, reason)) {
            // Being refused is accepted only for files no longer than a bare DDS header; a larger
            // texture that does not read fails the test.
            EXPECT_LE(bytes.size(), 128u) << path << ": " << reason;
            continue;
        }
        ++textures;
        // The fixtures' top levels are decoded by the test above; here their smallest.
        const bool sample = path.find("/samples/") != std::string::npos;
        std::vector<uint8_t> rgba;
        // Samples are decoded from level 0 down. For a fixture the loop starts at the last level
        // and runs once.
        for (size_t level = sample ? 0 : texture.levels.size() - 1; level < texture.levels.size(); ++level)
            EXPECT_TRUE(decodeLevel(texture, level, rgba, reason)) << path << " level " << level << ": " << reason;
        if (!sample)
            continue;
        // A step of 7 keeps the number of reads down, and since it shares no factor with 8 the
        // cuts still fall at every offset within an 8-byte block.
        for (size_t length = 0; length < bytes.size(); length += 7) {
            Texture cut;
            if (readTexture(bytes.data(), length, cut, reason)) {
                ASSERT_FALSE(cut.levels.empty()) << path << " cut at " << length;
                // The last level kept lies closest to the cut, so it is the one that would be
                // short if the reader counted a partial level as whole.
                EXPECT_TRUE(decodeLevel(cut, cut.levels.size() - 1, rgba, reason)) << path << " cut at " << length;
            } else {
                EXPECT_FALSE(reason.empty()) << path << " cut at " << length;
            }
        }
    }
    // Guards against a pass with nothing tested, as when the folders are empty or the filter above
    // matches no file.
    EXPECT_GE(textures, 4u);
}

// Two materials on one file read it once; a name that finds nothing, or a file that does not
// read, leaves its material untextured.
TEST(ModelTextureSet, SharedFilesAreReadOnceAndMissingOnesLeaveTheMaterial)
{
    TempTree t;
    // Only the folder of this path matters to the lookup. The Model is built by hand below and the
    // one-byte file is not parsed.
    const std::string modelPath = t.add("model.ogf");
    const std::string wood = t.add("wood.tga", bottomUpTga().bytes);
    // Found by name but ending inside its header: this is the case of a file that exists and does
    // not read.
    t.add("broken.dds", {'D', 'D', 'S', ' ', 1, 2, 3});
    // The first two names lead to the same file on disk, one without an extension and one in
    // another case. The last is a material with no texture name.
    const char* names[] = {"wood", "WOOD.TGA", "missing", "broken", ""};
    Model model{};
    for (const char* name : names) {
        Material* material = appendMaterial(model);
        ASSERT_NE(material, nullptr);
        // The Model takes ownership of both strings, so they are made with copyString and not
        // pointed at the literals.
        material->textureName = copyString(name);
        material->shaderName = copyString("default");
    }
    ModelTextures textures;
    loadModelTextures(model, modelPath, TextureSearch{}, textures);
    EXPECT_EQ(textures.textures.size(), 1u);
    EXPECT_EQ(textures.paths, std::vector<std::string>{wood});
    // One entry per material, an index into the textures or -1 for none. Both spellings of wood
    // share index 0.
    EXPECT_EQ(textures.materialTexture, (std::vector<int32_t>{0, 0, -1, -1, -1}));
    // Only the broken file counts as a problem. A name that finds nothing and an empty name leave
    // their material untextured without a message.
    ASSERT_EQ(textures.problems.size(), 1u);
    EXPECT_NE(textures.problems[0].find("broken.dds"), std::string::npos);
    // The Model is a local variable, so only what it holds is released; destroyModel is for one
    // that a load returned.
    releaseModel(model);
}

TEST(ModelTextureSet, TheDdsQuadShowsItsOwnFile)
{
    TempTree t;
    // A single 4x4 block is enough here, since the test is about which file is found and not about
    // its colours.
    ByteWriter file = ddsHeader(4, 4, 1, 0x4, dxt1).zeros(8);
    const std::string path = t.add("plain.dds", file.bytes);
    std::string reason;
    // A DDS file can be opened as a model in its own right. The result has one material, and its
    // texture must lead back to the very file that was opened.
    Model* model = loadModel(path.c_str(), reason);
    ASSERT_NE(model, nullptr) << reason;
    ModelTextures textures;
    loadModelTextures(*model, path, TextureSearch{}, textures);
    EXPECT_EQ(textures.paths, std::vector<std::string>{path});
    EXPECT_EQ(textures.materialTexture, std::vector<int32_t>{0});
    destroyModel(model);
}

// The fixtures' DDS files hold one picture in several layouts. Against the BC7 one (the
// closest to the source), over the texels every alpha layout has opaque: the mean channel
// difference stays within what each compression loses.
TEST(DdsFixtures, EveryLayoutDecodesToTheSamePicture)
{
    const std::string reference = fixturePath("textures/BC7_RGBA_Modern.dds");
    // The outside fixtures are optional, so the test is skipped without them. Only the reference
    // is looked for; once it is there, a missing companion layout is a failure.
    if (reference.empty())
        GTEST_SKIP() << "../shared/fixtures/textures is not here";
    // ASSERT needs a function that returns void and leaves only that function, so the results go
    // out through references and the callers ask HasFatalFailure before they use them.
    auto decode = [](const std::string& path, std::vector<uint8_t>& rgba, Texture& texture) {
        std::string reason;
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(loadTexture(path, texture, reason)) << reason;
        ASSERT_TRUE(decodeTopLevel(texture, rgba, width, height, reason)) << reason;
        EXPECT_EQ(width, 1280u);
        EXPECT_EQ(height, 720u);
        // Halving 1280 down to 1 gives 1280, 640, 320, 160, 80, 40, 20, 10, 5, 2, 1: eleven
        // levels.
        EXPECT_EQ(texture.levels.size(), 11u) << path;
    };
    std::vector<uint8_t> bc7, bc1;
    Texture texture;
    decode(reference, bc7, texture);
    EXPECT_EQ(texture.formatName, "BC7");
    EXPECT_TRUE(texture.hasAlpha);
    // The BC1 picture is kept for its alpha. Its one-bit transparency loses the colour of the
    // clear texels, so it helps to decide which texels can be compared.
    decode(fixturePath("textures/BC1DXT1A_RGBA_Modern.dds"), bc1, texture);
    EXPECT_EQ(texture.format, TexelFormat::bc1a);
    if (HasFatalFailure())
        return;
    const struct {
        const char* file;
        const char* format;
        int channels;        // compared: 1 red, 2 red and green, 3 colour, 0 luminance
        double meanLimit;
    } layouts[] = {
        {"BC1DXT1A_RGBA_Modern.dds", "BC1", 3, 4.0},
        {"BC3DXT4DXT5_RGBA_Modern.dds", "BC3", 3, 4.0},
        {"BC4ATI1_R_Modern.dds", "BC4", 1, 2.5},
        {"BC5ATI2_RG_Modern.dds", "BC5", 2, 2.5},
        {"B5G6R5_RGB_Legacy.dds", "B5G6R5", 3, 3.5},
        {"L8_L_Legacy.dds", "L8", 0, 1.5},
    };
    for (const auto& layout : layouts) {
        std::vector<uint8_t> rgba;
        decode(fixturePath(std::string("textures/") + layout.file), rgba, texture);
        // A failed decode can leave `rgba` shorter than the reference, and the loop below indexes
        // both together.
        if (HasFatalFailure())
            return;
        EXPECT_EQ(texture.formatName, layout.format);
        double sum = 0;
        long count = 0;
        for (size_t i = 0; i < rgba.size(); i += 4) {
            // Only texels opaque in both pictures count, as a transparent one may carry any
            // colour.
            if (bc7[i + 3] != 255 || bc1[i + 3] != 255)
                continue;
            if (layout.channels == 0) {
                // The usual weights for turning red, green and blue into brightness; they add up
                // to 1, so the result stays within 0 to 255. An L8 texel decodes to three equal
                // channels, so comparing the first is enough.
                const double luminance = 0.299 * bc7[i] + 0.587 * bc7[i + 1] + 0.114 * bc7[i + 2];
                sum += std::fabs(luminance - rgba[i]);
                ++count;
            } else {
                // `count` goes up per channel and not per texel, so the mean is a difference per
                // channel and the limits mean the same for one, two or three channels.
                for (int c = 0; c < layout.channels; ++c, ++count)
                    sum += std::abs(int(rgba[i + c]) - int(bc7[i + c]));
            }
        }
        // Of the 921600 texels enough must have been compared for the mean to say something. This
        // also keeps the division below away from zero.
        ASSERT_GT(count, 100000) << layout.file;
        EXPECT_LT(sum / double(count), layout.meanLimit) << layout.file;
    }
}

} // namespace
