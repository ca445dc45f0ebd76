// Following files on disk: inotify watches the folders of the files named (a folder, so a file
// replaced by a rename is still seen). A followed folder that is not there (an export deleted it)
// has the folder that would hold it watched for its return, and only then: a busy folder such as
// /tmp or home would otherwise wake the watch all the time. A thread of its own blocks on it and
// on nothing else. When a change has settled it wakes the event loop with an event of ours, and
// the routine runs on the loop's thread like any other. Nothing wakes while nothing changes.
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

// Moved away, a folder's watch would follow it to its new name: it is dropped then.
constexpr uint32_t watchMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY | IN_CREATE | IN_MOVE_SELF;
// A folder waiting for a followed folder to come back.
constexpr uint32_t parentMask = IN_CREATE | IN_MOVED_TO;

// Shared with the watching thread; never freed, so it outlives that thread at exit.
struct Watching {
    std::mutex lock;
    int inotify = -1;
    std::map<std::string, std::set<std::string>> files;   // folder: the names followed in it
    std::map<std::string, int> watches;                   // watched folder: descriptor
    std::map<int, std::string> watched;                   // descriptor: that folder
    std::set<std::string> parents;                        // watched only for a folder to return
    std::atomic<bool> queued{false};                      // an event of ours waits in SDL's queue
    uint32_t eventType = 0;
    bool started = false;
    KeyRoutine routine = nullptr;
};

Watching& watching()
{
    static Watching* state = new Watching;
    return *state;
}

// Under the lock. Adding a folder watched already gives its descriptor again (and its mask).
bool addWatch(Watching& w, const std::string& folder, uint32_t mask)
{
    const int wd = inotify_add_watch(w.inotify, folder.c_str(), mask | IN_ONLYDIR);
    if (wd < 0)
        return false;
    w.watches[folder] = wd;
    w.watched[wd] = folder;
    return true;
}

void dropWatch(Watching& w, const std::string& folder)
{
    const auto it = w.watches.find(folder);
    if (it == w.watches.end())
        return;
    inotify_rm_watch(w.inotify, it->second);
    w.watched.erase(it->second);
    w.watches.erase(it);
}

std::string parentOf(const std::string& folder)
{
    const std::filesystem::path path(folder);
    return path.has_parent_path() && path.parent_path() != path ? path.parent_path().string() : std::string();
}

// Under the lock: the folders holding followed folders that are not there are watched, and
// no others.
void watchParentsOfMissing(Watching& w)
{
    std::set<std::string> needed;
    for (const auto& entry : w.files)
        if (!w.watches.count(entry.first)) {
            const std::string parent = parentOf(entry.first);
            if (!parent.empty())
                needed.insert(parent);
        }
    for (auto it = w.parents.begin(); it != w.parents.end();) {
        if (needed.count(*it)) {
            ++it;
            continue;
        }
        dropWatch(w, *it);
        it = w.parents.erase(it);
    }
    for (const std::string& parent : needed)
        // A followed folder is watched with the full mask already.
        if (!w.files.count(parent) && !w.parents.count(parent) && addWatch(w, parent, parentMask))
            w.parents.insert(parent);
}

// Under the lock: followed folders that are missing from the watches but exist again are
// watched again. True when one was: what was written into it meanwhile counts as a change.
bool watchReturnedFolders(Watching& w)
{
    bool any = false;
    for (const auto& entry : w.files)
        if (!w.watches.count(entry.first) && addWatch(w, entry.first, watchMask))
            any = true;
    if (any)
        watchParentsOfMissing(w);
    return any;
}

// Under the lock: what one event means. True when a followed file changed (`finished`: it was
// closed or moved into place); a followed folder that comes back is watched again, and counts
// as a change, since its files may have come before the watch.
bool eventIsOurs(Watching& w, const inotify_event& event, bool& finished)
{
    finished = (event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0;
    const auto at = w.watched.find(event.wd);
    if (at == w.watched.end())
        return false;
    const std::string folder = at->second;
    if (event.mask & (IN_IGNORED | IN_MOVE_SELF)) {
        // Gone (deleted, moved away, unmounted): wait for it in the folder holding it.
        if (event.mask & IN_MOVE_SELF)
            inotify_rm_watch(w.inotify, event.wd);
        w.watched.erase(event.wd);
        const auto current = w.watches.find(folder);
        if (current != w.watches.end() && current->second == event.wd)
            w.watches.erase(current);
        w.parents.erase(folder);
        watchParentsOfMissing(w);
        // An export that removes the folder and makes it again at once can be done before the
        // watch on the folder holding it is in place, so that watch never sees it come back.
        return watchReturnedFolders(w);
    }
    if (event.len == 0)
        return false;
    const auto names = w.files.find(folder);
    if (names != w.files.end() && names->second.count(event.name))
        return true;
    if (!(event.mask & IN_ISDIR))
        return false;
    const std::string child = (std::filesystem::path(folder) / event.name).string();
    if (!w.files.count(child) || w.watches.count(child) || !addWatch(w, child, watchMask))
        return false;
    watchParentsOfMissing(w);
    finished = false;
    return true;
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
                if (at > got)
                    break;
                // Events were lost (a busy folder): ours may have been among them.
                if (event->mask & IN_Q_OVERFLOW) {
                    settleEvent(settle, false, nowMs());
                    continue;
                }
                bool ours = false, finished = false;
                {
                    std::lock_guard<std::mutex> guard(w->lock);
                    ours = eventIsOurs(*w, *event, finished);
                }
                if (ours)
                    settleEvent(settle, finished, nowMs());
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
    for (auto it = w.watches.begin(); it != w.watches.end();) {
        if (wanted.count(it->first) && !w.parents.count(it->first)) {
            ++it;
            continue;
        }
        inotify_rm_watch(w.inotify, it->second);
        w.watched.erase(it->second);
        it = w.watches.erase(it);
    }
    w.parents.clear();
    w.files = std::move(wanted);
    bool all = true;
    for (const auto& entry : w.files)
        if (!addWatch(w, entry.first, watchMask))
            all = false;
    watchParentsOfMissing(w);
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
