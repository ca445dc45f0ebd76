/*
 * Converts between in-memory RGB or RGBA pixels and PNG through libpng's simplified API. Writing
 * encodes the whole picture in memory first, so a failed encode never touches the destination;
 * reading takes the header, picks the pixel layout, then decodes.
 */
#include "tools/shot/png_file.h"

#include <cstring>

#include <png.h>

#include "tools/shot/output_file.h"

bool encodePng(const RgbImage& image, std::vector<uint8_t>& bytes, std::string& reason)
{
    // libpng gets only a pointer, so the length must match exactly: 2x2 with 3 channels needs 12
    // bytes.
    if (image.width <= 0 || image.height <= 0 || (image.channels != 3 && image.channels != 4) ||
        image.pixels.size() != size_t(image.width) * size_t(image.height) * size_t(image.channels)) {
        reason = "no image to write";
        return false;
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = image.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With a null buffer this only reports the size needed; the second call encodes, and sets size
    // to the bytes really written.
    bool ok = png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr) != 0;
    if (ok) {
        bytes.resize(size);
        ok = png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr) != 0;
        bytes.resize(size);
    }
    if (!ok)
        reason = std::string("cannot encode the PNG: ") + png.message;
    png_image_free(&png);
    return ok;
}

bool writePngFile(const std::string& path, const RgbImage& image, std::string& reason)
{
    std::vector<uint8_t> bytes;
    if (!encodePng(image, bytes, reason))
        return false;
    return path == "-" ? writeStandardOutput(bytes, reason) : writeOutputFile(path, bytes, reason);
}

bool readPngFile(const std::string& path, RgbImage& image, std::string& reason, bool keepAlpha)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        reason = path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    const bool alpha = keepAlpha && (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    image.channels = alpha ? 4 : 3;
    // Checked before allocating: at the limit, four channels take 16384 * 16384 * 4 bytes, 1 GiB.
    if (png.width == 0 || png.height == 0 || png.width > 16384 || png.height > 16384) {
        reason = path + ": unexpected image size";
        png_image_free(&png);
        return false;
    }
    image.width = int(png.width);
    image.height = int(png.height);
    // The zeros matter: when alpha is dropped without a background colour, libpng blends onto what
    // the buffer holds, here black.
    image.pixels.assign(PNG_IMAGE_SIZE(png), 0);
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        reason = path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}
