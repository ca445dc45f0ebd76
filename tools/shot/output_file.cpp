#include "tools/shot/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "loaders/loaders.h"
#include "tools/common/output_files.h"
#include "tools/common/removal_on_signal.h"

namespace {

std::string quoted(const std::string& path) { return printable(path); }

std::string systemReason(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string randomTail()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::string tail;
    for (int i = 0; i < 7; ++i)
        tail += letters[generator() % (sizeof letters - 1)];
    return tail;
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += size_t(put);
    }
    return fsync(fd) == 0;
}

// Creates the named temporary beside `path` (O_EXCL, a few tries with new names). Each name
// is remembered before the file exists, so a signal between the two cannot leave it behind.
int createTemporary(const std::string& path, std::string& temporary, int& slot, std::string& reason)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = temporaryNameFor(path, randomTail());
        slot = removeOnSignal(temporary, false);
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        const int error = errno;
        keepAfterSignal(slot);   // not ours: someone else's file of that name
        slot = -1;
        if (error != EEXIST) {
            errno = error;
            reason = systemReason("cannot create a file beside " + quoted(path));
            return -1;
        }
    }
    reason = "cannot find a free temporary name beside " + quoted(path);
    return -1;
}

// Moves the whole temporary over `path`, checking again that `path` may be replaced.
bool moveIntoPlace(const std::string& temporary, const std::string& path, std::string& reason)
{
    bool exists = false;
    if (!destinationUsable(path, exists, reason))
        return false;
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        reason = systemReason("cannot move the image to " + quoted(path));
        return false;
    }
    return true;
}

bool writeThroughNamedTemporary(const std::string& path, const std::vector<uint8_t>& bytes, std::string& reason)
{
    std::string temporary;
    int slot = -1;
    const int fd = createTemporary(path, temporary, slot, reason);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, bytes);
    if (!ok)
        reason = systemReason("cannot write " + quoted(path));
    if (close(fd) != 0 && ok) {
        reason = systemReason("cannot write " + quoted(path));
        ok = false;
    }
    if (ok)
        ok = moveIntoPlace(temporary, path, reason);
    if (!ok)
        unlink(temporary.c_str());
    keepAfterSignal(slot);
    return ok;
}

// Links the unnamed file at `target`; false with errno set when it cannot.
bool linkUnnamed(int fd, const std::string& target)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    // No /proc: the descriptor itself (needs CAP_DAC_READ_SEARCH).
    return linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0;
}

// 1 done, 0 failed (reason set), -1 unnamed files cannot be used here (try a named one).
int writeThroughUnnamedFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& reason)
{
    const int fd = open(folderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return -1;
        reason = systemReason("cannot create a file beside " + quoted(path));
        return 0;
    }
    if (!writeAll(fd, bytes)) {
        reason = systemReason("cannot write " + quoted(path));
        close(fd);
        return 0;
    }
    int result = 1;
    bool exists = false;
    if (!destinationUsable(path, exists, reason)) {
        result = 0;
    } else if (!exists && linkUnnamed(fd, path)) {
        // Linked straight in: at no moment was there a name to leave behind.
    } else if (!exists && errno != EEXIST) {
        result = (errno == ENOENT || errno == EPERM || errno == EOPNOTSUPP) ? -1 : 0;
        if (result == 0)
            reason = systemReason("cannot link the image in at " + quoted(path));
    } else {
        // Replacing a file takes a name for as long as a link and a rename take.
        const std::string temporary = temporaryNameFor(path, randomTail());
        const int slot = removeOnSignal(temporary, false);
        if (!linkUnnamed(fd, temporary)) {
            result = (errno == ENOENT || errno == EPERM || errno == EOPNOTSUPP) ? -1 : 0;
            if (result == 0)
                reason = systemReason("cannot create a file beside " + quoted(path));
        } else if (!moveIntoPlace(temporary, path, reason)) {
            unlink(temporary.c_str());
            result = 0;
        }
        keepAfterSignal(slot);
    }
    close(fd);
    return result;
}

} // namespace

std::string temporaryNameFor(const std::string& path, const std::string& tail)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t length = std::max<size_t>(name.size(), 1 + tail.size());
    // "." + the head of the name + the random tail, as long as the name itself.
    return folder + "." + name.substr(0, length - 1 - tail.size()) + tail;
}

bool writeOutputFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& reason,
                     OutputMethod method)
{
    bool exists = false;
    if (!destinationUsable(path, exists, reason))
        return false;
    if (method == OutputMethod::automatic) {
        const int done = writeThroughUnnamedFile(path, bytes, reason);
        if (done >= 0)
            return done == 1;
    }
    return writeThroughNamedTemporary(path, bytes, reason);
}

bool writeStandardOutput(const std::vector<uint8_t>& bytes, std::string& reason)
{
    if (isatty(STDOUT_FILENO)) {
        reason = "standard output is a terminal; not writing a PNG there (redirect it, or name a file)";
        return false;
    }
    // Straight to the descriptor: nothing of stdio's buffers may come between the bytes.
    std::fflush(stdout);
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            reason = std::string("cannot write to standard output: ") + std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        written += size_t(n);
    }
    return true;
}
