#include "tools/common/model_files.h"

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

bool readFrom(const std::string& path, bool modelsOnly, FileHeader& header, std::vector<uint8_t>* bytes,
              std::string& reason)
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
    if (ok && bytes && (!modelsOnly || isModelHeader(header.bytes, header.size))) {
        if (header.fileBytes > maxModelFileBytes) {
            reason = "file is larger than " + std::to_string(maxModelFileBytes >> 20) + " MiB";
            ok = false;
        } else {
            bytes->resize(size_t(header.fileBytes));
            size_t got = 0;
            ok = readAt(fd, bytes->data(), bytes->size(), 0, got, reason);
            // A file that shrank while being read is read as far as it goes.
            bytes->resize(got);
        }
    }
    close(fd);
    return ok;
}

} // namespace

bool readFileHeader(const std::string& path, FileHeader& header, std::string& reason)
{
    return readFrom(path, false, header, nullptr, reason);
}

bool readModelFile(const std::string& path, bool modelsOnly, FileHeader& header, std::vector<uint8_t>& bytes,
                   std::string& reason)
{
    bytes.clear();
    return readFrom(path, modelsOnly, header, &bytes, reason);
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
