// Helpers for the batch tool tests: a scratch folder per test and running a program with its
// standard streams captured.
#pragma once
#include <string>
#include <vector>

// A fresh, empty folder under the build tree, named after the running test.
std::string scratchFolder();
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
std::string shellQuote(const std::string& text);

struct ProcessResult {
    int status = -1;   // the exit code, or -1 when it did not exit normally
    std::string out, err;
};
// Runs `command` through the shell with `input` on its standard input.
ProcessResult runCommand(const std::string& command, const std::string& input = "");

// Splits text into lines (without their newlines).
std::vector<std::string> lines(const std::string& text);
