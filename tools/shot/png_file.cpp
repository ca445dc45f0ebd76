#include "tools/shot/png_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string systemError(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// mkstemp creates the file for its owner only; the finished image gets the permissions any
// newly created file would.
void applyUmaskPermissions(int fd)
{
    const mode_t mask = umask(0);
    umask(mask);
    (void)fchmod(fd, 0666 & ~mask);
}

} // namespace

bool writePngFile(const std::string& path, const RgbImage& image, std::string& reason)
{
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != size_t(image.width) * size_t(image.height) * 3) {
        reason = "no image to write";
        return false;
    }
    std::string temporary = path + ".tmp-XXXXXX";
    const int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        reason = systemError(("cannot create a file beside " + path).c_str());
        return false;
    }
    applyUmaskPermissions(fd);
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        reason = systemError("cannot open the temporary file");
        close(fd);
        unlink(temporary.c_str());
        return false;
    }

    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_RGB;
    bool written = png_image_write_to_stdio(&png, file, 0, image.pixels.data(), 0, nullptr) != 0;
    if (!written)
        reason = std::string("cannot encode the PNG: ") + png.message;
    png_image_free(&png);
    if (written && (std::fflush(file) != 0 || fsync(fileno(file)) != 0)) {
        reason = systemError(("cannot write " + path).c_str());
        written = false;
    }
    if (std::fclose(file) != 0 && written) {
        reason = systemError(("cannot write " + path).c_str());
        written = false;
    }
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
        reason = systemError(("cannot rename the image to " + path).c_str());
        written = false;
    }
    if (!written)
        unlink(temporary.c_str());
    return written;
}

bool readPngFile(const std::string& path, RgbImage& image, std::string& reason)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        reason = path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    if (png.width == 0 || png.height == 0 || png.width > 16384 || png.height > 16384) {
        reason = path + ": unexpected image size";
        png_image_free(&png);
        return false;
    }
    image.width = int(png.width);
    image.height = int(png.height);
    image.pixels.assign(PNG_IMAGE_SIZE(png), 0);
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        reason = path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}
