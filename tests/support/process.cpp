/*
 * Runs a shell command with its three streams redirected to files in a ScratchFolder, then reads
 * them back into a ProcessResult before the folder is removed on return.
 */
#include "tests/support/process.h"
#include "tests/support/scratch_folder.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::string shellQuote(const std::string& text)
{
    // A single-quoted shell string has no escapes, so a quote closes it, adds an escaped quote and
    // reopens it: a'b becomes 'a'\''b'.
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

ProcessResult runCommand(const std::string& command, const std::string& input)
{
    // Files rather than pipes: a program that fills one stream while the test waits on the
    // other cannot stall, and the streams stay apart.
    ProcessResult result;
    const ScratchFolder folder("run");
    if (folder.path.empty()) {
        result.err = "no scratch folder for the command's streams";
        return result;
    }
    const std::string stem = folder.path + "/stream";
    std::ofstream(stem + ".in", std::ios::binary) << input;
    // The parentheses make the redirections cover a compound command such as "a; b" as a whole.
    const int status = std::system(("(" + command + ") <" + shellQuote(stem + ".in") + " >" + shellQuote(stem + ".out") +
                                    " 2>" + shellQuote(stem + ".err"))
                                       .c_str());
    // std::system returns a wait status, so the exit code has to be unpacked from it.
    result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readText(stem + ".out");
    result.err = readText(stem + ".err");
    return result;
}
