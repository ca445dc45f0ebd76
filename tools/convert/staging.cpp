#include "tools/convert/staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>

#include "loaders/loaders.h"
#include "tools/common/output_files.h"
#include "tools/common/removal_on_signal.h"

namespace fs = std::filesystem;

namespace {

const char stagingPrefix[] = ".trelvik-convert-";
// The new files, and links to the old files they replace, each in a half of their own so
// that no output name can meet a name of the staging's own.
const char newHalf[] = "new";
const char oldHalf[] = "old";

CommitStepHook commitStepHook = nullptr;

std::string joined(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }

// A folder left by a run that was killed: its owner's lock is free. A folder made moments ago
// may not be locked yet, so only one older than a minute counts.
bool abandonedStaging(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || std::time(nullptr) - info.st_mtime < 60)
        return false;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

// Once per folder and run: the folders a batch writes many outputs into are looked at once.
void removeAbandonedStagings(const std::string& folder)
{
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!swept.insert(folder).second)
            return;
    }
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, sizeof stagingPrefix - 1, stagingPrefix) != 0 || !abandonedStaging(it->path().string()))
            continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

// Puts back what a failed commit had already replaced: the old file where there was one,
// nothing where there was none. An old file that could not be kept aside leaves the new one in
// its place rather than nothing.
void rollBack(const Staging& staging, const std::vector<std::string>& placed, const std::vector<bool>& existed,
              const std::vector<bool>& backedUp)
{
    for (size_t i = placed.size(); i-- > 0;) {
        const std::string destination = joined(staging.target, placed[i]);
        if (backedUp[i])
            std::rename(joined(joined(staging.folder, oldHalf), placed[i]).c_str(), destination.c_str());
        else if (!existed[i])
            unlink(destination.c_str());
    }
}

} // namespace

// Compares device and inode, so two different paths to one file match. If either path cannot be
// examined, the answer is false.
bool sameFile(const std::string& a, const std::string& b)
{
    struct stat first, second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool fileIdentity(const std::string& path, FileIdentity& identity)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return false;
    identity = FileIdentity(uint64_t(info.st_dev), uint64_t(info.st_ino));
    return true;
}

void setCommitStepHook(CommitStepHook hook) { commitStepHook = hook; }

bool beginStaging(const std::string& outputPath, Staging& staging, std::string& reason)
{
    bool exists = false;
    if (!destinationUsable(outputPath, exists, reason))
        return false;
    fs::path folder = fs::path(outputPath).parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        reason = "cannot create folder " + printable(folder.string()) + ": " + error.message();
        return false;
    }
    removeAbandonedStagings(folder.string());
    // The name is registered for removal before the folder exists, so a signal between the
    // two cannot leave it behind; a name someone else has is given back and another tried.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stagingPrefix;
        for (int i = 0; i < 8; ++i)
            name += letters[generator() % (sizeof letters - 1)];
        const std::string candidate = (folder / name).string();
        const int slot = removeOnSignal(candidate, true);
        if (mkdir(candidate.c_str(), 0700) == 0) {
            staging.folder = candidate;
            staging.target = folder.string();
            staging.signalSlot = slot;
            staging.lock = open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (staging.lock >= 0)
                flock(staging.lock, LOCK_EX | LOCK_NB);
            if (mkdir(joined(candidate, newHalf).c_str(), 0700) != 0) {
                reason = "cannot write in " + printable(folder.string()) + ": " + std::strerror(errno);
                abandonStaging(staging);
                return false;
            }
            return true;
        }
        const int failure = errno;
        keepAfterSignal(slot);
        if (failure != EEXIST) {
            reason = "cannot write in " + printable(folder.string()) + ": " + std::strerror(failure);
            return false;
        }
    }
    reason = "cannot find a free temporary name in " + printable(folder.string());
    return false;
}

std::string stagedPath(const Staging& staging, const std::string& fileName)
{
    return joined(joined(staging.folder, newHalf), fileName);
}

std::string spoolFolder(const Staging& staging)
{
    const std::string folder = joined(staging.folder, "spool");
    mkdir(folder.c_str(), 0700);
    return folder;
}

