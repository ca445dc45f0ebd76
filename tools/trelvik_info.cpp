// trelvik-info PATH... : what the viewer's loader makes of model files, without a window. One
// file prints its record; folders are walked (files recognised by their first bytes) and
// loaded side by side, the records coming out in the walk's sorted order. Colours come from
// the driver's generator seeded with --seed for every file, so output is reproducible.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "loaders/loaders.h"
#include "tools/common/batch.h"
#include "tools/common/cli.h"
#include "tools/common/model_files.h"
#include "tools/common/output_files.h"
#include "tools/info/info_report.h"
#include "tools/info/info_summary.h"
#include "trelvik_version.h"

namespace {

constexpr int exitFailed = 1;

// A single named file keeps the one-file output: no path line, and a failure prints nothing
// on standard output.
bool isSingleFile(const std::vector<std::string>& paths)
{
    // "-" may stand for one model or for a list of paths, so main settles that case once it has
    // seen the first input.
    if (paths.size() != 1 || paths[0] == "-")
        return false;
    // With an error code the check does not throw, and a path that does not exist counts as a
    // single file, so its failure follows the one-file rule.
    std::error_code error;
    return !std::filesystem::is_directory(paths[0], error);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> paths;
    bool json = false, jsonl = false, summary = false, quiet = false, noProgress = false;
    InfoOptions options;
    uint32_t jobs = defaultJobs();
    std::string extensions;
    CommandLine line("trelvik-info", "What the viewer's loader makes of model files, without a window.",
                     {"[OPTION]... PATH..."});
    line.operands(paths, "PATH: model files, folders (walked recursively, keeping the files whose first bytes are "
                         "a model's), or - for standard input: model bytes (when its first bytes are a model file's) "
                         "or else a list of paths, one a line.");
    line.flag("--json", json, "One JSON object (an array of them for several files)");
    line.flag("--jsonl", jsonl, "One JSON object a line, with path, format and ok");
    line.flag("--summary", summary, "Totals per format instead of a record a file (as JSON with --json)");
    line.flag("--full", options.full, "Every vertex, normal and triangle too");
    line.number("--seed", argument::count(), options.seed, 0, UINT32_MAX, "Seed of the material colours (default 1)");
    line.number("-j,--jobs", argument::count(), jobs, 1, 1024, "Files loaded side by side (default: every core)");
    line.option("--ext", argument::extensions(), extensions,
                "A folder walk keeps only these extensions (ogf,object,...)");
    line.flag("--textures", options.textures, "Look up every material's texture file");
    line.flag("--skeleton", options.skeleton, "Bones (name, parent, rest position) and motions (name, frames, fps, bones keyed)");
    line.repeatable("--texture-dir", argument::folder(), options.textureDirs, "Another folder to look for textures in");
    line.quietAndProgress(quiet, noProgress);
    const int parsed = line.parseOrExit(argc, argv);
    // A negative result means the arguments were taken and the run goes on; anything else is the
    // exit status.
    if (parsed >= 0)
        return parsed;
    if (jsonl && (json || summary))
        return usageError("trelvik-info", std::string(json ? "--json" : "--summary") + " cannot be combined with --jsonl");
    if (paths.empty())
        return usageError("trelvik-info", "no model file given");

    // --summary wins over --json here; `json` then only picks the form in which the totals are
    // printed at the end.
    options.output = summary ? InfoOutput::summary : jsonl ? InfoOutput::jsonl : json ? InfoOutput::json : InfoOutput::text;
    options.textureIndex = runTextureIndex();
    WalkOptions walk;
    walk.extensions = parseExtensionList(extensions);
    InputWalk inputs(paths, walk, std::cin);
    // A lone "-" that turns out to be model bytes is one file too.
    BatchItem first;
    // The first input is pulled before the batch starts, because `single` shapes the output and,
    // for "-", depends on what standard input turned out to hold: bytes or an error under the path
    // "-" make it one file, a path from a list does not.
    const bool any = inputs.next(first);
    const bool single = isSingleFile(paths) || (paths.size() == 1 && paths[0] == "-" && any && first.path == "-" &&
                                                (first.bytes || !first.error.empty()));
    options.namePaths = !single;

    BatchRun run;
    run.jobs = jobs;
    run.chunk = 64;   // most model files load in microseconds
    run.progress = !noProgress && !quiet && isatty(STDERR_FILENO);
    // Counting walks the paths a second time, which standard input does not allow, so with "-"
    // among them the total is left unset.
    if (run.progress && std::find(paths.begin(), paths.end(), "-") == paths.end())
        run.total = countInputs(paths, walk, true);

    InfoSummary totals;
    std::mutex totalsLock;
    size_t printed = 0;
    // With no first input there is nothing to hand over, so the source below goes straight to the
    // walk.
    bool firstTaken = !any;
    const bool jsonArray = options.output == InfoOutput::json && !single;
    const size_t failed = runBatch(
        [&](BatchItem& item) {
            if (firstTaken)
                return inputs.next(item);
            firstTaken = true;
            // The input pulled early goes out ahead of the rest, which keeps the walk's order.
            // `first` is empty after the move and must not be read again.
            item = std::move(first);
            return true;
        },
        run,
        [&](const BatchItem& item, size_t) {
            BatchResult result;
            FileReport report = inspectFile(item, options);
            if (options.output == InfoOutput::summary) {
                // Files are inspected side by side and share one set of totals, so each addition
                // takes the lock. It comes before the skipped check, so skipped files reach the
                // totals as well.
                std::lock_guard<std::mutex> guard(totalsLock);
                totals.add(report);
            }
            if (report.skipped) {
                result.skipped = true;
                return result;
            }
            result.ok = report.ok;
            // Notes go to standard error even for a file that loaded well.
            for (const std::string& note : report.notes)
                result.err += "trelvik-info: " + pathReason(item.path, note) + "\n";
            if (!report.ok)
                result.err += "trelvik-info: " + pathReason(item.path, report.reason) + "\n";
            // Leaving `out` empty is what makes the printing step write nothing for this file.
            // JSONL is exempt, so a failed file still gets its line there.
            if (!report.ok && single && options.output != InfoOutput::jsonl)
                return result;   // one file that failed: the reason alone
            result.out = std::move(report.out);
            return result;
        },
        [&](size_t, const BatchResult& result) {
            if (!result.out.empty()) {
                // The separator goes before each record, since the number of records is not known
                // ahead: the first gets "[", later ones a comma, and the closing bracket follows
                // the batch. Files without output do not raise `printed`, so they leave no stray
                // comma.
                if (jsonArray)
                    std::fputs(printed == 0 ? "[\n" : ",\n", stdout);
                std::fwrite(result.out.data(), 1, result.out.size(), stdout);
                if (options.output != InfoOutput::text && !jsonArray)
                    std::fputc('\n', stdout);
                ++printed;
            }
            if (!result.err.empty()) {
                // Standard output is buffered, so it is flushed first to keep a message after the
                // records already printed when both streams go to one terminal.
                std::fflush(stdout);
                std::fputs(result.err.c_str(), stderr);
            }
        });
    // When no record was printed the opening bracket was not either, so the whole empty array is
    // written here.
    if (jsonArray)
        std::fputs(printed == 0 ? "[]\n" : "\n]\n", stdout);
    if (options.output == InfoOutput::summary) {
        const std::string text = json ? totals.json() + "\n" : totals.text();
        std::fputs(text.c_str(), stdout);
    }
    // Buffered output can fail as late as this flush, on a full disk for example, while ferror
    // remembers an earlier failed write. Either one makes the run fail even if every file loaded.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "trelvik-info: cannot write the output\n");
        return exitFailed;
    }
    // The count is reduced to one status because the system keeps only its low eight bits: 256
    // failures returned as they are would read as success.
    return failed ? exitFailed : 0;
}
