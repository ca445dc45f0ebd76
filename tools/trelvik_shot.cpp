// trelvik-shot FILE OUT.png [options]: one frame of the viewer, drawn without a display
// server and written as a PNG. The defaults are the viewer's start view; --thumbnail frames
// the model for a file manager. --out-dir and --contact-sheet take many inputs.
#include <cstdio>
#include <string>

#include "loaders/loaders.h"
#include "tools/common/cli.h"
#include "tools/shot/shot_batch.h"
#include "tools/shot/shot_options.h"

namespace {

constexpr int exitFailed = 1;

} // namespace

int main(int argc, char** argv)
{
    ShotOptions options;
    std::string reason;
    if (!parseShotArguments(argc, argv, options, reason))
        return usageError("trelvik-shot", reason);
    if (!options.exitText.empty()) {
        std::fputs(options.exitText.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : exitFailed;
    }
    if (!options.outDir.empty())
        return runOutDir(options);
    if (!options.contactSheet.empty())
        return runContactSheet(options);

    // The output replaces whatever is at its path: never the model being read.
    if (sameFile(options.inputPath, options.outputPath)) {
        std::fprintf(stderr, "trelvik-shot: %s is the model file itself; not overwriting it\n",
                     printable(options.outputPath).c_str());
        return exitUsage;
    }
    RgbImage image;
    if (!renderInput(options, options.inputPath, image, reason)) {
        std::fprintf(stderr, "trelvik-shot: model %s is bad: %s\n", printable(options.inputPath).c_str(),
                     printable(reason).c_str());
        return exitFailed;
    }
    if (!writePngFile(options.outputPath, image, reason)) {
        std::fprintf(stderr, "trelvik-shot: %s\n", printable(reason).c_str());
        return exitFailed;
    }
    return 0;
}
