// DDS textures, legacy and DX10 headers. Block-compressed levels are kept as the file has
// them, so they can go to the driver untouched; the uncompressed layouts are turned into
// RGBA8 here. Every level's size is checked against the bytes left before it is copied.
#include <cstring>
#include <vector>

#include "loaders/byte_reader.h"
#include "loaders/loaders.h"
#include "loaders/texture_formats.h"

namespace {

// Turns the header of a DDS file into a pixel layout and a list of byte spans, one per mip level,
// and builds textures from those. Both readDdsTexture and viewBlockTexture go through parseDds,
// which takes the layout from the legacy masks and codes or, where these say so, from the DX10
// header that follows. After that the paths part: readDdsTexture copies, converts or takes over
// the bytes, while viewBlockTexture hands out pointers into the caller's data. Transparency is
// worked out last, from the top level's contents, because it can change the format reported for
// BC1.
constexpr uint32_t flagMipmapCount = 0x20000;
constexpr uint32_t pixelAlphaPixels = 0x1;
constexpr uint32_t pixelAlpha = 0x2;
constexpr uint32_t pixelFourCc = 0x4;
constexpr uint32_t pixelRgb = 0x40;
constexpr uint32_t pixelYuv = 0x200;
constexpr uint32_t pixelLuminance = 0x20000;
constexpr uint32_t caps2Volume = 0x200000;
constexpr size_t headerBytes = 128;
constexpr size_t dx10HeaderBytes = 20;

// Puts the first letter in the lowest byte, matching a little-endian read of the four bytes:
// 'D','X','T','1' gives 0x31545844. It has to stay constexpr because the results are used as case
// labels.
constexpr uint32_t fourCc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// An uncompressed layout as masks over a little-endian pixel of `bits` bits.
struct MaskLayout {
    uint32_t bits = 0;
    uint32_t red = 0, green = 0, blue = 0, alpha = 0;
    bool luminance = false;   // red mask is luminance, copied to all three colours
};

// The masks matter only when compressed is false. The name points at string literals, so it can be
// copied out and kept without owning anything.
struct Layout {
    bool compressed = false;
    TexelFormat format = TexelFormat::rgba8;
    MaskLayout masks;
    const char* name = "";
};

// Returns false in every case, so a caller can set the reason and leave in one statement. The text
// is copied, which lets callers pass the c_str() of a temporary string.
bool fail(std::string& reason, const char* text)
{
    reason = std::string("DDS: ") + text;
    return false;
}

bool blockLayout(TexelFormat format, const char* name, Layout& layout)
{
    layout.compressed = true;
    layout.format = format;
    layout.name = name;
    return true;
}

bool maskLayout(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a, const char* name, Layout& layout,
                bool luminance = false)
{
    layout.compressed = false;
    layout.format = TexelFormat::rgba8;
    layout.masks.bits = bits;
    layout.masks.red = r;
    layout.masks.green = g;
    layout.masks.blue = b;
    layout.masks.alpha = a;
    layout.masks.luminance = luminance;
    layout.name = name;
    return true;
}

// Variants that share a case become the same layout, and nothing records which variant the file
// named. On an unknown number it returns false without setting a reason; parseDds words that
// message.
bool dxgiLayout(uint32_t dxgi, Layout& layout)
{
    switch (dxgi) {
    case 70: case 71: case 72: return blockLayout(TexelFormat::bc1, "BC1", layout);
    case 73: case 74: case 75: return blockLayout(TexelFormat::bc2, "BC2", layout);
    case 76: case 77: case 78: return blockLayout(TexelFormat::bc3, "BC3", layout);
    case 79: case 80: return blockLayout(TexelFormat::bc4, "BC4", layout);
    case 82: case 83: return blockLayout(TexelFormat::bc5, "BC5", layout);
    case 97: case 98: case 99: return blockLayout(TexelFormat::bc7, "BC7", layout);
    case 27: case 28: case 29: case 30:
        return maskLayout(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, "RGBA8", layout);
    case 87: case 90: case 91:
        return maskLayout(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, "BGRA8", layout);
    // A zero alpha mask makes ChannelCode report 255, so the unused fourth byte never reaches the
    // output.
    case 88: case 92: case 93:
        return maskLayout(32, 0xFF0000, 0xFF00, 0xFF, 0, "BGRX8", layout);
    case 85: return maskLayout(16, 0xF800, 0x07E0, 0x001F, 0, "B5G6R5", layout);
    case 86: return maskLayout(16, 0x7C00, 0x03E0, 0x001F, 0x8000, "B5G5R5A1", layout);
    case 115: return maskLayout(16, 0x0F00, 0x00F0, 0x000F, 0xF000, "B4G4R4A4", layout);
    // Luminance stays false here, so green and blue come out as 0. A legacy header with a lone red
    // mask is spread over all three colours instead.
    case 61: case 60: case 62: return maskLayout(8, 0xFF, 0, 0, 0, "R8", layout);
    case 49: case 48: case 50: return maskLayout(16, 0xFF, 0xFF00, 0, 0, "R8G8", layout);
    case 65: return maskLayout(8, 0, 0, 0, 0xFF, "A8", layout);
    default: return false;
    }
}

const char* maskName(const MaskLayout& m)
{
    // Has to come first: legacyLayout has cleared green and blue for luminance, so the later tests
    // would see only a red mask. Alpha was also cleared unless its flag was set, so a non-zero
    // mask means the channel is in use.
    if (m.luminance)
        return m.alpha ? "L8A8" : "L8";
    if (!m.red && !m.green && !m.blue)
        return "A8";
    if (m.bits == 16)
        return m.alpha ? (m.alpha == 0x8000 ? "B5G5R5A1" : "B4G4R4A4") : "B5G6R5";
    if (m.bits == 24)
        return m.red == 0xFF0000 ? "BGR8" : "RGB8";
    if (m.red == 0xFF)
        return m.alpha ? "RGBA8" : "RGBX8";
    return m.alpha ? "BGRA8" : "BGRX8";
}

// Reads the pixel format block without checking each read; parseDds has already made sure that all
// 128 header bytes are there. When it returns true with dx10 set, the layout is still unfilled and
// the caller must complete it from the second header.
bool legacyLayout(ByteReader& r, std::string& reason, Layout& layout, bool& dx10)
{
    uint32_t flags = 0, code = 0, bits = 0, red = 0, green = 0, blue = 0, alpha = 0;
    seekTo(r, 80);
    readU32(r, flags);
    readU32(r, code);
    readU32(r, bits);
    readU32(r, red);
    readU32(r, green);
    readU32(r, blue);
    readU32(r, alpha);
    dx10 = false;
    // A four-letter code decides the layout alone: every branch returns, so the masks and the bit
    // count are not looked at.
    if (flags & pixelFourCc) {
        switch (code) {
        case fourCc('D', 'X', 'T', '1'): return blockLayout(TexelFormat::bc1, "BC1", layout);
        case fourCc('D', 'X', 'T', '2'):
        case fourCc('D', 'X', 'T', '3'): return blockLayout(TexelFormat::bc2, "BC2", layout);
        case fourCc('D', 'X', 'T', '4'):
        case fourCc('D', 'X', 'T', '5'): return blockLayout(TexelFormat::bc3, "BC3", layout);
        case fourCc('A', 'T', 'I', '1'):
        case fourCc('B', 'C', '4', 'U'): return blockLayout(TexelFormat::bc4, "BC4", layout);
        case fourCc('A', 'T', 'I', '2'):
        case fourCc('B', 'C', '5', 'U'): return blockLayout(TexelFormat::bc5, "BC5", layout);
        case fourCc('D', 'X', '1', '0'): dx10 = true; return true;
        default: return fail(reason, "compression is not one this viewer decodes");
        }
    }
    if (flags & pixelYuv)
        return fail(reason, "YUV layouts are not decoded");
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return fail(reason, "pixel size is not 8, 16, 24 or 32 bits");
    // The bits a pixel really has, 0xFFFF for 16. The 32-bit case is separate because shifting a
    // 32-bit value by 32 is undefined.
    const uint32_t keep = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    if (!(flags & (pixelAlphaPixels | pixelAlpha)))
        alpha = 0;
    // Legacy headers had no one-channel colour layout: a red mask alone (as some writers
    // store L8) is luminance.
    const bool luminance = (flags & pixelLuminance) != 0 || ((flags & pixelRgb) && red && !green && !blue);
    // Colour masks count only if a flag announces them. With just an alpha flag they are dropped,
    // which leaves an alpha-only layout that convertMasked draws as white.
    if (!(flags & (pixelRgb | pixelLuminance)))
        red = green = blue = 0;
    // Some headers may repeat one mask for all three colours; keeping only red gives them the same
    // layout as a lone red mask.
    if (luminance)
        green = blue = 0;
    // Refuses a layout with no channel at all, and one reaching outside the pixel, such as mask
    // 0xFF0000 with 16 bits.
    if ((red | green | blue | alpha) == 0 || ((red | green | blue | alpha) & ~keep))
        return fail(reason, "pixel masks do not fit the pixel size");
    maskLayout(bits, red, green, blue, alpha, "", layout, luminance);
    layout.name = maskName(layout.masks);
    return true;
}

// One channel of a masked layout: where its bits are, and each of their values scaled to
// 0..255 by repeating its bits from the top, as the driver widens 565, 4444 and 5551
// texels; a channel wider than 8 bits keeps its top 8.
struct ChannelCode {
    // For mask 0x07E0 these become shift 5, width 6 and keep 63. All three stay 0 for an absent
    // channel, and of() relies on keep being 0 to recognise it.
    uint32_t shift = 0, width = 0, keep = 0;
    uint8_t widened[256] = {};
    uint8_t missing = 0;   // the value when the layout has no such channel

