// The block decoders against the driver: the same blocks uploaded compressed to llvmpipe and
// read back with glGetTexImage must give the pixels decodeLevel gives. This holds the
// hand-written BC7 decoder to a second, independent implementation, mode by mode.
#include <gtest/gtest.h>

#include <GL/osmesa.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <sys/stat.h>
#include <random>
#include <string>
#include <vector>

#include "app/textures.h"
#include "loaders/loaders.h"
#include "loaders/textures.h"

namespace {

// Holds a software OpenGL context that is current from construction on, so a test creates one
// before its first GL call and keeps it until the last. A failed setup leaves context null, which
// each test asserts against before going on.
struct OffscreenContext {
    OSMesaContext context = nullptr;
    // 16 x 16 pixels of 4 bytes. OSMesa draws into this memory of the caller's, so it has to live
    // as long as the context. It can be this small because the tests only send textures up and
    // read them back.
    std::vector<unsigned char> buffer = std::vector<unsigned char>(16 * 16 * 4);
    OffscreenContext()
    {
        context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
        // A context that cannot be made current is destroyed and set to null here, so the
        // destructor does not destroy it a second time.
        if (context && !OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_BYTE, 16, 16)) {
            OSMesaDestroyContext(context);
            context = nullptr;
        }
    }
    ~OffscreenContext()
    {
        if (context)
            OSMesaDestroyContext(context);
    }
};

// The top level as the driver decodes it, uploaded through the viewer's own upload path.
std::vector<uint8_t> driverPixels(const Texture& texture)
{
    // Dresses the texture up as the set of a one-material model: one texture, one path, and
    // material 0 pointing at texture index 0.
    ModelTextures set;
    set.textures.push_back(texture);
    set.paths.push_back("test");
    set.materialTexture.push_back(0);
    TextureBinding binding;
    std::vector<std::string> problems;
    uploadModelTextures(set, binding, problems);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();
    std::vector<uint8_t> pixels(size_t(texture.levels[0].width) * texture.levels[0].height * 4);
    // OpenGL never gives out 0 as the name of a new texture, so 0 here means that the upload made
    // none.
    if (binding.glNames.empty() || binding.glNames[0] == 0)
        return {};
    glBindTexture(GL_TEXTURE_2D, binding.glNames[0]);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Asking for RGBA bytes makes the driver decompress the blocks, 4 bytes per texel, which is
    // the size given to pixels.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    releaseModelTextures(binding);
    return pixels;
}

// Largest channel difference, and where.
int largestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t& at)
{
    int largest = 0;
    // This is a byte index, so callers divide it by 4: index 130 is texel 32, channel 2. The
    // comparison below is strict, so among equal differences the first one is reported.
    at = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        if (d > largest) {
            largest = d;
            at = i;
        }
    }
    return largest;
}

// The blocks go in as they are, so the caller must supply the full count for the format, with
// partial blocks at the edges counted as whole ones.
Texture blockTexture(TexelFormat format, uint32_t width, uint32_t height, const std::vector<uint8_t>& blocks)
{
    Texture texture;
    texture.format = format;
    TextureLevel level;
    level.width = width;
    level.height = height;
    level.bytes = blocks;
    texture.levels.push_back(level);
    return texture;
}

TEST(TextureDriver, Bc7EveryModeDecodesAsTheDriverDoes)
{
    OffscreenContext gl;
    ASSERT_NE(gl.context, nullptr);
    // 64 random blocks per mode: the mode's leading bits set, the rest random.
    std::mt19937 random(1234);
    constexpr uint32_t side = 32;   // 8 x 8 blocks
    for (unsigned mode = 0; mode < 8; ++mode) {
        // 8 x 8 blocks of 16 bytes make 1024 bytes.
        std::vector<uint8_t> blocks(size_t(side / 4) * (side / 4) * 16);
        for (size_t b = 0; b < blocks.size(); b += 16) {
            for (size_t k = 0; k < 16; ++k)
                blocks[b + k] = uint8_t(random());
            // BC7 gives the mode by the position of the lowest set bit in the first byte. For mode
            // 3 the mask is 15, so the low four bits are cleared and bit 3 is set, leaving 1000.
            // For mode 7 the whole byte becomes 0x80.
            blocks[b] = uint8_t((blocks[b] & ~((2u << mode) - 1)) | (1u << mode));
        }
        const Texture texture = blockTexture(TexelFormat::bc7, side, side, blocks);
        std::vector<uint8_t> ours;
        std::string reason;
        ASSERT_TRUE(decodeLevel(texture, 0, ours, reason)) << reason;
        const std::vector<uint8_t> driver = driverPixels(texture);
        size_t at = 0;
        // BC7 decoding is defined in exact integer steps, so no rounding difference is allowed.
        EXPECT_EQ(largestDifference(ours, driver, at), 0) << "mode " << mode << ", texel " << at / 4;
    }
}

