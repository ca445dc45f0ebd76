// Sizes and decoders of the texel formats, shared by the texture readers and the decoder.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "loaders/textures.h"

constexpr uint32_t maxTextureSide = 16384;

// Deflate, JPEG and run-length coding pack at most about a thousand bytes of pixels into one
// byte of the file: an image header claiming more RGBA8 bytes than this is refused before the
// decoder allocates for it.
inline uint64_t maxImageBytes(size_t fileBytes) { return uint64_t(fileBytes) * 4096 + (uint64_t(1) << 20); }

inline bool isBlockFormat(TexelFormat format) { return format != TexelFormat::rgba8; }

inline size_t blockBytes(TexelFormat format)
{
    return format == TexelFormat::bc1 || format == TexelFormat::bc1a || format == TexelFormat::bc4 ? 8 : 16;
}

// Bytes of one level of a block format: whole 4x4 blocks, partial ones at the edges.
inline size_t compressedLevelBytes(TexelFormat format, uint32_t width, uint32_t height)
{
    const size_t across = (size_t(width) + 3) / 4, down = (size_t(height) + 3) / 4;
    return std::max<size_t>(across, 1) * std::max<size_t>(down, 1) * blockBytes(format);
}

// Levels of a full chain down to 1x1.
inline uint32_t fullMipCount(uint32_t width, uint32_t height)
{
    uint32_t side = std::max(width, height), count = 1;
    while (side > 1) {
        side /= 2;
        ++count;
    }
    return count;
}

// Whether any texel of the top level is less than opaque (BC1: a block uses its transparent
// entry). Alpha-tested drawing costs nothing where no texel would be dropped.
bool textureHasAlpha(const Texture& texture);
bool blocksHaveAlpha(TexelFormat format, const uint8_t* bytes, size_t size);

// One 16-byte BC7 block to 4x4 RGBA8 texels, rows of `pitch` bytes.
void decodeBc7Block(const uint8_t* block, uint8_t* rgba, size_t pitch);

// Readers behind loadTexture, on bytes in memory.
bool readDdsTexture(const uint8_t* data, size_t size, Texture& out, std::string& reason);
// The same on `data` taken from `file`, whose block becomes the top level of a compressed
// texture instead of a copy of it (`file` is left empty then).
bool readDdsTexture(const uint8_t* data, size_t size, std::vector<uint8_t>* file, Texture& out, std::string& reason);
bool readImageTexture(const uint8_t* data, size_t size, Texture& out, std::string& reason);
