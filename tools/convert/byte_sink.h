// Where a writer's bytes go. Writers that build their output themselves hand every byte to
// one sink, in order, so the file behind it (or a checked stream that commits all or nothing)
// is the sink's business, not the writer's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct ByteSink {
    // Appends `size` bytes; false with a reason when they could not be written.
    std::function<bool(const void* data, size_t size, std::string& reason)> write;
};

// Opens `path` for writing, lets `produce` write through a sink on it and closes it; false
// with a reason when `produce` fails or any write or the close does.
bool writeFileThroughSink(const std::string& path,
                          const std::function<bool(const ByteSink& sink, std::string& reason)>& produce,
                          std::string& reason);
