#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "loaders/loaders.h"

bool readWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& reason)
{
    out.clear();
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        reason = path + ": " + std::strerror(errno);
        return false;
    }
    // Directories open fine with fopen on Linux and then fail on read; say what they are.
    if (!S_ISREG(info.st_mode)) {
        reason = path + ": not a regular file";
        return false;
    }
    if (uint64_t(info.st_size) > maxModelFileBytes) {
        reason = path + ": file is larger than " + std::to_string(maxModelFileBytes >> 20) + " MiB";
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        reason = path + ": " + std::strerror(errno);
        return false;
    }
    out.resize(size_t(info.st_size));
    const size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || got != out.size()) {
        reason = path + ": read error";
        out.clear();
        return false;
    }
    return true;
}

FileSource diskFiles()
{
    FileSource files;
    files.readFile = readWholeFile;
    return files;
}
