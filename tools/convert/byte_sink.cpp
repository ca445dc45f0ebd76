/*
 * Opens a file, hands the producer a sink that appends to it, and closes it whatever the producer
 * returned. The sink refers to the open file and the path, so it must not be kept after the call.
 */
#include "tools/convert/byte_sink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "loaders/loaders.h"

bool writeFileThroughSink(const std::string& path,
                          const std::function<bool(const ByteSink& sink, std::string& reason)>& produce,
                          std::string& reason)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        reason = "cannot write " + printable(path) + ": " + std::strerror(errno);
        return false;
    }
    ByteSink sink;
    sink.write = [file, &path](const void* data, size_t size, std::string& why) {
        if (std::fwrite(data, 1, size, file) == size)
            return true;
        why = "cannot write " + printable(path) + ": " + std::strerror(errno);
        return false;
    };
    const bool produced = produce(sink, reason);
    // Buffered bytes may reach the disk only now, so a full disk can show up here first. A
    // producer's own reason is kept over the close's.
    const bool closed = std::fclose(file) == 0;
    if (produced && !closed)
        reason = "cannot write " + printable(path) + ": " + std::strerror(errno);
    return produced && closed;
}
