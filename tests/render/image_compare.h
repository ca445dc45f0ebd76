// Image comparison for rendered frames and the shot tool run as a process.
#pragma once
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tools/shot/png_file.h"

struct PixelRect {
    int x, y, width, height;
};

struct ImageDifference {
    bool sameSize = false;
    long pixelsCompared = 0;
    long pixelsOver = 0;   // pixels with a channel further than the tolerance
    int largest = 0;       // largest channel difference seen
};

// Compares every pixel outside `ignore` (may be empty).
ImageDifference compareImages(const RgbImage& a, const RgbImage& b, int tolerance, PixelRect ignore = {0, 0, 0, 0});

// Writes an image that is white where the two differ by more than the tolerance.
void writeDifferenceImage(const RgbImage& a, const RgbImage& b, int tolerance, const std::string& path);

// Pixels unlike `background` (any channel further than 2): their bounding box, or false.
bool contentBounds(const RgbImage& image, const uint8_t background[3], PixelRect& bounds);

// Runs trelvik-shot with `args` (already shell-quoted) without any display; returns the exit
// code and fills `errors` with what it printed on stderr.
int runShot(const std::string& args, std::string& errors);

// Every file under samples/, as paths relative to it ("dynamic/props/crate.model"), sorted.
std::vector<std::string> sampleFiles();
// A sample path as one file or test name: anything but letters and digits becomes `replacement`.
std::string flatName(const std::string& path, char replacement);
std::string outputPath(const std::string& name);
