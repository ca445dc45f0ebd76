/*
 * Locates programs and runs them as child processes, giving back exit code, wall time and peak
 * memory. Both runMeasured and timeShell go through spawnAndWait, which takes the peak from wait4;
 * runUnderTime wraps the command in /usr/bin/time where it can and replaces that peak with the one
 * time writes to a temporary file.
 */
#include "bench/bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::string selfPath()
{
    char self[4096];
    // readlink does not terminate what it writes, so one byte of the buffer is held back for the
    // zero added below.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "";
    self[n] = '\0';
    return self;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string buildFolder()
{
    const std::string self = selfPath();
    // The inner call drops the program's name, the outer one the folder it sits in.
    return self.empty() ? "" : folderOf(folderOf(self));
}

std::string onPath(const char* program)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    // The bound is inclusive so that an entry after a trailing colon is still looked at; for
    // "/a:/b" start goes 0, then 3, and the missing second colon ends the loop.
    for (size_t start = 0; start <= folders.size();) {
        const size_t end = folders.find(':', start);
        const std::string candidate =
            folders.substr(start, end == std::string::npos ? std::string::npos : end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return "";
}

std::string shellQuote(const std::string& text)
{
    std::string out = "'";
    // A quote cannot be escaped inside single quotes, so each one closes the string, adds an
    // escaped quote and opens it again: a'b becomes 'a'\''b'.
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

namespace {

// Spawns `args` and waits for it: false when it could not start; else its wait status and peak.
bool spawnAndWait(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, bool keepOutput,
                  int& status, long& peakKiB)
{
    peakKiB = 0;
    if (args.empty())
        return false;
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must stay unchanged until the spawn; the
    // cast only fits the signature of posix_spawnp.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // The extra entries come first so that a lookup stopping at the first match finds them before
    // an inherited variable of the same name.
    for (const std::string& e : extraEnv)
        envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!keepOutput) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    rusage usage{};
    // Reports the usage of this one child, where getrusage would give a figure over all children
    // waited for so far.
    if (wait4(child, &status, 0, &usage) != child)
        return false;
    peakKiB = usage.ru_maxrss;
    return true;
}

} // namespace

int runMeasured(const std::vector<std::string>& args, long* peakKiB, const std::vector<std::string>& extraEnv,
                bool keepOutput)
{
    int status = 0;
    long peak = 0;
    const bool ran = spawnAndWait(args, extraEnv, keepOutput, status, peak);
    if (peakKiB)
        *peakKiB = peak;
    return ran && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double timeShell(const std::string& command, long* peakKiB)
{
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    long peak = 0;
    // Only a failed start or wait gives -1; the command's own exit status is not looked at, so a
    // command that fails is timed like any other.
    if (!spawnAndWait({"/bin/sh", "-c", command}, {}, true, status, peak))
        return -1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (peakKiB)
        *peakKiB = peak;
    return seconds;
}

double bestOf(int runs, const std::string& command, long* peakKiB)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, timeShell(command, peakKiB));
    return best;
}

int runUnderTime(std::vector<std::string> args, const std::vector<std::string>& extraEnv, long& peakKiB)
{
    char peakFile[] = "/tmp/trelvik-bench-peak-XXXXXX";
    const int peakFd = access("/usr/bin/time", X_OK) == 0 ? mkstemp(peakFile) : -1;
    if (peakFd >= 0) {
        // mkstemp is used for a unique name; time opens the file itself by that name.
        close(peakFd);
        args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", peakFile});
    }
    // Stores wait4's figure in peakKiB first, which remains the answer when time is not there.
    const int status = runMeasured(args, &peakKiB, extraEnv);
    if (peakFd >= 0) {
        if (FILE* f = std::fopen(peakFile, "r")) {
            // Text that does not start with a number gives 0 instead of keeping wait4's figure.
            if (std::fscanf(f, "%ld", &peakKiB) != 1)
                peakKiB = 0;
            std::fclose(f);
        }
        std::remove(peakFile);
    }
    return status;
}

long shellPeakKiB(const std::string& command)
{
    long peak = 0;
    runUnderTime({"/bin/sh", "-c", command}, {}, peak);
    return peak;
}