std::string stagingReason(const Staging& staging, const std::string& reason)
{
    if (staging.folder.empty())
        return reason;
    std::string out = reason;
    const std::string staged = printable(joined(staging.folder, newHalf)) + "/";
    const std::string shown = staging.target == "." ? std::string() : printable(staging.target) + "/";
    for (size_t at = out.find(staged); at != std::string::npos; at = out.find(staged, at + shown.size()))
        out.replace(at, staged.size(), shown);
    return out;
}

bool commitStaging(Staging& staging, const std::string& mainName, const std::vector<std::string>& readPaths,
                   const std::set<FileIdentity>& protectedFiles, std::string& reason)
{
    auto refuse = [&](const std::string& why) {
        reason = why;
        abandonStaging(staging);
        return false;
    };
    std::error_code error;
    std::vector<std::string> names;
    const std::string fresh = joined(staging.folder, newHalf);
    for (fs::directory_iterator it(fresh, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    if (error)
        return refuse("cannot list " + printable(fresh) + ": " + error.message());
    if (std::find(names.begin(), names.end(), mainName) == names.end())
        return refuse("the writer produced no " + printable(mainName));
    // Companions first, so the main file never names a companion that is not there yet.
    std::sort(names.begin(), names.end());
    std::stable_partition(names.begin(), names.end(), [&](const std::string& n) { return n != mainName; });

    // Every destination is looked at before anything moves.
    std::vector<bool> exists(names.size(), false);
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string destination = joined(staging.target, names[i]);
        bool present = false;
        if (!destinationUsable(destination, present, reason)) {
            abandonStaging(staging);
            return false;
        }
        exists[i] = present;
        if (!present)
            continue;
        FileIdentity existing;
        bool isInput = fileIdentity(destination, existing) && protectedFiles.count(existing) != 0;
        for (const std::string& input : readPaths)
            isInput = isInput || sameFile(destination, input);
        if (isInput)
            return refuse("output " + printable(destination) + " is an input; not writing over it");
    }

    // A link to each file about to be replaced, so a failed rename can put the old set back; a
    // copy where the file system has no links (FAT, some network shares).
    std::vector<bool> backedUp(names.size(), false);
    const std::string old = joined(staging.folder, oldHalf);
    if (std::find(exists.begin(), exists.end(), true) != exists.end() && mkdir(old.c_str(), 0700) == 0)
        for (size_t i = 0; i < names.size(); ++i) {
            if (!exists[i])
                continue;
            const std::string from = joined(staging.target, names[i]), to = joined(old, names[i]);
            std::error_code copyError;
            backedUp[i] = link(from.c_str(), to.c_str()) == 0 || fs::copy_file(from, to, copyError);
        }

    holdSignals();
    std::vector<std::string> placed;
    std::vector<bool> placedExisted, placedBackedUp;
    bool ok = true;
    for (size_t i = 0; i < names.size() && ok; ++i) {
        const std::string destination = joined(staging.target, names[i]);
        errno = ENOSPC;
        ok = (!commitStepHook || commitStepHook(i, destination)) &&
             std::rename(joined(fresh, names[i]).c_str(), destination.c_str()) == 0;
        if (!ok) {
            reason = "cannot write " + printable(destination) + ": " + std::strerror(errno);
            rollBack(staging, placed, placedExisted, placedBackedUp);
        } else {
            placed.push_back(names[i]);
            placedExisted.push_back(exists[i]);
            placedBackedUp.push_back(backedUp[i]);
        }
    }
    if (ok && commitStepHook)
        commitStepHook(names.size(), std::string());
    releaseSignals();
    abandonStaging(staging);
    return ok;
}

void abandonStaging(Staging& staging)
{
    if (staging.folder.empty())
        return;
    std::error_code error;
    fs::remove_all(staging.folder, error);
    keepAfterSignal(staging.signalSlot);
    if (staging.lock >= 0)
        close(staging.lock);
    staging.lock = -1;
    staging.signalSlot = -1;
    staging.folder.clear();
}
