// Running one tool over many files: expanding arguments (files, folders, "-" for a list on
// standard input) into a sorted list, and working through it on several threads while the
// results come out in the list's order.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct WalkOptions {
    // Lower-case extensions without the dot; a folder walk keeps only these. Empty: every file.
    std::vector<std::string> extensions;
};

struct BatchItem {
    std::string path;       // as it is opened
    std::string relative;   // below the folder it was found in; a named file keeps its own path
                            // when that is relative and plain, else its file name
};

// Files are taken as they are; a folder is walked recursively in sorted order without
// following links to folders; "-" reads more arguments from standard input, one a line.
// False with a one-line reason when an argument does not exist.
bool collectInputs(const std::vector<std::string>& arguments, const WalkOptions& options,
                   std::vector<BatchItem>& items, std::string& reason);

// Parses "ogf,Object,.msh" into {"ogf", "object", "msh"}.
std::vector<std::string> parseExtensionList(const std::string& list);

struct BatchResult {
    bool ok = true;
    std::string out;   // written to standard output, in the items' order
    std::string err;   // written to standard error, in the items' order
};

// The number of cores this process may run on.
unsigned defaultJobs();

// Calls work(i) for every i below count on `jobs` threads. Results are handed to `emit`
// (default: write out and err) on the calling thread in index order; only a small window of
// finished results waits for its turn, so memory stays flat however many items there are.
// With `progress` and standard error a terminal, a bar on stderr counts the items done.
// Returns how many results were not ok.
size_t runBatch(size_t count, unsigned jobs, const std::function<BatchResult(size_t)>& work,
                bool progress, const std::function<void(size_t, const BatchResult&)>& emit = {});
