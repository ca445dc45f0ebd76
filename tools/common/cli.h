// The command line of the batch tools through CLI11: one usage style, --help and --version
// everywhere, and errors that exit 2 with a one-line reason.
#pragma once
#include <string>

#include <CLI/CLI.hpp>

constexpr int exitUsage = 2;

// Shows `usage` (one or more "usage: ..." lines) where CLI11 would print its own.
void setToolUsage(CLI::App& app, const std::string& usage);

// CLI11's reason for an error, on one line.
std::string parseErrorReason(const CLI::ParseError& error);

// Parses argv. Returns -1 when the program should go on; otherwise the exit code, after
// printing the help or version (0) or "NAME: reason", the usage and a hint on stderr (2).
int parseToolCommandLine(CLI::App& app, int argc, const char* const* argv);
