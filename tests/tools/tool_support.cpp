/*
 * Gives each test an emptied scratch folder, moves whole files to and from strings as unconverted
 * bytes, and splits text.
 */
#include "tests/tools/tool_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

std::string scratchFolder()
{
    // Null when no test is running, so call this only from inside a test.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Parameterised names hold slashes, which would nest folders: "A/B.c/0" becomes "A_B.c_0".
    for (char& c : name)
        if (c == '/')
            c = '_';
    const std::string folder = std::string(TRELVIK_OUTPUT_DIR) + "/scratch/" + name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string line;
    // A final newline adds no empty entry: "a\n\nb\n" gives "a", "", "b".
    while (std::getline(s, line))
        out.push_back(line);
    return out;
}
