// trelvik-shot FILE OUT.png [options]: one frame of the viewer, drawn without a display
// server and written as a PNG. The defaults are the viewer's start view; --thumbnail frames
// the model for a file manager. --out-dir and --contact-sheet take many inputs.
#include <cstdio>
#include <iostream>
#include <string>

#include "loaders/loaders.h"
#include "tools/common/output_files.h"
#include "tools/common/batch.h"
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

    // "-" for FILE is model bytes on standard input, for OUT standard output.
    const bool fromInput = options.inputPath == "-", toOutput = options.outputPath == "-";
    BatchItem input;
    input.path = options.inputPath;
    if (fromInput) {
        InputWalk walk({"-"}, WalkOptions{}, std::cin);
        if (!walk.next(input) || input.path != "-" || (!input.bytes && input.error.empty())) {
            std::fprintf(stderr, "trelvik-shot: standard input holds no model file (its first bytes are no model's)\n");
            return exitFailed;
        }
    }
    // The output replaces whatever is at its path: never the model being read.
    if (!fromInput && !toOutput && sameFile(options.inputPath, options.outputPath)) {
        std::fprintf(stderr, "trelvik-shot: %s is the model file itself; not overwriting it\n",
                     printable(options.outputPath).c_str());
        return exitUsage;
    }
    RgbImage image;
    std::vector<std::string> read;
    if (!input.error.empty() || !renderInput(options, options.inputPath, image, reason, input.bytes.get(), &read)) {
        std::fprintf(stderr, "trelvik-shot: model %s is bad: %s\n", printable(options.inputPath).c_str(),
                     input.error.empty() ? reasonAbout(options.inputPath, reason).c_str()
                                         : reasonAbout(options.inputPath, input.error).c_str());
        return exitFailed;
    }
    reason = toOutput ? std::string() : writesOverARead(options.outputPath, read);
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
