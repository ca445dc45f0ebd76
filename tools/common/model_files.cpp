#include "tools/common/model_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "loaders/loaders.h"
#include "tools/common/batch.h"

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

// The header of an open file, checked through its descriptor.
bool readHeaderFrom(int fd, FileHeader& header, std::string& reason)
{
    header = FileHeader{};
    struct stat info;
    if (fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = S_ISDIR(info.st_mode) ? "is a folder" : "not a regular file";
        return false;
    }
    header.fileBytes = uint64_t(info.st_size);
    return readAt(fd, header.bytes, sizeof header.bytes, 0, header.size, reason);
}

// Non-blocking: a FIFO put where a file was opens at once instead of waiting for a writer.
int openForPeek(const std::string& path, std::string& reason)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        reason = std::strerror(errno);
    return fd;
}

} // namespace

bool readFileHeader(const std::string& path, FileHeader& header, std::string& reason)
{
    header = FileHeader{};
    const int fd = openForPeek(path, reason);
    if (fd < 0)
        return false;
    const bool ok = readHeaderFrom(fd, header, reason);
    close(fd);
    return ok;
}

bool readModelFile(const std::string& path, bool modelsOnly, FileHeader& header, FileBuffer& bytes,
                   std::string& reason)
{
    bytes.release();
    header = FileHeader{};
    // One descriptor for the peek and the read: the bytes loaded are those of the file peeked at.
    const int fd = openForPeek(path, reason);
    if (fd < 0)
        return false;
    bool ok = readHeaderFrom(fd, header, reason);
    if (ok && !(modelsOnly && !isModelHeader(header.bytes, header.size))) {
        // The loaders' own reader, as the viewer reads a model: its reasons start with the
        // path, which the tools put in front themselves.
        ok = readFileBuffer(fd, path, bytes, reason);
        if (!ok) {
            const std::string named = path + ": ";
            if (reason.compare(0, named.size(), named) == 0)
                reason.erase(0, named.size());
        } else {
            // A file that changed size since the peek is described by the bytes loaded.
            header = FileHeader{};
            header.fileBytes = bytes.size;
            header.size = std::min(bytes.size, sizeof header.bytes);
            std::memcpy(header.bytes, bytes.bytes, header.size);
        }
    }
    close(fd);
    return ok;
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

std::shared_ptr<TextureFolderIndex> runTextureIndex()
{
    static const std::shared_ptr<TextureFolderIndex> index = makeTextureFolderIndex();
    return index;
}

bool listFolderModels(const std::string& folder, std::vector<std::string>& paths, std::string& reason)
{
    paths.clear();
    WalkOptions options;
    options.recursive = false;
    std::vector<BatchItem> items;
    if (!collectInputs({folder}, options, items, reason))
        return false;
    for (const BatchItem& item : items) {
        if (!item.error.empty()) {
            reason = item.error;
            return false;
        }
        FileHeader header;
        std::string unreadable;
        if (readFileHeader(item.path, header, unreadable) && isModelHeader(header.bytes, header.size))
            paths.push_back(item.path);
    }
    return true;
}
