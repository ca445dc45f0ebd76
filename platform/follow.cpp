// Following files on disk: inotify watches the folders of the files named (a folder, so a file
// replaced by a rename is still seen), and a thread of its own blocks on it and on nothing
// else. When a change has settled it wakes the event loop with an event of ours, and the
// routine runs on the loop's thread like any other. Nothing wakes while nothing changes.
#include <SDL2/SDL.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/toolkit.h"

namespace {

constexpr uint32_t watchMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY | IN_CREATE;

// Shared with the watching thread; never freed, so it outlives that thread at exit.
struct Watching {
    std::mutex lock;
    int inotify = -1;
    std::map<int, std::set<std::string>> names;   // watch descriptor: file names in that folder
    std::map<std::string, int> folders;           // folder: watch descriptor
    std::atomic<bool> queued{false};              // an event of ours waits in SDL's queue
    uint32_t eventType = 0;
    bool started = false;
    KeyRoutine routine = nullptr;
};

Watching& watching()
{
    static Watching* state = new Watching;
    return *state;
}

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void watchThread(Watching* w)
{
    SettleState settle;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        pollfd fd = {w->inotify, POLLIN, 0};
        const int timeout = settleTimeout(settle, nowMs());
        const int ready = poll(&fd, 1, timeout);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready > 0 && (fd.revents & POLLIN)) {
            const ssize_t got = read(w->inotify, buffer, sizeof buffer);
            for (ssize_t at = 0; got > 0 && at + ssize_t(sizeof(inotify_event)) <= got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (event->len == 0 || at > got)
                    continue;
                bool ours = false;
                {
                    std::lock_guard<std::mutex> guard(w->lock);
                    const auto folder = w->names.find(event->wd);
                    ours = folder != w->names.end() && folder->second.count(event->name) != 0;
                }
                if (ours)
                    settleEvent(settle, (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0, nowMs());
            }
        }
        if (settleDue(settle, nowMs()) && !w->queued.exchange(true)) {
            SDL_Event wake{};
            wake.type = w->eventType;
            if (SDL_PushEvent(&wake) != 1)
                w->queued = false;
        }
    }
}

} // namespace

void settleEvent(SettleState& state, bool finished, int64_t now)
{
    // A closed or renamed file is whole: soon (other files of one export may follow). A file
    // written in place is read once it has been left alone for a while.
    const int64_t due = now + (finished ? followFinishedMs : followQuietMs);
    if (!state.pending || finished || due > state.due)
        state.due = due;
    state.pending = true;
}

int settleTimeout(const SettleState& state, int64_t now)
{
    if (!state.pending)
        return -1;
    return state.due <= now ? 0 : int(std::min<int64_t>(state.due - now, INT_MAX));
}

bool settleDue(SettleState& state, int64_t now)
{
    if (!state.pending || state.due > now)
        return false;
    state.pending = false;
    return true;
}

void tkChangeFunc(KeyRoutine routine) { watching().routine = routine; }

bool tkWatchFiles(const std::vector<std::string>& paths)
{
    Watching& w = watching();
    if (!w.started) {
        w.started = true;
        w.eventType = SDL_RegisterEvents(1);
        w.inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (w.eventType == uint32_t(-1) || w.inotify < 0)
            w.inotify = -1;
        else
            std::thread(watchThread, &w).detach();
    }
    if (w.inotify < 0)
        return false;
    // Each file as named and, when that is a link, the file it leads to.
    std::map<std::string, std::set<std::string>> wanted;
    for (const std::string& path : paths) {
        if (path.empty())
            continue;
        std::vector<std::filesystem::path> forms = {std::filesystem::path(path)};
        std::error_code error;
        if (std::filesystem::is_symlink(forms[0], error)) {
            const std::filesystem::path target = std::filesystem::canonical(forms[0], error);
            if (!error)
                forms.push_back(target);
        }
        for (const std::filesystem::path& form : forms) {
            // One spelling a folder, so two spellings never share (and remove) one watch.
            std::filesystem::path folder = form.has_parent_path() ? form.parent_path() : ".";
            const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
            if (!error)
                folder = canonical;
            wanted[folder.string()].insert(form.filename().string());
        }
    }
    std::lock_guard<std::mutex> guard(w.lock);
    for (auto it = w.folders.begin(); it != w.folders.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        inotify_rm_watch(w.inotify, it->second);
        w.names.erase(it->second);
        it = w.folders.erase(it);
    }
    bool all = true;
    w.names.clear();
    for (const auto& [folder, names] : wanted) {
        // Adding a folder watched already gives its descriptor again.
        const int wd = inotify_add_watch(w.inotify, folder.c_str(), watchMask | IN_ONLYDIR);
        if (wd < 0) {
            all = false;
            w.folders.erase(folder);
            continue;
        }
        w.folders[folder] = wd;
        w.names[wd].insert(names.begin(), names.end());
    }
    return all;
}

bool tkHandleChangeEvent(uint32_t type)
{
    Watching& w = watching();
    if (!w.started || w.inotify < 0 || type != w.eventType)
        return false;
    w.queued = false;
    if (w.routine)
        w.routine();
    return true;
}