    ChannelCode(uint32_t mask, uint8_t absent) : missing(absent)
    {
        // Without this return the loop below would look for a set bit that does not exist and
        // shift past 31.
        if (!mask)
            return;
        while (!((mask >> shift) & 1))
            ++shift;
        // The bound is tested first so that a mask reaching the top bit, such as 0xFF000000, stops
        // at width 8 instead of shifting by 32.
        while (width + shift < 32 && ((mask >> (shift + width)) & 1))
            ++width;
        keep = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
        // The table is needed only for narrow channels; from 8 bits up, of() shifts the value down
        // directly.
        if (width >= 8)
            return;
        // A 5-bit value of 22 is repeated twice to make 10 bits, 22 * 32 + 22 = 726, and the shift
        // of 2 drops the surplus: 181. Zero stays 0 and the largest value becomes 255 at every
        // width.
        for (uint32_t value = 0; value <= keep; ++value) {
            uint32_t repeated = 0;
            for (uint32_t filled = 0; filled < 8; filled += width)
                repeated = (repeated << width) | value;
            widened[value] = uint8_t(repeated >> ((width - 8 % width) % width));
        }
    }

    uint8_t of(uint32_t pixel) const
    {
        if (!keep)
            return missing;
        const uint32_t value = (pixel >> shift) & keep;
        return width >= 8 ? uint8_t(value >> (width - 8)) : widened[value];
    }
};

// Expects width * height pixels of bits / 8 bytes at from, with no padding between rows, and room
// for four bytes per pixel at to.
void convertMasked(const uint8_t* from, uint32_t width, uint32_t height, const MaskLayout& m, uint8_t* to)
{
    const size_t pixelBytes = m.bits / 8;
    const size_t count = size_t(width) * height;
    // An alpha-only texture leaves the colour as it is: white under modulation.
    const bool alphaOnly = !m.red && !m.green && !m.blue;
    // The tables are built once per call, so the loop only shifts, masks and looks up. A missing
    // alpha reads as opaque, a missing colour as 0 unless there is no colour at all.
    const ChannelCode red(m.red, alphaOnly ? 255 : 0), green(m.luminance ? 0 : m.green, alphaOnly ? 255 : 0),
        blue(m.luminance ? 0 : m.blue, alphaOnly ? 255 : 0), alpha(m.alpha, 255);
    for (size_t i = 0; i < count; ++i, from += pixelBytes, to += 4) {
        // Assembled byte by byte, so the result does not depend on the machine's byte order or on
        // alignment: bytes 0x00, 0xF8 give 0xF800, full red in B5G6R5.
        uint32_t pixel = 0;
        for (size_t b = 0; b < pixelBytes; ++b)
            pixel |= uint32_t(from[b]) << (8 * b);
        // Red must be written before the other two, since luminance copies them from it.
        to[0] = red.of(pixel);
        to[1] = m.luminance ? to[0] : green.of(pixel);
        to[2] = m.luminance ? to[0] : blue.of(pixel);
        to[3] = alpha.of(pixel);
    }
}

// Where each level of a DDS file lies, all checked against the file's size.
struct DdsLevels {
    Layout layout;
    uint32_t width = 0, height = 0;
    struct Level {
        uint32_t width, height;
        size_t offset, size;
    };
    std::vector<Level> levels;
};

// On success out.levels holds at least one entry, and both callers index the first without
// checking. Offsets count from the start of data.
bool parseDds(const uint8_t* data, size_t size, DdsLevels& out, std::string& reason)
{
    ByteReader r = makeReader(data, size);
    uint32_t magic = 0, headerFlags = 0, height = 0, width = 0, mipCount = 0, caps2 = 0;
    // The size test covers every fixed header field read below, which is why those reads ignore
    // their results.
    if (size < headerBytes || !readU32(r, magic) || magic != fourCc('D', 'D', 'S', ' '))
        return fail(reason, "not a DDS file, or its header is cut short");
    seekTo(r, 8);
    readU32(r, headerFlags);
    readU32(r, height);
    readU32(r, width);
    seekTo(r, 28);
    readU32(r, mipCount);
    seekTo(r, 112);
    readU32(r, caps2);
    // Bounding the sides first also keeps the level sizes small: 16384 x 16384 at 4 bytes is 1
    // GiB, which fits a size_t.
    if (width == 0 || height == 0 || width > maxTextureSide || height > maxTextureSide)
        return fail(reason, "width or height is 0 or over 16384");

    Layout& layout = out.layout;
    bool dx10 = false;
    if (!legacyLayout(r, reason, layout, dx10))
        return false;
    size_t dataStart = headerBytes;
    if (dx10) {
        uint32_t dxgi = 0, dimension = 0;
        seekTo(r, headerBytes);
        // Eight of the 20 bytes are read here; the other 12 are only required to be present.
        if (!readU32(r, dxgi) || !readU32(r, dimension) || bytesLeft(r) < dx10HeaderBytes - 8)
            return fail(reason, "DX10 header is cut short");
        // Folded into the legacy flag, so one test below handles volumes from either kind of
        // header.
        if (dimension == 4)
            caps2 |= caps2Volume;
        if (!dxgiLayout(dxgi, layout))
            return fail(reason, ("DXGI format " + std::to_string(dxgi) + " is not one this viewer decodes").c_str());
        dataStart += dx10HeaderBytes;
    }

    // A volume texture's levels hold several slices each: only the first slice of the top
    // level has a known place, so that is all that is shown.
    uint32_t levels = (headerFlags & flagMipmapCount) && mipCount > 0 ? mipCount : 1;
    // The count comes from the file, so it is capped at a full chain: 256x64 allows 9 levels, down
    // to 1x1.
    levels = std::min(levels, fullMipCount(width, height));
    if (caps2 & caps2Volume)
        levels = 1;

    out.width = width;
    out.height = height;
    seekTo(r, dataStart);
    uint32_t w = width, h = height;
    for (uint32_t level = 0; level < levels; ++level) {
        // Blocks are counted whole, so a 5x5 BC1 level takes 2 x 2 blocks of 8 bytes, 32 in all,
        // and a 1x1 level still takes 8.
        const size_t bytes = layout.compressed ? compressedLevelBytes(layout.format, w, h)
                                               : size_t(w) * h * (layout.masks.bits / 8);
        if (!peekBytes(r, bytes)) {
            // The top level must be whole; a cut mip chain keeps the levels that are.
            if (level == 0)
                return fail(reason, ("file is shorter than its " + std::to_string(width) + "x" +
                                     std::to_string(height) + " " + layout.name + " top level").c_str());
            break;
        }
        // The position must be taken before the skip, which moves the reader to the next level.
        out.levels.push_back({w, h, tell(r), bytes});
        skipBytes(r, bytes);
        // Each side halves, rounding down, and stops at 1 on its own: 8x2 goes to 4x1, 2x1 and
        // 1x1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return true;
}

TexelFormat withAlpha(TexelFormat format, bool hasAlpha)
{
    return format == TexelFormat::bc1 && hasAlpha ? TexelFormat::bc1a : format;
}

} // namespace

bool readDdsTexture(const uint8_t* data, size_t size, Texture& out, std::string& reason)
{
    // With no file vector to take over, every level is copied or converted, and the texture does
    // not depend on data afterwards.
    return readDdsTexture(data, size, nullptr, out, reason);
}

bool readDdsTexture(const uint8_t* data, size_t size, std::vector<uint8_t>* file, Texture& out, std::string& reason)
{
    out = Texture{};
    DdsLevels dds;
    if (!parseDds(data, size, dds, reason))
        return false;
    const Layout& layout = dds.layout;
    out.format = layout.format;
    out.formatName = layout.name;
    for (size_t level = 0; level < dds.levels.size(); ++level) {
        const DdsLevels::Level& span = dds.levels[level];
        const uint8_t* from = data + span.offset;
        TextureLevel item;
        item.width = span.width;
        item.height = span.height;
        // The entry is still pushed, with its size and no bytes, so that levels[0] exists when the
        // block is moved in.
        if (layout.compressed && level == 0 && file) {
            // Filled from the file's own block below, so the largest level is never copied.
        } else if (layout.compressed) {
            item.bytes.assign(from, from + span.size);
        } else {
            item.bytes.resize(size_t(span.width) * span.height * 4);
            convertMasked(from, span.width, span.height, layout.masks, item.bytes.data());
        }
        out.levels.push_back(std::move(item));
    }
    if (layout.compressed && file) {
        // Only the top level moves to the front; the smaller levels were copied out already.
        const DdsLevels::Level& top = dds.levels[0];
        // Source and destination lie in the same block and overlap once the level is larger than
        // its offset, which memcpy does not allow.
        std::memmove(file->data(), file->data() + top.offset, top.size);
        // Shrinking a vector does not reallocate, so the top level keeps the block the file was
        // read into. From here on, data no longer holds the file as it was.
        file->resize(top.size);
        out.levels[0].bytes = std::move(*file);
        // A moved-from vector is valid but its contents are unspecified; clearing makes it
        // certainly empty for the caller.
        file->clear();
    }
    // Has to wait until levels[0] has its bytes, since the scan reads them, and must precede
    // withAlpha, which uses the result.
    out.hasAlpha = textureHasAlpha(out);
    out.format = withAlpha(out.format, out.hasAlpha);
    return true;
}

// Nothing is copied: each level points into data, which must stay alive and unchanged for as long
// as the view is used. Uncompressed layouts are refused because they would need converted pixels
// of their own.
bool viewBlockTexture(const uint8_t* data, size_t size, BlockTextureView& out, std::string& reason)
{
    out = BlockTextureView{};
    DdsLevels dds;
    if (!parseDds(data, size, dds, reason))
        return false;
    if (!dds.layout.compressed)
        return fail(reason, "not a block format");
    for (const DdsLevels::Level& level : dds.levels)
        out.levels.push_back({level.width, level.height, data + level.offset, level.size});
    out.hasAlpha = blocksHaveAlpha(dds.layout.format, out.levels[0].bytes, out.levels[0].size);
    out.format = withAlpha(dds.layout.format, out.hasAlpha);
    out.formatName = dds.layout.name;
    return true;
}
