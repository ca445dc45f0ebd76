// trelvik-shot FILE OUT.png [options]: one frame of the viewer, drawn without a display
// server and written as a PNG. The defaults are the viewer's start view; --thumbnail frames
// the model for a file manager.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <sys/stat.h>

#include "loaders/loaders.h"
#include "tools/shot/offscreen.h"
#include "tools/shot/png_file.h"
#include "tools/shot/shot_options.h"

namespace {

constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat first, second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

} // namespace

int main(int argc, char** argv)
{
    ShotOptions options;
    std::string reason;
    if (!parseShotArguments(argc, argv, options, reason)) {
        std::fprintf(stderr, "trelvik-shot: %s\n%s", reason.c_str(), shotUsage);
        return exitUsage;
    }
    if (options.showHelp) {
        std::fputs(shotUsage, stdout);
        return 0;
    }
    // The output replaces whatever is at its path: never the model being read.
    if (sameFile(options.inputPath, options.outputPath)) {
        std::fprintf(stderr, "trelvik-shot: %s is the model file itself; not overwriting it\n",
                     options.outputPath.c_str());
        return exitUsage;
    }

    std::srand(options.seedGiven ? options.seed : unsigned(std::time(nullptr)));
    Model* model = loadModel(options.inputPath.c_str(), reason);
    if (!model) {
        std::fprintf(stderr, "trelvik-shot: model %s is bad: %s\n", options.inputPath.c_str(), reason.c_str());
        return exitFailed;
    }

    RgbImage image;
    const bool rendered = renderShot(options, model, image, reason);
    destroyModel(model);
    if (!rendered) {
        std::fprintf(stderr, "trelvik-shot: %s\n", reason.c_str());
        return exitFailed;
    }
    if (!writePngFile(options.outputPath, image, reason)) {
        std::fprintf(stderr, "trelvik-shot: %s\n", reason.c_str());
        return exitFailed;
    }
    return 0;
}
