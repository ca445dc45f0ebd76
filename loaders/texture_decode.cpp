// Block formats to RGBA8: BC1 to BC3 through libsquish; BC4 and BC5 here (Debian's libsquish
// reads them as BC1), BC7 through the block decoder beside this file. Channels follow what
// the driver returns for the same blocks: BC4 is red only, BC5 red and green, both opaque.
#include <squish.h>

#include "loaders/texture_formats.h"

namespace {

int squishFlags(TexelFormat format)
{
    switch (format) {
    case TexelFormat::bc1:
    case TexelFormat::bc1a: return squish::kDxt1;
    case TexelFormat::bc2: return squish::kDxt3;
    case TexelFormat::bc3: return squish::kDxt5;
    default: return 0;
    }
}

// One 8-byte channel block (two end values, sixteen 3-bit indices) into `channel` of a
// 4x4 RGBA8 block: eight steps when the first end is the larger, else six and 0, 255; the
// steps rounded to the nearest value, as the format defines them.
void decodeChannelBlock(const uint8_t* block, uint8_t* rgba, size_t pitch, int channel)
{
    const unsigned a = block[0], b = block[1];
    uint8_t values[8] = {uint8_t(a), uint8_t(b)};
    if (a > b) {
        for (unsigned i = 1; i < 7; ++i)
            values[i + 1] = uint8_t(((7 - i) * a + i * b + 3) / 7);
    } else {
        for (unsigned i = 1; i < 5; ++i)
            values[i + 1] = uint8_t(((5 - i) * a + i * b + 2) / 5);
        values[6] = 0;
        values[7] = 255;
    }
    uint64_t indices = 0;
    for (int k = 0; k < 6; ++k)
        indices |= uint64_t(block[2 + k]) << (8 * k);
    for (unsigned t = 0; t < 16; ++t)
        rgba[(t / 4) * pitch + (t % 4) * 4 + channel] = values[(indices >> (3 * t)) & 7];
}

// One 4x4 block of `format` into 16 RGBA8 texels, rows of 16 bytes.
void decodeBlock(TexelFormat format, const uint8_t* from, uint8_t* block)
{
    switch (format) {
    case TexelFormat::bc7: decodeBc7Block(from, block, 16); break;
    case TexelFormat::bc4:
    case TexelFormat::bc5:
        for (unsigned t = 0; t < 16; ++t) {
            block[t * 4] = block[t * 4 + 1] = block[t * 4 + 2] = 0;
            block[t * 4 + 3] = 255;
        }
        decodeChannelBlock(from, block, 16, 0);
        if (format == TexelFormat::bc5)
            decodeChannelBlock(from + 8, block, 16, 1);
        break;
    // One block at a time: libsquish's whole-image call runs an OpenMP team whose threads
    // spin on after every image, however small.
    default: squish::Decompress(block, from, squishFlags(format)); break;
    }
}

void decodeBlocks(TexelFormat format, const TextureLevel& level, uint8_t* rgba)
{
    const uint32_t across = (level.width + 3) / 4, down = (level.height + 3) / 4;
    const size_t step = blockBytes(format);
    uint8_t block[16 * 4];
    const uint8_t* from = level.bytes.data();
    for (uint32_t by = 0; by < down; ++by) {
        for (uint32_t bx = 0; bx < across; ++bx, from += step) {
            decodeBlock(format, from, block);
            const uint32_t columns = std::min<uint32_t>(4, level.width - bx * 4);
            for (uint32_t y = 0; y < 4 && by * 4 + y < level.height; ++y) {
                uint8_t* to = rgba + (size_t(by * 4 + y) * level.width + bx * 4) * 4;
                std::copy(block + y * 16, block + y * 16 + columns * 4, to);
            }
        }
    }
}

} // namespace

bool decodeLevel(const Texture& texture, size_t index, std::vector<uint8_t>& rgba, std::string& reason)
{
    rgba.clear();
    if (index >= texture.levels.size()) {
        reason = "texture has no level " + std::to_string(index);
        return false;
    }
    const TextureLevel& level = texture.levels[index];
    const size_t texels = size_t(level.width) * level.height;
    const size_t expected = isBlockFormat(texture.format) ? compressedLevelBytes(texture.format, level.width, level.height)
                                                          : texels * 4;
    if (level.width == 0 || level.height == 0 || level.width > maxTextureSide || level.height > maxTextureSide ||
        level.bytes.size() != expected) {
        reason = "texture level " + std::to_string(index) + " does not hold the bytes its size needs";
        return false;
    }
    if (!isBlockFormat(texture.format)) {
        rgba = level.bytes;
        return true;
    }
    rgba.resize(texels * 4);
    decodeBlocks(texture.format, level, rgba.data());
    return true;
}

bool decodeTopLevel(const Texture& texture, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height,
                    std::string& reason)
{
    width = height = 0;
    if (!decodeLevel(texture, 0, rgba, reason))
        return false;
    width = texture.levels[0].width;
    height = texture.levels[0].height;
    return true;
}

bool textureHasAlpha(const Texture& texture)
{
    if (texture.levels.empty())
        return false;
    return blocksHaveAlpha(texture.format, texture.levels[0].bytes.data(), texture.levels[0].bytes.size());
}

bool blocksHaveAlpha(TexelFormat format, const uint8_t* p, size_t size)
{
    switch (format) {
    case TexelFormat::rgba8:
        for (size_t i = 3; i < size; i += 4)
            if (p[i] != 255)
                return true;
        return false;
    case TexelFormat::bc1:
    case TexelFormat::bc1a:
        // Three-colour blocks (first colour not above the second) whose indices pick entry 3.
        for (size_t i = 0; i + 8 <= size; i += 8) {
            const uint16_t c0 = uint16_t(p[i] | p[i + 1] << 8), c1 = uint16_t(p[i + 2] | p[i + 3] << 8);
            if (c0 > c1)
                continue;
            const uint32_t bits = uint32_t(p[i + 4]) | uint32_t(p[i + 5]) << 8 | uint32_t(p[i + 6]) << 16 |
                                  uint32_t(p[i + 7]) << 24;
            for (int k = 0; k < 16; ++k)
                if (((bits >> (2 * k)) & 3) == 3)
                    return true;
        }
        return false;
    case TexelFormat::bc4:
    case TexelFormat::bc5: return false;
    default: return true;
    }
}
