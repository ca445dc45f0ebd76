// Model files from disk. The file is opened first and everything is checked through the open
// descriptor, so nothing can be swapped in between a check and the read; it is opened
// non-blocking, so a FIFO put in its place cannot hang the open, and anything but a regular
// file is refused before a byte is read. Reading is plain pread(): a file cut while it is read
// gives a short read and a clean failure, where a mapping would raise SIGBUS.
#include <cerrno>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "loaders/loaders.h"

namespace {

// Huge pages cost a fault a 2 MiB page instead of one a 4 KiB page; below a few of them the
// rounding is not worth it.
constexpr size_t hugePageBytes = size_t(2) << 20;
constexpr size_t hugePageThreshold = 4 * hugePageBytes;

bool fail(std::string& reason, const std::string& path, const std::string& why)
{
    reason = path + ": " + why;
    return false;
}

// Checks an open descriptor: a regular file of at most maxModelFileBytes, made blocking for
// the reads. False with a reason.
bool checkModelFile(int fd, const std::string& path, size_t& size, std::string& reason)
{
    struct stat info;
    if (fstat(fd, &info) != 0)
        return fail(reason, path, std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return fail(reason, path, "not a regular file");
    if (uint64_t(info.st_size) > maxModelFileBytes)
        return fail(reason, path, "file is larger than " + std::to_string(maxModelFileBytes >> 20) + " MiB");
    // A regular file never blocks; clear the flag so reads mean what they say.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(reason, path, std::strerror(errno));
    size = size_t(info.st_size);
    return true;
}

// Opens `path` for reading and returns the descriptor of a regular file of at most
// maxModelFileBytes, or -1 with a reason.
int openModelFile(const std::string& path, size_t& size, std::string& reason)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        fail(reason, path, std::strerror(errno));
        return -1;
    }
    if (!checkModelFile(fd, path, size, reason)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads exactly `size` bytes and makes sure the file ends there: a file that shrank or grew
// since fstat is being written to, and what was read may be half old, half new.
bool readExactly(int fd, uint8_t* into, size_t size, const std::string& path, std::string& reason)
{
    size_t got = 0;
    while (got < size) {
        // pread: from the start of the file whatever a caller read before.
        const ssize_t n = pread(fd, into + got, size - got, off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(reason, path, std::string("read error: ") + std::strerror(errno));
        if (n == 0)
            return fail(reason, path, "file was cut short while it was read");
        got += size_t(n);
    }
    uint8_t probe;
    ssize_t more;
    do
        more = pread(fd, &probe, 1, off_t(size));
    while (more < 0 && errno == EINTR);
    if (more != 0)
        return fail(reason, path, more > 0 ? "file grew while it was read" : std::string("read error: ") + std::strerror(errno));
    return true;
}

} // namespace

void FileBuffer::release()
{
    if (bytes && mapped)
        munmap(mapping, mappingBytes);
    else
        delete[] bytes;
    bytes = nullptr;
    mapping = nullptr;
    size = capacity = mappingBytes = 0;
    mapped = false;
}

bool FileBuffer::allocate(size_t count)
{
    // A buffer kept for file after file (textures) is reused as it is: every byte is read over.
    if (bytes && count <= capacity) {
        size = count;
        return true;
    }
    release();
    if (count >= hugePageThreshold) {
        // Anonymous memory aligned to a huge page, so the kernel can back it with them; only
        // the pages the read touches become resident.
        const size_t rounded = (count + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
        void* block = mmap(nullptr, rounded + hugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return false;
        // The slack before and after the aligned block stays mapped (never touched, so never
        // resident) and goes with the rest on release: trimming it needs a partial munmap,
        // which some systems (WebAssembly's) refuse, and a refused trim leaks the whole block.
        uint8_t* start = static_cast<uint8_t*>(block);
        const size_t lead = (hugePageBytes - reinterpret_cast<uintptr_t>(start) % hugePageBytes) % hugePageBytes;
        mapping = start;
        mappingBytes = rounded + hugePageBytes;
        bytes = start + lead;
        capacity = rounded;
        mapped = true;
        madvise(bytes, capacity, MADV_HUGEPAGE); // advice only: without huge pages it still works
    } else {
        // Not value-initialised: every byte is read over.
        bytes = new (std::nothrow) uint8_t[count ? count : 1];
        if (!bytes)
            return false;
        capacity = count;
    }
    size = count;
    return true;
}

bool readFileBuffer(const std::string& path, FileBuffer& out, std::string& reason)
{
    out.size = 0;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        out.release();
        return fail(reason, path, std::strerror(error));
    }
    const bool ok = readFileBuffer(fd, path, out, reason);
    close(fd);
    return ok;
}

bool readFileBuffer(int fd, const std::string& path, FileBuffer& out, std::string& reason)
{
    out.size = 0;
    size_t size = 0;
    bool ok = checkModelFile(fd, path, size, reason);
    ok = ok && (out.allocate(size) || fail(reason, path, "not enough memory for " + std::to_string(size) + " bytes"));
    ok = ok && readExactly(fd, out.bytes, size, path, reason);
    if (!ok)
        out.release();
    return ok;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& reason)
{
    out.clear();
    size_t size = 0;
    const int fd = openModelFile(path, size, reason);
    if (fd < 0)
        return false;
    out.resize(size);
    const bool ok = readExactly(fd, out.data(), size, path, reason);
    close(fd);
    if (!ok)
        out.clear();
    return ok;
}

FileSource diskFiles()
{
    FileSource files;
    files.readFile = readWholeFile;
    return files;
}
