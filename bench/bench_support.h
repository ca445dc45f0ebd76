// What the benchmarks that run programs share: finding the build's programs and the peers on
// PATH, and running a program or a shell command timed, with the child's peak memory.
#pragma once
#include <string>
#include <vector>

// This benchmark binary's path (from /proc/self/exe), or "" when it cannot be read.
std::string selfPath();
// The folder part of `path` ("." when it has none).
std::string folderOf(const std::string& path);
// The build folder the programs are in: build/bench/trelvik_bench -> build/.
std::string buildFolder();
// `program` in the first PATH folder that has it as an executable, or "".
std::string onPath(const char* program);
// `text` in single quotes for the shell, with any single quote in it kept.
std::string shellQuote(const std::string& text);

// Runs `args` (the program looked up on PATH when it has no slash) with `extraEnv` put before
// the environment, its output and errors discarded unless `keepOutput`. Returns the exit code,
// or -1 when it could not start or did not exit normally; `peakKiB`, when given, gets the
// child's peak resident memory as wait4 reports it (at least this process's own peak at the
// spawn).
int runMeasured(const std::vector<std::string>& args, long* peakKiB = nullptr,
                const std::vector<std::string>& extraEnv = {}, bool keepOutput = false);

// Runs `args` as runMeasured does, its output discarded, under /usr/bin/time where that is
// there: wait4's figure for a child spawned from here starts at this process's own peak, which
// in a benchmark binary holding llvmpipe is larger than a small tool's. The exit status; the
// child's (and its children's) peak resident memory in KiB.
int runUnderTime(std::vector<std::string> args, const std::vector<std::string>& extraEnv, long& peakKiB);
// The peak resident memory in KiB of a shell command, measured as runUnderTime does.
long shellPeakKiB(const std::string& command);

// Seconds the shell command took (it redirects its own output), or -1 when the shell could not
// start; its peak resident memory (of the largest child) in KiB as wait4 reports it, so at least
// this process's own peak (shellPeakKiB gives the command's alone).
double timeShell(const std::string& command, long* peakKiB = nullptr);
// The best of `runs`: on a shared machine the other load only ever adds time.
double bestOf(int runs, const std::string& command, long* peakKiB = nullptr);
