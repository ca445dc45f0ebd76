// Helpers for the batch tool tests: a scratch folder per test, files in and out of it (running a
// program is tests/support/process.h).
#pragma once
#include <string>
#include <vector>

#include "tests/support/process.h"

// A fresh, empty folder under the build tree, named after the running test.
std::string scratchFolder();
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

// Splits text into lines (without their newlines).
std::vector<std::string> lines(const std::string& text);
