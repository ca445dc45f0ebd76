// trelvik-shot FILE OUT.png [options]: one frame of the viewer, drawn without a display
// server and written as a PNG. The defaults are the viewer's start view; --thumbnail frames
// the model for a file manager. --out-dir and --contact-sheet take many inputs.
#include <cstdio>
#include <string>

#include "loaders/loaders.h"
#include "tools/common/output_files.h"
#include "tools/shot/shot_batch.h"
#include "tools/shot/shot_options.h"
#include "trelvik_version.h"

namespace {

constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

} // namespace

int main(int argc, char** argv)
{
    ShotOptions options;
    std::string reason;
    if (!parseShotArguments(argc, argv, options, reason)) {
        std::fprintf(stderr, "trelvik-shot: %s\n%sRun with --help for more information.\n", printable(reason).c_str(),
                     shotUsage);
        return exitUsage;
    }
    if (options.showHelp) {
        std::fputs(shotHelp().c_str(), stdout);
        return 0;
    }
    if (options.showVersion) {
        std::printf("trelvik-shot %s\n", TRELVIK_VERSION);
        return 0;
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
    std::vector<std::string> read;
    if (!renderInput(options, options.inputPath, image, reason, &read)) {
        std::fprintf(stderr, "trelvik-shot: model %s is bad: %s\n", printable(options.inputPath).c_str(),
                     reasonAbout(options.inputPath, reason).c_str());
        return exitFailed;
    }
    reason = writesOverARead(options.outputPath, read);
    if (!reason.empty()) {
        std::fprintf(stderr, "trelvik-shot: %s\n", reason.c_str());
        return exitUsage;
    }
    if (!writePngFile(options.outputPath, image, reason)) {
        std::fprintf(stderr, "trelvik-shot: %s\n", printable(reason).c_str());
        return exitFailed;
    }
    return 0;
}
