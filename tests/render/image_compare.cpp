#include "render/image_compare.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace {

int channelDistance(const uint8_t* a, const uint8_t* b)
{
    int largest = 0;
    for (int c = 0; c < 3; ++c)
        largest = std::max(largest, std::abs(int(a[c]) - int(b[c])));
    return largest;
}

bool inside(const PixelRect& r, int x, int y)
{
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

} // namespace

ImageDifference compareImages(const RgbImage& a, const RgbImage& b, int tolerance, PixelRect ignore)
{
    ImageDifference d;
    d.sameSize = a.width == b.width && a.height == b.height && a.pixels.size() == b.pixels.size();
    if (!d.sameSize)
        return d;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (inside(ignore, x, y))
                continue;
            const size_t at = (size_t(y) * size_t(a.width) + size_t(x)) * 3;
            const int distance = channelDistance(&a.pixels[at], &b.pixels[at]);
            ++d.pixelsCompared;
            d.largest = std::max(d.largest, distance);
            if (distance > tolerance)
                ++d.pixelsOver;
        }
    return d;
}

void writeDifferenceImage(const RgbImage& a, const RgbImage& b, int tolerance, const std::string& path)
{
    if (a.width != b.width || a.height != b.height)
        return;
    RgbImage out = a;
    for (size_t at = 0; at + 2 < a.pixels.size(); at += 3) {
        const uint8_t v = channelDistance(&a.pixels[at], &b.pixels[at]) > tolerance ? 255 : 0;
        out.pixels[at] = out.pixels[at + 1] = out.pixels[at + 2] = v;
    }
    std::string reason;
    writePngFile(path, out, reason);
}

bool contentBounds(const RgbImage& image, const uint8_t background[3], PixelRect& bounds)
{
    int minX = image.width, minY = image.height, maxX = -1, maxY = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 3];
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

std::string shellQuote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string outputPath(const std::string& name) { return std::string(TRELVIK_OUTPUT_DIR) + "/" + name; }

int runShot(const std::string& args, std::string& errors)
{
    const std::string errorFile = outputPath("shot-stderr-" + std::to_string(getpid()) + ".txt");
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + shellQuote(TRELVIK_SHOT_PATH) + " " + args +
                                " 2>" + shellQuote(errorFile);
    const int status = std::system(command.c_str());
    std::ifstream in(errorFile);
    std::stringstream text;
    text << in.rdbuf();
    errors = text.str();
    std::remove(errorFile.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
