#include "tools/common/removal_on_signal.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Slots the signal handler reads: a path is published (state 2) only once it is whole, so the
// handler never sees a half-copied name. One per conversion or picture in flight; the tools
// run at most 1,024 side by side.
constexpr int slotCount = 1024;
char slotPaths[slotCount][PATH_MAX];
bool slotIsFolder[slotCount];
std::atomic<int> slotStates[slotCount];

// Async-signal-safe: raw directory reads into a stack buffer, no allocation. Another thread
// may still be writing into the folder, so an entry that appears meanwhile is caught by the
// next round. Folders inside it (a staging folder's two halves) are emptied the same way,
// `depth` levels down; links are removed, never followed.
bool emptyAndRemoveAt(int parent, const char* folder, int depth)
{
    for (int round = 0; round < 4; ++round) {
        const int fd = openat(parent, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return errno == ENOENT;
        alignas(dirent64) char buffer[4096];
        for (;;) {
            const ssize_t length = getdents64(fd, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t at = 0; at < length;) {
                const dirent64* entry = reinterpret_cast<const dirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                    continue;
                if (unlinkat(fd, name, 0) != 0 && (errno == EISDIR || errno == EPERM) && depth > 0)
                    emptyAndRemoveAt(fd, name, depth - 1);
            }
        }
        close(fd);
        if (unlinkat(parent, folder, AT_REMOVEDIR) == 0 || errno == ENOENT)
            return true;
    }
    return false;
}

void emptyAndRemoveFolder(const char* folder) { emptyAndRemoveAt(AT_FDCWD, folder, 1); }

// Threads inside holdSignals, and the signal that arrived meanwhile (0: none). Sequentially
// consistent on both sides, so either the handler sees a holder and leaves the ending to it,
// or the holder sees the signal and ends the process before it starts.
std::atomic<int> holders{0};
std::atomic<int> pendingSignal{0};

void removeScratch()
{
    for (int i = 0; i < slotCount; ++i) {
        if (slotStates[i].load() != 2)
            continue;
        if (slotIsFolder[i])
            emptyAndRemoveFolder(slotPaths[i]);
        else
            unlink(slotPaths[i]);
    }
}

void die(int signal)
{
    removeScratch();
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}

extern "C" void removeScratchAndDie(int signal)
{
    const int savedErrno = errno;
    int none = 0;
    pendingSignal.compare_exchange_strong(none, signal);
    if (holders.load() > 0) {
        errno = savedErrno;
        return;
    }
    die(signal);
}

void installHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            struct sigaction action;
            std::memset(&action, 0, sizeof action);
            action.sa_handler = removeScratchAndDie;
            // A signal that waits for held steps returns into whatever was running.
            action.sa_flags = SA_RESTART;
            sigemptyset(&action.sa_mask);
            // One handler at a time: a second signal waits instead of cutting the first short.
            for (int blocked : {SIGTERM, SIGINT, SIGHUP})
                sigaddset(&action.sa_mask, blocked);
            sigaction(signal, &action, nullptr);
        }
    });
}

} // namespace

int removeOnSignal(const std::string& path, bool folder)
{
    // A cut name could be someone else's file: a path too long for a slot is not registered.
    if (path.empty() || path.size() >= PATH_MAX)
        return -1;
    installHandlers();
    for (;;) {
        for (int i = 0; i < slotCount; ++i) {
            int expected = 0;
            if (slotStates[i].compare_exchange_strong(expected, 1)) {
                std::snprintf(slotPaths[i], sizeof slotPaths[i], "%s", path.c_str());
                slotIsFolder[i] = folder;
                slotStates[i].store(2);
                return i;
            }
        }
        std::this_thread::yield();
    }
}

void keepAfterSignal(int slot)
{
    if (slot >= 0 && slot < slotCount)
        slotStates[slot].store(0);
}

void holdSignals()
{
    installHandlers();
    holders.fetch_add(1);
    if (pendingSignal.load() == 0)
        return;
    releaseSignals();
    for (;;)
        pause();
}

void releaseSignals()
{
    if (holders.fetch_sub(1) == 1) {
        const int signal = pendingSignal.load();
        if (signal != 0)
            die(signal);
    }
}
