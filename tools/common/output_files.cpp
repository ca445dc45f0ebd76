/*
 * Writes a file through a gathering buffer, keeps the first failure, and judges destinations and
 * words reasons for messages. A CheckedOutput goes through open, any number of writes, then close,
 * which alone confirms that the file is complete. Small writes collect in `pending` and reach the
 * descriptor through one retrying loop that counts the bytes accepted. Once `failure` is set,
 * later writes are refused until the object is opened again.
 */
#include "tools/common/output_files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "loaders/loaders.h"

namespace {

// Large enough that a writer handing over a few bytes at a time costs few system calls.
constexpr size_t gatherBytes = size_t(1) << 20;

bool fail(CheckedOutput& out, const std::string& what)
{
    // Later errors are often consequences of the first, so they don't replace it. Returning false
    // lets callers fail in one statement.
    if (out.failure.empty())
        out.failure = "cannot write " + printable(out.path) + ": " + what;
    return false;
}

bool writeAll(CheckedOutput& out, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t put = write(out.fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return fail(out, std::strerror(errno));
        // No progress and no errno: without this the loop could spin forever.
        if (put == 0)
            return fail(out, std::strerror(ENOSPC));
        out.written += uint64_t(put);
        data += put;
        size -= size_t(put);
    }
    return true;
}

bool flushPending(CheckedOutput& out)
{
    const bool ok = writeAll(out, out.pending.data(), out.pending.size());
    // Cleared even after a failure, so close can't send the same bytes twice; the capacity stays
    // for the next gathering.
    out.pending.clear();
    return ok;
}

} // namespace

CheckedOutput::~CheckedOutput()
{
    if (fd >= 0)
        close(fd);
}

bool openCheckedOutput(CheckedOutput& out, const std::string& path, std::string& reason)
{
    if (out.fd >= 0)
        close(out.fd);
    out.fd = -1;
    out.written = 0;
    out.pending.clear();
    out.failure.clear();
    out.path = path;
    // O_EXCL makes an existing name fail with EEXIST, even a dangling link, so nothing is
    // truncated.
    out.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out.fd < 0) {
        fail(out, std::strerror(errno));
        reason = out.failure;
        return false;
    }
    return true;
}

bool writeChecked(CheckedOutput& out, const void* data, size_t size)
{
    if (!out.failure.empty())
        return false;
    if (out.fd < 0)
        return fail(out, "the file is not open");
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Flushing first keeps the bytes in order. With 1,048,000 pending, 1,000 more would pass
    // 1,048,576, so the old bytes go out and the new ones start an empty buffer.
    if (out.pending.size() + size > gatherBytes && !flushPending(out))
        return false;
    // `pending` is empty here: anything in it plus a block this large exceeded the limit above.
    if (size >= gatherBytes)
        return writeAll(out, bytes, size);
    if (out.pending.capacity() < gatherBytes)
        out.pending.reserve(gatherBytes);
    out.pending.insert(out.pending.end(), bytes, bytes + size);
    return true;
}

bool closeCheckedOutput(CheckedOutput& out, std::string& reason)
{
    if (out.fd < 0 && out.failure.empty())
        fail(out, "the file is not open");
    if (out.failure.empty())
        flushPending(out);
    struct stat info;
    // The size is compared only after a successful flush, when `written` covers every byte
    // accepted.
    if (out.failure.empty()) {
        if (fstat(out.fd, &info) != 0)
            fail(out, std::strerror(errno));
        else if (uint64_t(info.st_size) != out.written)
            fail(out, "the file holds " + std::to_string(info.st_size) + " bytes of the " +
                          std::to_string(out.written) + " written");
    }
    if (out.fd >= 0) {
        // Some file systems (NFS, FUSE) report a write that did not make it only here.
        if (close(out.fd) != 0)
            fail(out, std::strerror(errno));
        // Reset even when close failed, so the destructor doesn't close a number that may since
        // belong to another file.
        out.fd = -1;
    }
    out.pending = std::vector<uint8_t>();
    if (!out.failure.empty()) {
        reason = out.failure;
        return false;
    }
    return true;
}

bool destinationUsable(const std::string& path, bool& exists, std::string& reason)
{
    struct stat info;
    // lstat judges a link itself, not its target.
    if (lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            exists = false;
            return true;
        }
        reason = "cannot look at " + printable(path) + ": " + std::strerror(errno);
        return false;
    }
    exists = true;
    if (S_ISREG(info.st_mode))
        return true;
    const char* kind = S_ISDIR(info.st_mode)    ? "a folder"
                       : S_ISLNK(info.st_mode)  ? "a symbolic link"
                       : S_ISFIFO(info.st_mode) ? "a FIFO"
                       : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                       : S_ISSOCK(info.st_mode) ? "a socket"
                                                : "not a regular file";
    reason = printable(path) + " is " + kind + ", not a regular file; left alone";
    return false;
}

std::string reasonAbout(const std::string& path, const std::string& reason)
{
    std::string rest = printable(reason);
    const std::string shown = printable(path) + ": ";
    // Repeated prefixes all go: for path "a", "a: a: bad" becomes "bad". Both sides are in
    // printable form, so escaped names still match.
    while (!shown.empty() && rest.compare(0, shown.size(), shown) == 0)
        rest.erase(0, shown.size());
    return rest;
}

std::string pathReason(const std::string& path, const std::string& reason)
{
    return printable(path) + ": " + reasonAbout(path, reason);
}