// BC1 to BC3 go through libsquish, BC4 and BC5 through our own channel decoder; either may
// round an interpolated step one away from the driver's, never more.
TEST(TextureDriver, DxtAndRgtcBlocksDecodeAsTheDriverDoes)
{
    OffscreenContext gl;
    ASSERT_NE(gl.context, nullptr);
    // The fixed seed gives the same blocks on every run, so a failure can be repeated. Unlike BC7,
    // these formats have no reserved mode, so random bytes need no adjusting.
    std::mt19937 random(99);
    const TexelFormat formats[] = {TexelFormat::bc1a, TexelFormat::bc2, TexelFormat::bc3, TexelFormat::bc4,
                                   TexelFormat::bc5};
    for (TexelFormat format : formats) {
        // 30 x 18: partial blocks on the right and at the bottom.
        const uint32_t width = 30, height = 18;
        // A 4 x 4 block takes 8 bytes in BC1 and BC4 and 16 in the other three formats.
        const size_t blockBytes = format == TexelFormat::bc1a || format == TexelFormat::bc4 ? 8 : 16;
        // Rounding up gives 8 blocks across for 30 texels and 5 down for 18, so 40 blocks: 320 or
        // 640 bytes.
        std::vector<uint8_t> blocks(size_t((width + 3) / 4) * ((height + 3) / 4) * blockBytes);
        for (uint8_t& b : blocks)
            b = uint8_t(random());
        const Texture texture = blockTexture(format, width, height, blocks);
        std::vector<uint8_t> ours;
        std::string reason;
        ASSERT_TRUE(decodeLevel(texture, 0, ours, reason)) << reason;
        const std::vector<uint8_t> driver = driverPixels(texture);
        size_t at = 0;
        EXPECT_LE(largestDifference(ours, driver, at), 1) << "format " << int(format) << ", texel " << at / 4;
    }
}

std::string fixture(const std::string& name)
{
    return std::string(TRELVIK_SHARED_DIR) + "/fixtures/textures/" + name;
}

// The uncompressed fixtures, converted here, against the driver's own conversion of the
// file's raw texels: exactly the same.
TEST(TextureDriver, UncompressedFixturesConvertAsTheDriverDoes)
{
    struct stat info;
    // An empty name gives the fixture folder itself. Without the folder the test is skipped, but a
    // single file missing from it is a failure.
    if (stat(fixture("").c_str(), &info) != 0)
        GTEST_SKIP() << "../shared/fixtures/textures is not here";
    OffscreenContext gl;
    ASSERT_NE(gl.context, nullptr);
    // Each row describes the raw texels in OpenGL's terms, so the driver can convert them by
    // itself. A luminance byte of 77, for example, becomes 77, 77, 77, 255.
    const struct {
        const char* file;
        GLenum format, type;
        size_t texelBytes;
    } files[] = {
        {"B5G6R5_RGB_Legacy.dds", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
        {"L8_L_Legacy.dds", GL_LUMINANCE, GL_UNSIGNED_BYTE, 1},
    };
    for (const auto& f : files) {
        Texture texture;
        std::string reason;
        ASSERT_TRUE(loadTexture(fixture(f.file), texture, reason)) << reason;
        std::vector<uint8_t> bytes;
        // The file is read a second time because loadTexture hands back texels that are already
        // converted, while the driver needs the raw ones.
        ASSERT_TRUE(readWholeFile(fixture(f.file), bytes, reason)) << reason;
        const uint32_t width = texture.levels[0].width, height = texture.levels[0].height;
        // The DDS magic and header take 4 + 124 = 128 bytes, and the top level follows. The check
        // keeps glTexImage2D from reading past the end of the buffer.
        ASSERT_GE(bytes.size(), 128 + size_t(width) * height * f.texelBytes);
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        // With the default alignment of 4, rows of 1-byte or 2-byte texels would be read as
        // padded: 30 bytes would count as 32 and shift each later row.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, f.format, f.type, bytes.data() + 128);
        std::vector<uint8_t> driver(size_t(width) * height * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, driver.data());
        glDeleteTextures(1, &name);
        size_t at = 0;
        EXPECT_EQ(largestDifference(texture.levels[0].bytes, driver, at), 0) << f.file << ", texel " << at / 4;
    }
}

TEST(TextureDriver, LlvmpipeListsTheBlockFormats)
{
    OffscreenContext gl;
    ASSERT_NE(gl.context, nullptr);
    const std::string extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // The comparisons above depend on these: s3tc covers BC1 to BC3, rgtc covers BC4 and BC5, and
    // bptc covers BC7.
    for (const char* name : {"GL_EXT_texture_compression_s3tc", "GL_ARB_texture_compression_rgtc",
                             "GL_ARB_texture_compression_bptc"})
        EXPECT_NE(extensions.find(name), std::string::npos) << name;
}

} // namespace
