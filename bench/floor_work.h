// The least work a load can do: read the file as the driver reads it, then write as many bytes
// as the Model keeps into new memory.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "loaders/loaders.h"

inline bool floorWork(const std::string& path, uint64_t modelBytes)
{
    FileBuffer file;
    std::string reason;
    if (!readFileBuffer(path, file, reason))
        return false;
    FileBuffer model;
    if (!model.allocate(size_t(modelBytes)))
        return false;
    std::memset(model.bytes, file.size ? file.bytes[file.size / 2] : 0, size_t(modelBytes));
    volatile uint8_t keep = model.size ? model.bytes[model.size - 1] : 0;
    (void)keep;
    return true;
}
