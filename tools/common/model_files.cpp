#include "tools/common/model_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        while (header.size < sizeof header.bytes) {
            const ssize_t got = pread(fd, header.bytes + header.size, sizeof header.bytes - header.size,
                                      off_t(header.size));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                reason = std::strerror(errno);
                ok = false;
            }
            if (got <= 0)
                break;
            header.size += size_t(got);
        }
    }
    close(fd);
    return ok;
}

uint32_t headerFormatTag(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    uint32_t w0 = 0, w1 = 0;
    for (int i = 3; i >= 0; --i) {
        w0 = (w0 << 8) | data[i];
        w1 = (w1 << 8) | data[4 + i];
    }
    if ((w0 & 0xFFFF) == 0x4D4D)
        return 0x4D4D;
    if (w0 == 1 && w1 == 0x2C)
        return 0x4444;
    if (w0 == 1 && w1 == 4)
        return 0x3333;
    if ((w0 == 1 && w1 == 0x40) || w0 == 9)
        return 0x4AE0;
    if (w0 == 0x101 || w0 == 0x102 || w0 == 0x7777 || w0 == 0x20534444 || w0 == 0x5344000E)
        return w0;
    return 0;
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
