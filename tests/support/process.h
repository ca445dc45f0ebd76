// Running a program from a test: one shell command with its standard streams captured.
#pragma once
#include <string>

// `text` in single quotes for the shell, with any single quote in it kept.
std::string shellQuote(const std::string& text);

struct ProcessResult {
    int status = -1;   // the exit code, or -1 when it did not exit normally
    std::string out, err;
};
// Runs `command` through the shell with `input` on its standard input; its standard output and
// standard error are captured apart (add "2>&1" to the command to have them in one).
ProcessResult runCommand(const std::string& command, const std::string& input = "");
