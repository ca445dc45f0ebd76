// trelvik-convert IN OUT | --to FORMAT --out-dir DIR IN...: what the viewer reads, written out
// as glTF 2.0, OBJ, PLY, STL, COLLADA or FBX (and DDS textures as PNG), looking as the viewer
// shows them.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "loaders/loaders.h"
#include "tools/common/batch.h"
#include "tools/common/model_files.h"
#include "tools/common/output_files.h"
#include "tools/common/cli.h"
#include "tools/convert/convert.h"
#include "trelvik_version.h"

namespace fs = std::filesystem;

namespace {

constexpr int exitFailed = 1;

struct Job {
    std::string input;
    std::string output;
    std::string refusal;   // set when the job must not run: a missing input, a shared output
    std::string inputExtension;   // ".msh", in a batch
    std::shared_ptr<const std::vector<uint8_t>> bytes;   // the model's, read from standard input
};

int usageError(const std::string& message) { return ::usageError("trelvik-convert", message); }

bool headerSays(const std::string& path, bool ddsOnly)
{
    FileHeader header;
    std::string reason;
    if (!readFileHeader(path, header, reason))
        return false;
    if (ddsOnly)
        return header.size >= 4 && std::memcmp(header.bytes, "DDS ", 4) == 0;
    return isModelHeader(header.bytes, header.size);
}

// Files are taken as named; a folder walk keeps the files whose first bytes are a model's
// (only DDS textures when converting to PNG), whatever they are called.
void addItem(const BatchItem& item, const std::string& outDir, OutputFormat format, std::vector<Job>& jobs)
{
    if (!item.error.empty()) {
        jobs.push_back({item.path, "", printable(item.path + ": " + item.error), "", nullptr});
        return;
    }
    if (item.fromWalk && !headerSays(item.path, format == OutputFormat::png))
        return;
    fs::path output = fs::path(outDir) / item.relative;
    const std::string extension = output.extension().string();
    output.replace_extension(outputExtension(format));
    jobs.push_back({item.path, output.string(), "", extension, item.bytes});
}

void addInput(const std::string& argument, const std::string& outDir, OutputFormat format, std::vector<Job>& jobs)
{
    std::vector<BatchItem> items;
    std::string reason;
    if (!collectInputs({argument}, WalkOptions{}, items, reason)) {
        jobs.push_back({argument, "", printable(reason), "", nullptr});
        return;
    }
    for (const BatchItem& item : items)
        addItem(item, outDir, format, jobs);
}

// Model bytes on standard input are the model "-"; anything else there is a list of paths.
bool isStandardInputModel(const BatchItem& item) { return item.path == "-" && (item.bytes || !item.error.empty()); }

// Normalising makes out/./crate.glb and out/crate.glb one key. It works on the text alone, so
// links on disk are not followed.
std::string outputKey(const std::string& output) { return fs::path(output).lexically_normal().string(); }

// Inputs that differ only in their extension (crate.msh, crate.object) would share an output:
// those keep their extension in the output's name (crate.msh.glb, crate.object.glb). An output
// that is still shared after that is refused for all but its first input.
void nameOutputs(std::vector<Job>& jobs, OutputFormat format)
{
    // The counts are taken over all jobs before any name changes. Otherwise the first of two
    // clashing jobs would be renamed and the second would no longer look shared.
    std::map<std::string, size_t> uses;
    for (const Job& job : jobs)
        if (!job.output.empty())
            ++uses[outputKey(job.output)];
    // Each job still has its first name when it is looked up here, so both crate.msh and
    // crate.object find a count of 2 for crate.glb, and both are renamed. A single IN OUT job has
    // no inputExtension and keeps the name the user gave.
    for (Job& job : jobs)
        if (!job.output.empty() && uses[outputKey(job.output)] > 1 && !job.inputExtension.empty())
            job.output = fs::path(job.output).replace_extension(job.inputExtension + outputExtension(format)).string();
    // Names are compared again after the renaming, because the same input listed twice still ends
    // at crate.msh.glb both times, and a new name can meet another job's output. An earlier
    // refusal is kept rather than overwritten.
    std::map<std::string, size_t> owner;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].output.empty())
            continue;
        const auto [first, added] = owner.emplace(outputKey(jobs[i].output), i);
        if (!added && jobs[i].refusal.empty())
            jobs[i].refusal = "its output " + printable(jobs[i].output) + " is also the output of " +
                              printable(jobs[first->second].input) + "; not converted";
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> positionals;
    std::string to, outDir;
    // Side by side, conversions must not together run the machine out of memory: each may hold
    // a decoded texture of the largest size besides its model.
    uint32_t jobCount = jobsWithin(convertJobTextureBytes + (uint64_t(256) << 20), availableMemory());
    bool noTextures = false, quiet = false, noProgress = false;
    TextureChoice textures;
    CommandLine line("trelvik-convert",
                     "Converts model files the viewer reads to glTF 2.0, OBJ, PLY, STL, COLLADA or FBX, looking as "
                     "the viewer shows them; a DDS texture converts to PNG.",
                     {"[OPTION]... IN OUT", "[OPTION]... --to FORMAT --out-dir DIR IN..."});
    line.operands(positionals, "IN is a model file (- for model bytes on standard input) and OUT the file written. "
                               "With --out-dir, each IN is a model file, a folder (walked recursively, keeping the "
                               "files whose first bytes are a model's) or - for standard input: model bytes, or else "
                               "a list of paths, one a line.");
    line.option("--to", argument::oneOf("FORMAT", outputFormatWords()), to,
                std::string("Output format: ") + outputFormatNames() + "; default: OUT's extension");
    line.option("--out-dir", argument::folder(), outDir,
                "Write every input's output under DIR, keeping the inputs' relative folders");
    line.number("-j,--jobs", argument::count(), jobCount, 1, 1024, "Conversions run side by side (default: every core, at most one per GiB of available memory)");
    line.flag("--no-textures", noTextures, "Leave textures out");
    line.repeatable("--texture-dir", argument::folder(), textures.search.extraRoots,
                    "Another folder to look for textures in");
    line.quietAndProgress(quiet, noProgress);
    const int parsed = line.parseOrExit(argc, argv);
    if (parsed >= 0)
        return parsed;
    textures.wanted = !noTextures;

    OutputFormat format = OutputFormat::glb;
    if (!to.empty() && !outputFormatFromName(to, format))
        return usageError("unknown output format '" + to + "'; one of " + outputFormatNames());

    std::vector<Job> jobs;
    const bool batch = !outDir.empty();
    if (batch) {
        if (to.empty())
            return usageError("--out-dir needs --to FORMAT");
        if (positionals.empty())
            return usageError("no input given");
        for (const std::string& argument : positionals) {
            if (argument != "-") {
                addInput(argument, outDir, format, jobs);
                continue;
            }
            InputWalk listed({"-"}, WalkOptions{}, std::cin);
            BatchItem item;
            while (listed.next(item))
                addItem(item, outDir, format, jobs);
        }
    } else {
        if (positionals.size() != 2)
            return usageError(positionals.size() < 2 ? "needs IN and OUT (or --to FORMAT --out-dir DIR IN...)"
                                                      : "several inputs need --out-dir DIR and --to FORMAT");
        if (to.empty() && !outputFormatFromPath(positionals[1], format))
            return usageError("cannot tell the format from '" + positionals[1] + "'; give --to FORMAT");
        std::error_code error;
        if (fs::is_directory(positionals[0], error))
            return usageError(positionals[0] + " is a folder; convert folders with --to FORMAT --out-dir DIR");
        Job job{positionals[0], positionals[1], "", "", nullptr};
        if (job.input == "-") {
            InputWalk input({"-"}, WalkOptions{}, std::cin);
            BatchItem item;
            if (!input.next(item) || !isStandardInputModel(item))
                job.refusal = "standard input holds no model file (its first bytes are no model's)";
            else if (!item.error.empty())
                job.refusal = "-: " + item.error;
            job.bytes = item.bytes;
        }
        jobs.push_back(job);
    }

    ConvertSettings settings;
    settings.textures = textures;
    for (const Job& job : jobs) {
        FileIdentity identity;
        if (job.refusal.empty() && !job.bytes && fileIdentity(job.input, identity))
            settings.protectedFiles.insert(identity);
    }
    nameOutputs(jobs, format);

    size_t converted = 0;
    const size_t failed = runBatch(
        jobs.size(), jobCount,
        [&](size_t i) {
            BatchResult result;
            const Job& job = jobs[i];
            if (!job.refusal.empty()) {
                result.ok = false;
                result.err = "trelvik-convert: " + job.refusal + "\n";
                return result;
            }
            const ConvertOutcome outcome = convertFile(job.input, job.output, format, settings, job.bytes.get());
            for (const std::string& note : outcome.notes)
                if (!quiet)
                    result.err += "trelvik-convert: " + pathReason(job.input, note) + "\n";
            result.ok = outcome.ok;
            if (!outcome.ok)
                result.err += "trelvik-convert: " + pathReason(job.input, outcome.reason) + "\n";
            return result;
        },
        batch && !quiet && !noProgress,   // a bar for a batch; one file needs none
        [&](size_t, const BatchResult& result) {
            converted += result.ok;
            if (!result.err.empty())
                std::fwrite(result.err.data(), 1, result.err.size(), stderr);
        });
    if (batch && !quiet)
        std::fprintf(stderr, "trelvik-convert: %zu of %zu converted, %zu failed\n", converted, jobs.size(), failed);
    return failed ? exitFailed : 0;
}
