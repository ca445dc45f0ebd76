#include "tools/common/model_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "loaders/loaders.h"

namespace {

bool readAt(int fd, uint8_t* to, size_t size, uint64_t offset, size_t& got, std::string& reason)
{
    got = 0;
    while (got < size) {
        const ssize_t n = pread(fd, to + got, size - got, off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    return true;
}

} // namespace

bool readFileHeader(const std::string& path, FileHeader& header, std::string& reason)
{
    header = FileHeader{};
    // Non-blocking: a FIFO put where a file was opens at once instead of waiting for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info;
    bool ok = fstat(fd, &info) == 0;
    if (!ok)
        reason = std::strerror(errno);
    else if (!S_ISREG(info.st_mode)) {
        reason = S_ISDIR(info.st_mode) ? "is a folder" : "not a regular file";
        ok = false;
    }
    if (ok) {
        header.fileBytes = uint64_t(info.st_size);
        ok = readAt(fd, header.bytes, sizeof header.bytes, 0, header.size, reason);
    }
    close(fd);
    return ok;
}

bool readModelFile(const std::string& path, bool modelsOnly, FileHeader& header, FileBuffer& bytes,
                   std::string& reason)
{
    bytes.release();
    if (!readFileHeader(path, header, reason))
        return false;
    if (modelsOnly && !isModelHeader(header.bytes, header.size))
        return true;
    // The loaders' own reader, as the viewer reads a model: its reasons start with the path,
    // which the tools put in front themselves.
    if (!readFileBuffer(path, bytes, reason)) {
        const std::string named = path + ": ";
        if (reason.compare(0, named.size(), named) == 0)
            reason.erase(0, named.size());
        return false;
    }
    // A file replaced between the peek and the read is described by the bytes loaded.
    header = FileHeader{};
    header.fileBytes = bytes.size;
    header.size = std::min(bytes.size, sizeof header.bytes);
    std::memcpy(header.bytes, bytes.bytes, header.size);
    return true;
}

uint32_t headerFormatTag(const uint8_t* data, size_t size)
{
    // The driver's own table, so a file that fails still counts under the format it claims.
    const FormatInfo* format = size >= 8 ? formatForHeader(data, size) : nullptr;
    return format ? format->tag : uint32_t(formatNone);
}

void seedMaterialColours(Model& model, uint32_t seed)
{
    // random_r over the same state size as rand()'s own: the same sequence srand(seed) starts.
    char state[128];
    random_data data;
    std::memset(&data, 0, sizeof data);
    initstate_r(seed, state, sizeof state, &data);
    for (uint32_t j = 0; j < model.materialCount; ++j) {
        Material& material = model.materials[j];
        for (int c = 0; c < 3; ++c) {
            int32_t value = 0;
            random_r(&data, &value);
            material.litColor[c] = uint8_t(192 - (value & 63));
            material.unlitColor[c] = material.litColor[c];
        }
    }
}
