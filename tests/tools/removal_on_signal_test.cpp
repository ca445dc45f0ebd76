// Scratch registered for removal goes when the process is told to end, a file or a folder of
// files alike; scratch given back stays, and the process still ends by the signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/tools/tool_support.h"
#include "tools/common/removal_on_signal.h"

namespace fs = std::filesystem;

namespace {

TEST(RemovalOnSignal, TerminationRemovesRegisteredScratchOnly)
{
    const std::string root = scratchFolder() + "/signal";
    fs::remove_all(root);
    fs::create_directories(root);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        for (bool folder : {false, true})
            for (bool keep : {false, true}) {
                const std::string path = root + "/.scratch-" + std::to_string(signal) + (folder ? "-d" : "-f") +
                                         (keep ? "-kept" : "");
                const pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    if (folder) {
                        fs::create_directory(path);
                        // More entries than one directory read returns.
                        for (int i = 0; i < 600; ++i)
                            std::ofstream(path + "/part-" + std::to_string(i) + ".bin") << "partial";
                    } else {
                        std::ofstream(path) << "partial";
                    }
                    const int slot = removeOnSignal(path, folder);
                    if (keep)
                        keepAfterSignal(slot);
                    raise(signal);
                    _exit(0);
                }
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << path << " " << status;
                EXPECT_EQ(fs::exists(path), keep) << path;
            }
    fs::remove_all(root);
}

TEST(RemovalOnSignal, APathPastTheSystemLimitIsNotRegistered)
{
    EXPECT_EQ(removeOnSignal(std::string(5000, 'a'), false), -1);
    EXPECT_EQ(removeOnSignal("", true), -1);
    keepAfterSignal(-1);   // nothing to give back
}

} // namespace
