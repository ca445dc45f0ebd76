/*
 * Reads a texture from memory or from disk, decodes its top level to four bytes a pixel, shrinks
 * it when the target size differs, and packs the pixels into an image with or without alpha. Each
 * step that fails returns false with a reason before `image` is touched.
 */
#include "tools/shot/texture_thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <stb/stb_image_resize.h>

#include "loaders/textures.h"

bool textureThumbnail(const std::string& path, int size, RgbImage& image, std::string& reason,
                      const std::vector<uint8_t>* bytes)
{
    Texture texture;
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    const bool read = bytes ? readTexture(bytes->data(), bytes->size(), texture, reason) : loadTexture(path, texture, reason);
    if (!read || !decodeTopLevel(texture, rgba, width, height, reason))
        return false;
    if (width == 0 || height == 0 || size <= 0) {
        reason = "the picture is empty";
        return false;
    }
    // The longer side sets the scale: 1024 x 256 at size 128 gives 0.125, so 128 x 32.
    const double scale = std::min(1.0, double(size) / double(std::max(width, height)));
    // A thin picture could round to nothing: 1000 x 2 at size 100 makes the height 0.2, which
    // rounds to 0 and is lifted to 1.
    const int outWidth = std::max(1, int(std::lround(double(width) * scale)));
    const int outHeight = std::max(1, int(std::lround(double(height) * scale)));
    std::vector<uint8_t> scaled;
    if (uint32_t(outWidth) == width && uint32_t(outHeight) == height) {
        scaled.swap(rgba);
    } else {
        scaled.resize(size_t(outWidth) * size_t(outHeight) * 4);
        // Channel 3 is alpha: the filter weighs colours by it, so transparent texels do not
        // bleed their colour into the visible ones.
        if (!stbir_resize_uint8_generic(rgba.data(), int(width), int(height), 0, scaled.data(), outWidth, outHeight, 0,
                                        4, 3, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_SRGB,
                                        nullptr)) {
            reason = "cannot scale the picture";
            return false;
        }
    }
    const int channels = texture.hasAlpha ? 4 : 3;
    image.width = outWidth;
    image.height = outHeight;
    image.channels = channels;
    image.pixels.resize(size_t(outWidth) * size_t(outHeight) * size_t(channels));
    // `from` steps over four bytes even when three are kept, which drops the alpha of an opaque
    // texture.
    for (size_t from = 0, to = 0; to < image.pixels.size(); from += 4, to += size_t(channels))
        std::copy_n(&scaled[from], channels, &image.pixels[to]);
    return true;
}
