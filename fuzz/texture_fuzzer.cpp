// libFuzzer entry point for the texture readers: TRELVIK_TEXTURE_READER 0 is the DDS reader
// (the input follows the "DDS " signature it writes in front), 1 the PNG, JPEG, TGA and BMP
// reader. Every input must be refused with a reason or give levels whose bytes fit their
// sizes, each of which then decodes to RGBA8, within the memory bound; anything else aborts.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/alloc_counter.h"
#include "fuzz/memory_bound.h"
#include "loaders/texture_formats.h"

#ifndef TRELVIK_TEXTURE_READER
#define TRELVIK_TEXTURE_READER 0
#endif

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "fuzz check failed: %s: %s\n", what, detail.c_str());
    std::abort();
}

// Decoded images may hold more than the file: a DDS level widens at most 8 times (BC1 to
// RGBA8) plus the copy kept of it; a compressed image is bounded by the reader's own pixel
// limit, held by the decoder, by its copy and by the decoder's inflated rows at once.
uint64_t textureBound(size_t inputBytes)
{
    return TRELVIK_TEXTURE_READER == 0 ? 2 * allocBound(inputBytes) : 3 * maxImageBytes(inputBytes) + allocBound(inputBytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> input;
    if (TRELVIK_TEXTURE_READER == 0)
        input = {'D', 'D', 'S', ' '};
    input.insert(input.end(), data, data + size);

    Texture texture;
    std::string reason;
    startAllocCounting();
    const bool loaded = TRELVIK_TEXTURE_READER == 0 ? readDdsTexture(input.data(), input.size(), texture, reason)
                                                    : readImageTexture(input.data(), input.size(), texture, reason);
    bool decoded = true;
    if (loaded) {
        std::vector<uint8_t> rgba;
        for (size_t level = 0; level < texture.levels.size() && decoded; ++level)
            decoded = decodeLevel(texture, level, rgba, reason);
    }
    const AllocFigures figures = stopAllocCounting();

    if (!loaded) {
        if (reason.empty() || reason.find('\n') != std::string::npos)
            fail("reason", "a refusal must give one line, not '" + reason + "'");
        return 0;
    }
    if (texture.levels.empty() || !decoded)
        fail("levels", "a texture read must hold levels that decode: " + reason);
    if (uint64_t(figures.peakBytes) > textureBound(input.size()))
        fail("memory bound", std::to_string(figures.peakBytes) + " bytes for an input of " + std::to_string(input.size()));
    const TextureLevel& top = texture.levels[0];
    if (top.width == 0 || top.height == 0 || top.width > maxTextureSide || top.height > maxTextureSide)
        fail("size", std::to_string(top.width) + "x" + std::to_string(top.height));
    return 0;
}
