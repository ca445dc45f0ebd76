// BC7 blocks to RGBA8, for the tools that need pixels and for drivers without BPTC; Debian
// has no library for it. One table-driven routine reads all eight modes, and the tests hold
// it to the driver's own decoding of the same blocks. A block is always 16 bytes, so no
// input can make it read or write out of place; the reserved mode gives transparent black.
#include <cstring>

#include "loaders/texture_formats.h"

namespace {

// One row of the mode table. Apart from subsets, which is a count, each field is a width in bits
// or a number of P bits per endpoint or per subset, and 0 means the mode has no such field.
struct Bc7Mode {
    uint8_t subsets, partitionBits, rotationBits, selectorBit, colourBits, alphaBits;
    uint8_t endpointPBits, sharedPBits, indexBits, secondIndexBits;
};

// Indexed by the number of zero bits ahead of the block's first one bit. Each row's fields fill
// exactly 128 bits; for row 6 that is 7 mode bits, 42 colour, 14 alpha, 2 P bits and 63 index
// bits. A wrong width shifts everything read after it.
const Bc7Mode modes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// Subset of each texel, texel 0 in the lowest bit: one bit a texel for two subsets...
const uint16_t twoSubsets[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80,
    0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000,
    0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE,
    0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C,
    0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A,
    0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660,
    0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6, 0x639C,
    0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

// ... and two bits a texel for three.
const uint32_t threeSubsets[64] = {
    0xAA685050, 0x6A5A5040, 0x5A5A4200, 0x5450A0A8, 0xA5A50000, 0xA0A05050, 0x5555A0A0, 0x5A5A5050,
    0xAA550000, 0xAA555500, 0xAAAA5500, 0x90909090, 0x94949494, 0xA4A4A4A4, 0xA9A59450, 0x2A0A4250,
    0xA5945040, 0x0A425054, 0xA5A5A500, 0x55A0A0A0, 0xA8A85454, 0x6A6A4040, 0xA4A45000, 0x1A1A0500,
    0x0050A4A4, 0xAAA59090, 0x14696914, 0x69691400, 0xA08585A0, 0xAA821414, 0x50A4A450, 0x6A5A0200,
    0xA9A58000, 0x5090A0A8, 0xA8A09050, 0x24242424, 0x00AA5500, 0x24924924, 0x24499224, 0x50A50A50,
    0x500AA550, 0xAAAA4444, 0x66660000, 0xA5A0A5A0, 0x50A050A0, 0x69286928, 0x44AAAA44, 0x66666600,
    0xAA444444, 0x54A854A8, 0x95809580, 0x96969600, 0xA85454A8, 0x80959580, 0xAA141414, 0x96960000,
    0xAAAA1414, 0xA05050A0, 0xA0A5A5A0, 0x96000000, 0x40804080, 0xA9A8A9A8, 0xAAAAAA44, 0x2A4A5254,
};

// The texel of each later subset whose index is stored one bit short (subset 0's is texel 0).
const uint8_t anchorOfTwo[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2, 8, 2, 2, 8, 8, 15,
    2, 8, 2, 2, 8, 8, 2, 2, 15, 15, 6, 8, 2, 8, 15, 15, 2, 8, 2, 2, 2, 15, 15, 6,
    6, 2, 6, 8, 15, 15, 2, 2, 15, 15, 15, 15, 15, 2, 2, 15,
};
// The anchor of subset 1, then below that of subset 2, by partition. An entry must lie in its own
// subset: partition 0 gives texel 3, whose two bits in threeSubsets[0] are 01.
const uint8_t secondAnchorOfThree[64] = {
    3, 3, 15, 15, 8, 3, 15, 15, 8, 8, 6, 6, 6, 5, 3, 3, 3, 3, 8, 15, 3, 3, 6, 10,
    5, 8, 8, 6, 8, 5, 15, 15, 8, 15, 3, 5, 6, 10, 8, 15, 15, 3, 15, 5, 15, 15, 15, 15,
    3, 15, 5, 5, 5, 8, 5, 10, 5, 10, 8, 13, 15, 12, 3, 3,
};
const uint8_t thirdAnchorOfThree[64] = {
    15, 8, 8, 3, 15, 15, 3, 8, 15, 15, 15, 15, 15, 15, 15, 8, 15, 8, 15, 3, 15, 8, 15, 8,
    3, 15, 6, 10, 15, 15, 10, 8, 15, 3, 15, 10, 10, 8, 9, 10, 6, 15, 8, 15, 3, 6, 6, 8,
    15, 3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3, 15, 15, 8,
};

// Shares of the high endpoint in 64ths. The first and last entries reproduce the endpoints
// exactly, and entries mirrored about the middle add up to 64.
const uint8_t weights2[4] = {0, 21, 43, 64};
const uint8_t weights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
const uint8_t weights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// A cursor over one block. Each take moves it on, so the order of the calls is the layout of the
// block.
struct Bits {
    const uint8_t* block;
    unsigned position = 0;
    // Reads past the 128th bit give 0; the mode table never asks for them.
    unsigned take(unsigned count)
    {
        // The lowest bit comes first. A count of 0 returns 0 and moves nothing, which lets the
        // decoder read absent fields without testing for them.
        unsigned value = 0;
        for (unsigned i = 0; i < count; ++i, ++position)
            if (position < 128)
                value |= unsigned((block[position >> 3] >> (position & 7)) & 1) << i;
        return value;
    }
};

// Widens by repeating the top bits in the vacated low ones, so 0 stays 0 and the largest value
// becomes 255. With 5 bits, 19 becomes 152, then 152 | 4 = 156. The widths passed here are 5 to 8.
uint8_t expand(unsigned value, unsigned bits)
{
    value <<= 8 - bits;
    return uint8_t(value | (value >> bits));
}

// The 32 rounds to nearest: 10 and 20 at weight 21 give (430 + 420 + 32) >> 6 = 13.
uint8_t mix(uint8_t a, uint8_t b, unsigned weight)
{
    return uint8_t(((64 - weight) * a + weight * b + 32) >> 6);
}

const uint8_t* weightsFor(unsigned bits)
{
    return bits == 2 ? weights2 : bits == 3 ? weights3 : weights4;
}

} // namespace

// Needs 16 readable bytes at block and writes four rows of 16 bytes, pitch bytes apart, leaving
// what lies between rows untouched.
void decodeBc7Block(const uint8_t* block, uint8_t* rgba, size_t pitch)
{
    Bits bits{block};
    unsigned modeIndex = 0;
    // The one bit that ends the run is consumed too: a first byte of 0x40 gives mode 6 with the
    // cursor at bit 7.
    while (modeIndex < 8 && bits.take(1) == 0)
        ++modeIndex;
    if (modeIndex == 8) {
        for (int y = 0; y < 4; ++y)
            std::memset(rgba + y * pitch, 0, 16);
        return;
    }
    const Bc7Mode& mode = modes[modeIndex];
    // At most 6 bits, so it stays within the 64-entry partition tables; mode 0 has 4 and reaches
    // only the first 16.
    const unsigned partition = bits.take(mode.partitionBits);
    const unsigned rotation = bits.take(mode.rotationBits);
    const unsigned selector = bits.take(mode.selectorBit);

    // endpoints[subset * 2 + end][channel], raw until expanded.
    unsigned endpoints[6][4] = {};
    const unsigned ends = mode.subsets * 2u;
    // Stored channel by channel: red of every endpoint, then green, then blue, with alpha after
    // them.
    for (unsigned channel = 0; channel < 3; ++channel)
        for (unsigned e = 0; e < ends; ++e)
            endpoints[e][channel] = bits.take(mode.colourBits);
    for (unsigned e = 0; e < ends; ++e)
        endpoints[e][3] = mode.alphaBits ? bits.take(mode.alphaBits) : 255;

    unsigned colourBits = mode.colourBits, alphaBits = mode.alphaBits;
    if (mode.endpointPBits || mode.sharedPBits) {
        unsigned pBits[6] = {};
        if (mode.endpointPBits) {
            for (unsigned e = 0; e < ends; ++e)
                pBits[e] = bits.take(1);
        } else {
            // Both endpoints of a subset get the same bit.
            for (unsigned s = 0; s < mode.subsets; ++s)
                pBits[2 * s] = pBits[2 * s + 1] = bits.take(1);
        }
        // The P bit becomes the new lowest bit: a 7-bit 100 with P bit 1 is 201 in 8 bits. The 255
        // standing in for absent alpha is left alone.
        for (unsigned e = 0; e < ends; ++e)
            for (unsigned channel = 0; channel < 4; ++channel)
                if (channel < 3 || mode.alphaBits)
                    endpoints[e][channel] = endpoints[e][channel] << 1 | pBits[e];
        ++colourBits;
        if (alphaBits)
            ++alphaBits;
    }
    uint8_t expanded[6][4];
    for (unsigned e = 0; e < ends; ++e) {
        for (unsigned channel = 0; channel < 3; ++channel)
            expanded[e][channel] = expand(endpoints[e][channel], colourBits);
        expanded[e][3] = alphaBits ? expand(endpoints[e][3], alphaBits) : 255;
    }

    // Texels run row by row. Two-subset partition 0 is 0xCCCC, which puts the right two columns in
    // subset 1.
    unsigned subsetOf[16];
    for (unsigned t = 0; t < 16; ++t) {
        if (mode.subsets == 2)
            subsetOf[t] = (twoSubsets[partition] >> t) & 1;
        else if (mode.subsets == 3)
            subsetOf[t] = (threeSubsets[partition] >> (2 * t)) & 3;
        else
            subsetOf[t] = 0;
    }
    // An anchor's index omits its top bit, which is taken as 0. Missing one would misalign every
    // index after it.
    auto isAnchor = [&](unsigned t) {
        if (t == 0)
            return true;
        if (mode.subsets == 2)
            return t == anchorOfTwo[partition];
        if (mode.subsets == 3)
            return t == secondAnchorOfThree[partition] || t == thirdAnchorOfThree[partition];
        return false;
    };
    unsigned primary[16], secondary[16] = {};
    for (unsigned t = 0; t < 16; ++t)
        primary[t] = bits.take(isAnchor(t) ? mode.indexBits - 1u : mode.indexBits);
    // The modes with a second index set have a single subset, so texel 0 is its only anchor.
    if (mode.secondIndexBits)
        for (unsigned t = 0; t < 16; ++t)
            secondary[t] = bits.take(t == 0 ? mode.secondIndexBits - 1u : mode.secondIndexBits);

    // Mode 4's selector swaps which index set drives colour and which drives alpha.
    const unsigned colourIndexBits = (mode.secondIndexBits && selector) ? mode.secondIndexBits : mode.indexBits;
    // The widths must follow the same swap as the indices below, or an index would be looked up in
    // the wrong weight table.
    const unsigned alphaIndexBits = mode.secondIndexBits ? (selector ? mode.indexBits : mode.secondIndexBits)
                                                         : mode.indexBits;
    for (unsigned t = 0; t < 16; ++t) {
        const uint8_t* low = expanded[subsetOf[t] * 2];
        const uint8_t* high = expanded[subsetOf[t] * 2 + 1];
        unsigned colourIndex = primary[t], alphaIndex = primary[t];
        if (mode.secondIndexBits) {
            colourIndex = selector ? secondary[t] : primary[t];
            alphaIndex = selector ? primary[t] : secondary[t];
        }
        uint8_t texel[4];
        for (unsigned channel = 0; channel < 3; ++channel)
            texel[channel] = mix(low[channel], high[channel], weightsFor(colourIndexBits)[colourIndex]);
        texel[3] = mix(low[3], high[3], weightsFor(alphaIndexBits)[alphaIndex]);
        // The rotation swapped alpha with one colour channel at encoding.
        if (rotation)
            std::swap(texel[3], texel[rotation - 1]);
        // Texel 6 lands in row 1, column 2, at byte pitch + 8.
        std::memcpy(rgba + (t / 4) * pitch + (t % 4) * 4, texel, 4);
    }
}
