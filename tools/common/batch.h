// Running one tool over many files: expanding arguments (files, folders, "-" for a list on
// standard input) into a sorted stream of inputs, and working through it on several threads
// while the results come out in the stream's order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

struct WalkOptions {
    // Lower-case extensions without the dot; a folder walk keeps only these. Empty: every file.
    std::vector<std::string> extensions;
    // False: the folders named are walked, not the folders inside them.
    bool recursive = true;
};

struct BatchItem {
    std::string path;       // as it is opened
    std::string relative;   // below the folder it was found in; a named file keeps its own path
                            // when that is relative and plain, else its file name
    bool fromWalk = false;  // found in a folder rather than named
    // Model bytes read from standard input (`path` is then "-"): loaded from here, not opened.
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    // Set when the argument or folder could not be used (missing, unreadable): the item
    // stands for that failure, so it is reported in its place in the order.
    std::string error;
};

// Expands arguments one item at a time, so a walk of any size holds only the sorted names of
// the folders it is inside. Files are taken as they are; a folder is walked recursively in
// sorted order (byte order of the names at every level) without following links to folders;
// only regular files (or links to them) are kept. "-" reads `list`: when its first bytes are a
// model's by the strict rules (isStrictModelHeader), the whole of it is one model, an item
// with `bytes` (relative name "standard-input"); otherwise more arguments, one a line (a
// trailing CR is dropped, empty lines are skipped).
class InputWalk {
public:
    InputWalk(std::vector<std::string> arguments, WalkOptions options, std::istream& list);
    ~InputWalk();
    InputWalk(const InputWalk&) = delete;
    InputWalk& operator=(const InputWalk&) = delete;
    // The next item, false at the end.
    bool next(BatchItem& item);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// How many items a walk of `arguments` gives (for a progress bar); arguments must not hold "-".
// With `modelsOnly`, files found in folders count only when their first bytes are a model's,
// as the tools then take them.
size_t countInputs(const std::vector<std::string>& arguments, const WalkOptions& options, bool modelsOnly = false);

// The whole walk as a list. False with a one-line reason when an argument or folder cannot
// be used.
bool collectInputs(const std::vector<std::string>& arguments, const WalkOptions& options,
                   std::vector<BatchItem>& items, std::string& reason, std::istream& list);
bool collectInputs(const std::vector<std::string>& arguments, const WalkOptions& options,
                   std::vector<BatchItem>& items, std::string& reason);

// Parses "ogf,Object,.msh" into {"ogf", "object", "msh"}.
std::vector<std::string> parseExtensionList(const std::string& list);

struct BatchResult {
    bool ok = true;
    bool skipped = false;   // not a model after all: the progress bar does not count it
    std::string out;   // written to standard output, in the items' order
    std::string err;   // written to standard error, in the items' order
};

// The number of cores this process may run on.
unsigned defaultJobs();
// The memory this process may still take: the system's available memory, or its control
// group's limit less what the group uses when that is smaller. 0 when neither can be read.
uint64_t availableMemory();
// defaultJobs(), but no more jobs than `available` bytes hold at `bytesPerJob` each; at least 1.
unsigned jobsWithin(uint64_t bytesPerJob, uint64_t available);

struct BatchRun {
    unsigned jobs = 1;
    bool progress = false;   // a bar on stderr, when stderr is a terminal
    size_t total = 0;        // for the bar; 0 when unknown (the bar then counts)
    // The most items a worker takes at a time (it takes more while items are quick, fewer
    // when they are slow); 1 for items that always take long.
    size_t chunk = 1;
};

// Takes items from `source` (called on one thread at a time, in order) until it returns false,
// and calls work(item, index) for each on `jobs` threads. Results are handed to `emit`
// (default: write out and err) on the calling thread in index order; only a small window of
// finished results waits for its turn, so memory stays flat however many items there are.
// Returns how many results were not ok.
size_t runBatch(const std::function<bool(BatchItem&)>& source, const BatchRun& run,
                const std::function<BatchResult(const BatchItem&, size_t)>& work,
                const std::function<void(size_t, const BatchResult&)>& emit = {});

// The same over the indices below `count`.
size_t runBatch(size_t count, unsigned jobs, const std::function<BatchResult(size_t)>& work,
                bool progress, const std::function<void(size_t, const BatchResult&)>& emit = {});
