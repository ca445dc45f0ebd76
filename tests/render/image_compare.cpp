/*
 * Measures how far two pictures differ, finds the drawn part of one, and gives the render tests
 * their sample list, output names and a way to run the shot tool. Comparison and content search
 * both judge a pixel by its worst single channel. A test typically walks the samples, runs the
 * tool into an output path, reads the picture back and compares it, writing a difference image
 * when too many pixels are off. Nothing is kept between calls.
 */
#include "tests/render/image_compare.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The worst channel, not the sum: (10, 20, 30) against (12, 15, 30) gives 5. With the default of 3
// an alpha channel is left out.
int channelDistance(const uint8_t* a, const uint8_t* b, int channels = 3)
{
    int largest = 0;
    for (int c = 0; c < channels; ++c)
        largest = std::max(largest, std::abs(int(a[c]) - int(b[c])));
    return largest;
}

// The right and bottom edges are exclusive, so a rectangle of zero size holds no pixel and ignores
// nothing.
bool inside(const PixelRect& r, int x, int y)
{
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

} // namespace

ImageDifference compareImages(const RgbImage& a, const RgbImage& b, int tolerance, PixelRect ignore)
{
    ImageDifference d;
    // An RGBA image compares its alpha too: a transparent background is part of the picture.
    d.sameSize = a.width == b.width && a.height == b.height && a.channels == b.channels &&
                 a.pixels.size() == b.pixels.size();
    // The counts are still zero here, which looks like a perfect match; callers must test sameSize
    // first.
    if (!d.sameSize)
        return d;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            // Ignored pixels are not counted as compared either, so a share taken of
            // pixelsCompared refers to the rest of the picture only.
            if (inside(ignore, x, y))
                continue;
            const size_t at = (size_t(y) * size_t(a.width) + size_t(x)) * size_t(a.channels);
            const int distance = channelDistance(&a.pixels[at], &b.pixels[at], a.channels);
            ++d.pixelsCompared;
            d.largest = std::max(d.largest, distance);
            if (distance > tolerance)
                ++d.pixelsOver;
        }
    return d;
}

void writeDifferenceImage(const RgbImage& a, const RgbImage& b, int tolerance, const std::string& path)
{
    if (a.width != b.width || a.height != b.height || a.channels != b.channels)
        return;
    RgbImage out;
    out.width = a.width;
    out.height = a.height;
    out.pixels.resize(size_t(a.width) * size_t(a.height) * 3);
    const size_t step = size_t(a.channels);
    // The two offsets advance separately because the output has three bytes a pixel: RGBA pixel 2
    // is read at 8 and written at 6.
    for (size_t at = 0, to = 0; at + step - 1 < a.pixels.size(); at += step, to += 3) {
        const uint8_t v = channelDistance(&a.pixels[at], &b.pixels[at], a.channels) > tolerance ? 255 : 0;
        out.pixels[to] = out.pixels[to + 1] = out.pixels[to + 2] = v;
    }
    std::string reason;
    writePngFile(path, out, reason);
}

bool contentBounds(const RgbImage& image, const uint8_t background[3], PixelRect& bounds)
{
    // The limits start inside out, so the first differing pixel sets all four; maxX still at -1
    // means none was found, and bounds is then left as it was.
    int minX = image.width, minY = image.height, maxX = -1, maxY = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * size_t(image.channels)];
            if (channelDistance(p, background) <= 2)
                continue;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    if (maxX < 0)
        return false;
    bounds = {minX, minY, maxX - minX + 1, maxY - minY + 1};
    return true;
}

std::string outputPath(const std::string& name) { return std::string(TRELVIK_OUTPUT_DIR) + "/" + name; }

int runShot(const std::string& args, std::string& errors)
{
    ProcessResult result = runCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + shellQuote(TRELVIK_SHOT_PATH) + " " + args);
    errors = std::move(result.err);
    return result.status;
}

namespace {

void listFiles(const std::string& root, const std::string& relative, int depth, std::vector<std::string>& out)
{
    DIR* dir = opendir((root + "/" + relative).c_str());
    // The root is depth 0, so folders up to eight levels down are read. The limit also ends a loop
    // of linked folders, since stat follows links.
    if (!dir || depth > 8) {
        if (dir)
            closedir(dir);
        return;
    }
    while (dirent* e = readdir(dir)) {
        // This also drops "." and "..", which would send the recursion back into the same folders.
        if (e->d_name[0] == '.')
            continue;
        const std::string path = relative.empty() ? e->d_name : relative + "/" + e->d_name;
        struct stat s;
        if (stat((root + "/" + path).c_str(), &s) != 0)
            continue;
        if (S_ISDIR(s.st_mode))
            listFiles(root, path, depth + 1, out);
        else if (S_ISREG(s.st_mode))
            out.push_back(path);
    }
    closedir(dir);
}

} // namespace

std::vector<std::string> sampleFiles()
{
    std::vector<std::string> names;
    listFiles(TRELVIK_SAMPLES_DIR, "", 0, names);
    // readdir promises no order; sorting keeps the list the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

std::string flatName(const std::string& path, char replacement)
{
    // File names keep dots and underscores; test names are letters, digits and '_' only.
    const bool forFile = replacement != '_';
    std::string name = path;
    // "props/crate.model" becomes "props-crate.model" with '-' but "props_crate_model" with '_'.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && !(forFile && (ch == '.' || ch == '_')))
            ch = replacement;
    return name;
}
