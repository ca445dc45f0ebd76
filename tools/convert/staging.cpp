/*
 * Lets a conversion write its files into a temporary folder first and move them to their final
 * names only when the writer is done. beginStaging creates that folder inside the target folder,
 * so the later renames normally stay within one file system. The writer then uses stagedPath, and
 * commitStaging or abandonStaging ends the staging. The Staging object carries the folder and its
 * signal slot between these calls, so that an interrupted run can be cleaned up as well.
 */
#include "tools/convert/staging.h"

#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "loaders/loaders.h"
#include "tools/common/removal_on_signal.h"

namespace fs = std::filesystem;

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

bool beginStaging(const std::string& outputPath, Staging& staging, std::string& reason)
{
    // A bare "model.glb" has no parent path, so the current folder is used.
    fs::path folder = fs::path(outputPath).parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        reason = "cannot create folder " + printable(folder.string()) + ": " + error.message();
        return false;
    }
    // The name is registered for removal before the folder exists, so a signal between the
    // two cannot leave it behind; a name someone else has is given back and another tried.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".trelvik-convert-";
        for (int i = 0; i < 8; ++i)
            name += letters[generator() % (sizeof letters - 1)];
        const std::string candidate = (folder / name).string();
        const int slot = removeOnSignal(candidate, true);
        if (mkdir(candidate.c_str(), 0700) == 0) {
            staging.folder = candidate;
            staging.target = folder.string();
            staging.signalSlot = slot;
            return true;
        }
        // errno is saved first because keepAfterSignal may change it. Only EEXIST means the name
        // was taken; other errors are not a matter of the name, so trying another would not help.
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
    return (fs::path(staging.folder) / fileName).string();
}

bool commitStaging(Staging& staging, const std::string& mainName, const std::vector<std::string>& readPaths,
                   const std::set<FileIdentity>& protectedFiles, std::string& reason)
{
    std::error_code error;
    std::vector<std::string> names;
    for (fs::directory_iterator it(staging.folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    if (error) {
        reason = "cannot list " + printable(staging.folder) + ": " + error.message();
        abandonStaging(staging);
        return false;
    }
    if (std::find(names.begin(), names.end(), mainName) == names.end()) {
        reason = "the writer produced no " + printable(mainName);
        abandonStaging(staging);
        return false;
    }
    // Every destination is checked before the first rename, so a clash with an input leaves
    // existing files untouched. Comparing identities instead of paths also catches symbolic and
    // hard links to an input.
    for (const std::string& name : names) {
        const std::string destination = (fs::path(staging.target) / name).string();
        FileIdentity existing;
        if (!fileIdentity(destination, existing))
            continue;
        bool isInput = protectedFiles.count(existing) != 0;
        for (const std::string& input : readPaths)
            isInput = isInput || sameFile(destination, input);
        if (isInput) {
            reason = "output " + printable(destination) + " is an input; not writing over it";
            abandonStaging(staging);
            return false;
        }
    }
    // Companions first, so the main file never names a companion that is not there yet.
    std::stable_partition(names.begin(), names.end(), [&](const std::string& n) { return n != mainName; });
    for (const std::string& name : names) {
        const std::string destination = (fs::path(staging.target) / name).string();
        if (std::rename(stagedPath(staging, name).c_str(), destination.c_str()) != 0) {
            reason = "cannot write " + printable(destination) + ": " + std::strerror(errno);
            abandonStaging(staging);
            return false;
        }
    }
    // After the renames only the emptied folder and its signal slot are left to clear.
    abandonStaging(staging);
    return true;
}

// A second call does nothing, because the cleared folder name marks the staging as finished. The
// folder is removed before its slot is given up, so a signal in between still finds it registered.
void abandonStaging(Staging& staging)
{
    if (staging.folder.empty())
        return;
    std::error_code error;
    fs::remove_all(staging.folder, error);
    keepAfterSignal(staging.signalSlot);
    staging.signalSlot = -1;
    staging.folder.clear();
}
