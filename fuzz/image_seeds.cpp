/*
 * Builds small PNG, TGA, BMP and JPEG files in memory as seed inputs for image readers, and
 * recognises files of those formats. imageSeeds() runs stb's writers for one to four channels,
 * then adds hand-assembled variants from pngOf, tgaOf and bmpOf. Pixel bytes come from the pure
 * function sample(), so the same seeds come out on every run. PNG numbers are stored high byte
 * first, TGA and BMP numbers low byte first, hence the separate put helpers. TGA has no leading
 * signature, so its seeds carry a .tga name that isImageSeed() can match.
 */
#include "fuzz/image_seeds.h"

#include <zlib.h>

#include <cstring>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

using Bytes = std::vector<uint8_t>;

void put32be(Bytes& out, uint32_t v)
{
    // The counter must be signed: it ends the loop by reaching -8, which an unsigned one would
    // wrap past.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}
// Bits above the low 16 are dropped, which put32le relies on for its upper half. As an example,
// 1078 (0x0436) is stored as 36 04.
void put16le(Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32le(Bytes& out, uint32_t v)
{
    put16le(out, v & 0xFFFF);
    put16le(out, v >> 16);
}

// Pixels with some structure: a gradient with a ramp of alpha, so every channel varies.
uint8_t sample(uint32_t x, uint32_t y, uint32_t channel) { return uint8_t(x * 37 + y * 91 + channel * 53); }

// Has the callback signature stb's writers expect, with the target vector passed as context. It
// adds at the end because a writer may deliver one file in several calls, so the caller has to
// start with an empty vector.
void appendTo(void* context, void* data, int size)
{
    Bytes* out = static_cast<Bytes*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

Bytes pixels(uint32_t width, uint32_t height, uint32_t channels)
{
    Bytes out;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < channels; ++c)
                out.push_back(sample(x, y, c));
    return out;
}

// The length counts the data alone, while the CRC covers type and data. That is why start is taken
// after the length has been written. Exactly four characters of type are copied, leaving out a
// literal's terminating zero.
void chunk(Bytes& png, const char type[4], const Bytes& data)
{
    put32be(png, uint32_t(data.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32be(png, uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
}

// A PNG written chunk by chunk: the forms stb's writer never makes (palettes, 16 bits, bit
// depths under 8, Adam7). `rows` are the filtered scanlines, each with its filter byte.
Bytes pngOf(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, bool interlaced, const Bytes& rows,
            const Bytes& palette = {}, const Bytes& transparency = {})
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put32be(header, width);
    put32be(header, height);
    header.insert(header.end(), {depth, colourType, 0, 0, uint8_t(interlaced)});
    chunk(png, "IHDR", header);
    // The order is fixed by PNG: the palette precedes the transparency, and both precede the first
    // IDAT. An empty vector means the chunk is left out.
    if (!palette.empty())
        chunk(png, "PLTE", palette);
    if (!transparency.empty())
        chunk(png, "tRNS", transparency);
    // compressBound gives the worst case, so the buffer always has room. compress then overwrites
    // size with the length really used, and the resize cuts the unused tail that would otherwise
    // end up in the IDAT data.
    uLongf size = compressBound(uLong(rows.size()));
    Bytes packed(size);
    compress(packed.data(), &size, rows.data(), uLong(rows.size()));
    packed.resize(size);
    // Two IDAT chunks: a reader must join them.
    const size_t half = packed.size() / 2;
    chunk(png, "IDAT", Bytes(packed.begin(), packed.begin() + long(half)));
    chunk(png, "IDAT", Bytes(packed.begin() + long(half), packed.end()));
    chunk(png, "IEND", {});
    return png;
}

// Rows of `bytesPerRow` bytes, with filter types cycling through all five.
Bytes filteredRows(uint32_t height, uint32_t bytesPerRow)
{
    Bytes rows;
    for (uint32_t y = 0; y < height; ++y) {
        // With the five rows used for the seeds, each filter type from 0 to 4 occurs once. The
        // bytes that follow stand for already filtered data; filters work modulo 256, so every
        // value can be decoded.
        rows.push_back(uint8_t(y % 5));
        for (uint32_t i = 0; i < bytesPerRow; ++i)
            rows.push_back(sample(i, y, 0));
    }
    return rows;
}

// Three bytes an entry. Sixteen entries use the full range without wrapping: entry 15 is 255, 0,
// 75.
Bytes paletteOf(uint32_t entries)
{
    Bytes out;
    for (uint32_t i = 0; i < entries; ++i)
        out.insert(out.end(), {uint8_t(i * 17), uint8_t(255 - i * 17), uint8_t(i * 5)});
    return out;
}

// Writes the 18-byte header, the 16-entry colour map if asked for, then the pixels. bits has to be
// a multiple of 8, since the pixel size is bits / 8.
Bytes tgaOf(uint8_t type, uint8_t bits, uint8_t descriptor, uint32_t width, uint32_t height, bool colourMap)
{
    Bytes out = {0, uint8_t(colourMap), type};
    put16le(out, 0);
    put16le(out, colourMap ? 16 : 0);
    out.push_back(colourMap ? 24 : 0);
    put16le(out, 0);
    put16le(out, 0);
    put16le(out, width);
    put16le(out, height);
    out.push_back(bits);
    out.push_back(descriptor);
    if (colourMap) {
        const Bytes palette = paletteOf(16);
        out.insert(out.end(), palette.begin(), palette.end());
    }
    const uint32_t bytesPerPixel = bits / 8;
    if (type == 9 || type == 10 || type == 11) {
        // Run-length packets: a run of one value, then a raw packet, row after row.
        for (uint32_t y = 0; y < height; ++y) {
            // Packet counts are in pixels, stored less one, with the top bit marking a run. Width
            // 7 gives 0x82, a run of 3, then 3 for a raw packet of 4. Widths from 2 to 256 keep
            // both counts within seven bits.
            out.push_back(uint8_t(0x80 | (width / 2 - 1)));
            // The mask keeps colour-mapped indices within the 16 palette entries.
            for (uint32_t b = 0; b < bytesPerPixel; ++b)
                out.push_back(sample(0, y, b) & (colourMap ? 15 : 255));
            out.push_back(uint8_t(width - width / 2 - 1));
            for (uint32_t x = width / 2; x < width; ++x)
                for (uint32_t b = 0; b < bytesPerPixel; ++b)
                    out.push_back(sample(x, y, b) & (colourMap ? 15 : 255));
        }
    } else {
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                for (uint32_t b = 0; b < bytesPerPixel; ++b)
                    out.push_back(sample(x, y, b) & (colourMap ? 15 : 255));
    }
    return out;
}

// A BMP with a 40-byte header: 8 bits with a palette (optionally RLE8), or 32 bits; a
// negative height stores the rows top down.
Bytes bmpOf(uint16_t bits, int32_t height, uint32_t width, uint32_t compression)
{
    // Only the row count loses the sign; the header stores height as given, because the sign
    // carries the row order.
    const uint32_t rows = uint32_t(height < 0 ? -height : height);
    const uint32_t paletteBytes = bits == 8 ? 256 * 4 : 0;
    Bytes data;
    if (compression == 1) {
        for (uint32_t y = 0; y < rows; ++y) {
            // The second byte is the palette index. The width must be 1 to 255, as a zero count
            // starts an escape code instead of a run.
            data.insert(data.end(), {uint8_t(width), uint8_t(y)});   // one run the row long
            data.insert(data.end(), {0, 0});                          // end of line
        }
        data.insert(data.end(), {0, 1});                              // end of bitmap
    } else {
        // Rows are padded to four bytes: 7 pixels take 8 bytes at 8 bits and 28 at 32 bits.
        const uint32_t stride = (width * bits / 8 + 3) & ~3u;
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t i = 0; i < stride; ++i)
                data.push_back(sample(i, y, 1));
    }
    Bytes out = {'B', 'M'};
    put32le(out, 14 + 40 + paletteBytes + uint32_t(data.size()));
    put32le(out, 0);
    // Offset of the pixel data from the start of the file: 1078 with the 1024-byte palette, 54
    // without.
    put32le(out, 14 + 40 + paletteBytes);
    put32le(out, 40);
    put32le(out, width);
    put32le(out, uint32_t(height));
    put16le(out, 1);
    put16le(out, bits);
    put32le(out, compression);
    put32le(out, uint32_t(data.size()));
    put32le(out, 2835);
    put32le(out, 2835);
    put32le(out, bits == 8 ? 256 : 0);
    put32le(out, 0);
    for (uint32_t i = 0; i < paletteBytes / 4; ++i)
        out.insert(out.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), 0});
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

} // namespace

std::vector<ImageSeed> imageSeeds()
{
    std::vector<ImageSeed> seeds;
    const uint32_t w = 7, h = 5;   // odd sizes: row padding and partial blocks
    for (int channels = 1; channels <= 4; ++channels) {
        const Bytes p = pixels(w, h, uint32_t(channels));
        const std::string c = std::to_string(channels);
        Bytes out;
        stbi_write_png_to_func(appendTo, &out, w, h, channels, p.data(), int(w) * channels);
        seeds.push_back({"png-stb-" + c, out});
        // Each writer needs out emptied first, or its file would begin with the previous one.
        out.clear();
        // This stb setting is a global that stays as last set, so it is assigned before both TGA
        // writes.
        stbi_write_tga_with_rle = 0;
        stbi_write_tga_to_func(appendTo, &out, w, h, channels, p.data());
        seeds.push_back({"tga-stb-" + c + ".tga", out});
        out.clear();
        stbi_write_tga_with_rle = 1;
        stbi_write_tga_to_func(appendTo, &out, w, h, channels, p.data());
        seeds.push_back({"tga-stb-rle-" + c + ".tga", out});
        out.clear();
        stbi_write_bmp_to_func(appendTo, &out, w, h, channels, p.data());
        seeds.push_back({"bmp-stb-" + c, out});
        for (int quality : {10, 90}) {
            out.clear();
            // At 21 x 15 the image spans several 8 x 8 blocks and leaves partial ones at the
            // edges. Two channels are replaced by one, in the pixels as well as in the count, so
            // that they agree. The temporary pixel vector lives until the call returns.
            stbi_write_jpg_to_func(appendTo, &out, w * 3, h * 3, channels == 2 ? 1 : channels,
                                   pixels(w * 3, h * 3, uint32_t(channels == 2 ? 1 : channels)).data(), quality);
            seeds.push_back({"jpeg-stb-" + c + "-q" + std::to_string(quality), out});
        }
    }
    // PNG forms beyond stb's: palettes with transparency, 1/2/4-bit grey, 16 bits, Adam7.
    seeds.push_back({"png-palette-trns", pngOf(w, h, 8, 3, false, filteredRows(h, w), paletteOf(16), {0, 128, 255})});
    // Seven 4-bit indices are 28 bits, rounded up to 4 bytes a row. A 4-bit index cannot exceed
    // 15, so the 16 entries cover every one.
    seeds.push_back({"png-palette-4bit", pngOf(w, h, 4, 3, false, filteredRows(h, (w * 4 + 7) / 8), paletteOf(16))});
    for (uint8_t depth : {1, 2, 4})
        seeds.push_back({"png-grey-" + std::to_string(depth) + "bit",
                         pngOf(w, h, depth, 0, false, filteredRows(h, (w * depth + 7) / 8))});
    // For grey, the transparency chunk holds one 16-bit sample value, here 40, rather than a list
    // of alphas.
    seeds.push_back({"png-grey-trns", pngOf(w, h, 8, 0, false, filteredRows(h, w), {}, {0, 40})});
    // Eight bytes a pixel: four channels of two bytes.
    seeds.push_back({"png-rgba-16bit", pngOf(w, h, 16, 6, false, filteredRows(h, w * 8))});
    seeds.push_back({"png-grey-alpha-16bit", pngOf(w, h, 16, 4, false, filteredRows(h, w * 4))});
    seeds.push_back({"png-rgb-16bit-trns", pngOf(w, h, 16, 2, false, filteredRows(h, w * 6), {}, {0, 1, 0, 2, 0, 3})});
    // 2x2 in Adam7: pass 1 holds (0,0), pass 6 (1,0), pass 7 the second row; the rest are empty.
    seeds.push_back({"png-adam7-rgba", pngOf(2, 2, 8, 6, true,
                                             {0, 1, 2, 3, 4, 0, 5, 6, 7, 8, 0, 9, 10, 11, 12, 13, 14, 15, 16})});
    // TGA forms beyond stb's: colour-mapped (raw and run-length), 16 bits, origin top left.
    seeds.push_back({"tga-colour-mapped.tga", tgaOf(1, 8, 0, w, h, true)});
    seeds.push_back({"tga-colour-mapped-rle.tga", tgaOf(9, 8, 0, w, h, true)});
    seeds.push_back({"tga-16bit.tga", tgaOf(2, 16, 1, w, h, false)});
    seeds.push_back({"tga-top-left-32bit.tga", tgaOf(2, 32, 0x28, w, h, false)});
    seeds.push_back({"tga-grey-rle.tga", tgaOf(11, 8, 0x20, w, h, false)});
    // BMP forms beyond stb's: a palette, run-length palette indices, 32 bits, rows top down.
    seeds.push_back({"bmp-palette-8bit", bmpOf(8, int32_t(h), w, 0)});
    seeds.push_back({"bmp-palette-rle8", bmpOf(8, int32_t(h), w, 1)});
    seeds.push_back({"bmp-32bit-top-down", bmpOf(32, -int32_t(h), w, 0)});
    return seeds;
}

bool isImageSeed(const std::string& path, const uint8_t* data, size_t size)
{
    // The size is checked before memcmp, so data shorter than a signature is never read past its
    // end.
    auto starts = [&](const char* magic, size_t length) { return size >= length && std::memcmp(data, magic, length) == 0; };
    // A path without a dot gives an empty extension; passing npos itself to substr would throw.
    // Lower-casing then lets .TGA match as well.
    std::string extension = path.substr(path.find_last_of('.') == std::string::npos ? path.size() : path.find_last_of('.'));
    for (char& ch : extension)
        ch = char(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    return starts("\x89PNG", 4) || starts("\xff\xd8\xff", 3) || starts("BM", 2) || extension == ".tga";
}
