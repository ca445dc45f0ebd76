// PNG, JPEG, TGA and BMP through stb_image, and the one entry point that reads any texture
// file. The image's size is read from its header and checked before stb_image allocates.
#include <climits>
#include <cstdlib>
#include <cstring>

#include <stb/stb_image.h>

#include "loaders/loaders.h"
#include "loaders/texture_formats.h"

namespace {

const char* imageKind(const uint8_t* data, size_t size)
{
    if (size >= 8 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
        return "PNG";
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return "JPEG";
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return "BMP";
    // TGA has no signature: a colour-map type of 0 or 1 and one of its image types.
    if (size >= 18 && data[1] <= 1 && (data[2] == 1 || data[2] == 2 || data[2] == 3 || data[2] == 9 ||
                                       data[2] == 10 || data[2] == 11))
        return "TGA";
    return nullptr;
}

// stb_image names an unknown PNG chunk by its four bytes from the file: shown through
// printable, so they cannot break the line.
std::string decoderReason(const char* otherwise)
{
    const char* why = stbi_failure_reason();
    return printable(why ? why : otherwise);
}

// stb_image grows its buffer to the length a PNG chunk claims before it reads the chunk, so
// a few bytes claiming a gigabyte would be allocated first: every chunk must lie inside the
// file before the decoder sees it.
bool pngChunksFit(const uint8_t* data, size_t size)
{
    size_t at = 8;
    while (size - at >= 12) {
        const uint32_t length = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 |
                                uint32_t(data[at + 2]) << 8 | uint32_t(data[at + 3]);
        if (length > size - at - 12)
            return false;
        const bool end = std::memcmp(data + at + 4, "IEND", 4) == 0;
        at += 12 + size_t(length);
        if (end)
            return true;
    }
    // No end chunk: the decoder stops on what is there, without reading past it. Bytes left
    // over are a chunk header cut short, whose length the decoder would read (the missing bytes
    // as zeros) and reserve before finding the chunk gone.
    return at == size;
}

// stb_image builds a JPEG Huffman table from the 16 counts of a DHT segment before it checks
// them: counts adding up to more than 256 write past the table's arrays. Every DHT segment the
// decoder could reach is read here as it reads it (its counts taken from wherever it would
// take them, zeros past the end), and such a table refuses the file before it sees it.
bool jpegHuffmanTablesFit(const uint8_t* data, size_t size)
{
    auto byteAt = [&](size_t at) -> uint32_t { return at < size ? data[at] : 0; };
    size_t at = 2;   // past SOI
    while (at < size) {
        if (data[at] != 0xFF) {
            ++at;   // entropy-coded data, or junk the decoder skips looking for a marker
            continue;
        }
        size_t next = at + 1;
        while (next < size && data[next] == 0xFF)
            ++next;   // fill bytes
        if (next >= size)
            return true;
        const uint8_t marker = data[next];
        at = next + 1;
        if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01 || marker == 0xD8)
            continue;   // stuffed data byte, restart marker, standalone markers
        if (marker == 0xD9)
            return true;
        const size_t length = size - at >= 2 ? size_t(data[at]) << 8 | data[at + 1] : 0;
        if (marker == 0xC4) {
            long left = long(length) - 2;
            size_t table = at + 2;
            while (left > 0) {
                const uint32_t q = byteAt(table);
                if ((q >> 4) > 1 || (q & 15) > 3)
                    return true;   // the decoder refuses the segment here
                uint32_t codes = 0;
                for (size_t i = 1; i <= 16; ++i)
                    codes += byteAt(table + i);
                if (codes > 256)
                    return false;
                table += 17 + codes;
                left -= long(17 + codes);
            }
            if (left != 0)
                return true;   // the decoder stops on a segment of the wrong length
        }
        at += length;   // past the segment; after SOS the scan's data follows
    }
    return true;
}

} // namespace

bool readImageTexture(const uint8_t* data, size_t size, Texture& out, std::string& reason)
{
    out = Texture{};
    const char* kind = imageKind(data, size);
    if (!kind) {
        reason = "not a DDS, PNG, JPEG, TGA or BMP image";
        return false;
    }
    if (size > size_t(INT_MAX)) {
        reason = std::string(kind) + ": file is too large";
        return false;
    }
    if (std::strcmp(kind, "PNG") == 0 && !pngChunksFit(data, size)) {
        reason = "PNG: a chunk runs past the end of the file";
        return false;
    }
    if (std::strcmp(kind, "JPEG") == 0 && !jpegHuffmanTablesFit(data, size)) {
        reason = "JPEG: a Huffman table holds more than 256 codes";
        return false;
    }
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, int(size), &width, &height, &channels)) {
        reason = std::string(kind) + ": " + decoderReason("cannot be read");
        return false;
    }
    // stb_image gives a top-down BMP's height as the file stores it, negative; it decodes it
    // the right way up at its size.
    if (std::strcmp(kind, "BMP") == 0 && height < 0 && height != INT_MIN)
        height = -height;
    if (width <= 0 || height <= 0 || uint32_t(width) > maxTextureSide || uint32_t(height) > maxTextureSide) {
        reason = std::string(kind) + ": width or height is 0 or over 16384";
        return false;
    }
    if (uint64_t(width) * uint64_t(height) * 4 > maxImageBytes(size)) {
        reason = std::string(kind) + ": " + std::to_string(width) + "x" + std::to_string(height) +
                 " is more than its " + std::to_string(size) + " bytes can hold";
        return false;
    }
    int gotWidth = 0, gotHeight = 0;
    stbi_uc* pixels = stbi_load_from_memory(data, int(size), &gotWidth, &gotHeight, &channels, 4);
    if (!pixels || gotWidth != width || gotHeight != height) {
        stbi_image_free(pixels);
        reason = std::string(kind) + ": " + decoderReason("cannot be decoded");
        return false;
    }
    TextureLevel level;
    level.width = uint32_t(width);
    level.height = uint32_t(height);
    level.bytes.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
    stbi_image_free(pixels);
    out.format = TexelFormat::rgba8;
    out.formatName = kind;
    out.levels.push_back(std::move(level));
    out.hasAlpha = (channels == 2 || channels == 4) && textureHasAlpha(out);
    return true;
}

bool readTexture(const uint8_t* data, size_t size, Texture& out, std::string& reason)
{
    if (size >= 4 && data[0] == 'D' && data[1] == 'D' && data[2] == 'S' && data[3] == ' ')
        return readDdsTexture(data, size, out, reason);
    return readImageTexture(data, size, out, reason);
}

bool loadTexture(const std::string& path, Texture& out, std::string& reason)
{
    out = Texture{};
    std::vector<uint8_t> bytes;
    std::string why;
    if (!readWholeFile(path, bytes, why)) {
        reason = printable(why);
        return false;
    }
    const bool dds = bytes.size() >= 4 && std::memcmp(bytes.data(), "DDS ", 4) == 0;
    const bool read = dds ? readDdsTexture(bytes.data(), bytes.size(), &bytes, out, why)
                          : readImageTexture(bytes.data(), bytes.size(), out, why);
    if (!read) {
        reason = printable(path) + ": " + why;
        return false;
    }
    return true;
}
