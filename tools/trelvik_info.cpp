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
#include "tools/common/output_files.h"
#include "tools/info/info_report.h"
#include "tools/info/info_summary.h"
#include "trelvik_version.h"

namespace {

constexpr int exitFailed = 1;

const char* const infoUsage =
    "usage: trelvik-info PATH... [--json | --jsonl | --summary] [--full] [--seed N]\n"
    "                    [-j N] [--ext LIST] [--textures] [--texture-dir DIR]... [--no-progress]\n";

// A single named file keeps the one-file output: no path line, and a failure prints nothing
// on standard output.
bool isSingleFile(const std::vector<std::string>& paths)
{
    if (paths.size() != 1 || paths[0] == "-")
        return false;
    std::error_code error;
    return !std::filesystem::is_directory(paths[0], error);
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"What the viewer's loader makes of model files, without a window.", "trelvik-info"};
    setToolUsage(app, infoUsage);
    app.set_version_flag("--version", std::string("trelvik-info ") + TRELVIK_VERSION);
    std::vector<std::string> paths;
    bool json = false, jsonl = false, summary = false, noProgress = false;
    InfoOptions options;
    unsigned jobs = defaultJobs();
    std::string extensions;
    app.add_option("PATH", paths, "Model files, folders (walked recursively), or - for a list of paths on standard input, one a line")
        ->required()
        ->type_name("");
    CLI::Option* jsonOption = app.add_flag("--json", json, "One JSON object (an array of them for several files)");
    CLI::Option* jsonlOption = app.add_flag("--jsonl", jsonl, "One JSON object a line, with path, format and ok");
    app.add_flag("--summary", summary, "Totals per format instead of a record a file (as JSON with --json)")
        ->excludes(jsonlOption);
    jsonOption->excludes(jsonlOption);
    app.add_flag("--full", options.full, "Every vertex, normal and triangle too");
    app.add_option("--seed", options.seed, "Seed of the material colours (default 1)")->check(CLI::Range(0u, 4294967295u))->type_name("N");
    app.add_option("-j,--jobs", jobs, "Files loaded side by side (default: every core)")->check(CLI::Range(1u, 1024u))->type_name("N");
    app.add_option("--ext", extensions, "A folder walk keeps only these extensions (ogf,object,...)")->type_name("LIST");
    app.add_flag("--textures", options.textures, "Look up every material's texture file");
    app.add_option("--texture-dir", options.textureDirs, "Another folder to look for textures in (repeatable)")
        ->type_name("DIR")
        ->allow_extra_args(false);
    app.add_flag("--no-progress", noProgress, "No progress bar on a terminal");
    for (CLI::Option* option : app.get_options())
        if (option->get_expected_min() == 0 && option->get_name() != "--help")
            option->disable_flag_override();
    const int parsed = parseToolCommandLine(app, argc, argv);
    if (parsed >= 0)
        return parsed;

    options.output = summary ? InfoOutput::summary : jsonl ? InfoOutput::jsonl : json ? InfoOutput::json : InfoOutput::text;
    const bool single = isSingleFile(paths);
    options.namePaths = !single;
    WalkOptions walk;
    walk.extensions = parseExtensionList(extensions);

    BatchRun run;
    run.jobs = jobs;
    run.chunk = 64;   // most model files load in microseconds
    run.progress = !noProgress && isatty(STDERR_FILENO);
    if (run.progress && std::find(paths.begin(), paths.end(), "-") == paths.end())
        run.total = countInputs(paths, walk);

    InfoSummary totals;
    std::mutex totalsLock;
    InputWalk inputs(paths, walk, std::cin);
    size_t printed = 0;
    const bool jsonArray = options.output == InfoOutput::json && !single;
    const size_t failed = runBatch(
        [&](BatchItem& item) { return inputs.next(item); }, run,
        [&](const BatchItem& item, size_t) {
            BatchResult result;
            FileReport report = inspectFile(item, options);
            if (options.output == InfoOutput::summary) {
                std::lock_guard<std::mutex> guard(totalsLock);
                totals.add(report);
            }
            if (report.skipped)
                return result;
            result.ok = report.ok;
            for (const std::string& note : report.notes)
                result.err += "trelvik-info: " + pathReason(item.path, note) + "\n";
            if (!report.ok)
                result.err += "trelvik-info: " + pathReason(item.path, report.reason) + "\n";
            if (!report.ok && single && options.output != InfoOutput::jsonl)
                return result;   // one file that failed: the reason alone
            result.out = std::move(report.out);
            return result;
        },
        [&](size_t, const BatchResult& result) {
            if (!result.out.empty()) {
                if (jsonArray)
                    std::fputs(printed == 0 ? "[\n" : ",\n", stdout);
                std::fwrite(result.out.data(), 1, result.out.size(), stdout);
                if (options.output != InfoOutput::text && !jsonArray)
                    std::fputc('\n', stdout);
                ++printed;
            }
            if (!result.err.empty()) {
                std::fflush(stdout);
                std::fputs(result.err.c_str(), stderr);
            }
        });
    if (jsonArray)
        std::fputs(printed == 0 ? "[]\n" : "\n]\n", stdout);
    if (options.output == InfoOutput::summary) {
        const std::string text = json ? totals.json() + "\n" : totals.text();
        std::fputs(text.c_str(), stdout);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "trelvik-info: cannot write the output\n");
        return exitFailed;
    }
    return failed ? exitFailed : 0;
}
