// Where the converter's writers put their bytes. Every writer streams its file, in order and
// in pieces of any size, into an OutputSink it gets from an OutputOpener, so how a file is
// created, checked and committed is decided in one place and no writer builds a whole file
// in memory.
#pragma once
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

class OutputSink {
public:
    virtual ~OutputSink() = default;
    // False when the bytes could not be written; `reason` then says why and the writer stops.
    virtual bool write(const void* data, size_t size, std::string& reason) = 0;
    // Everything written reached the file (flushed and closed, both checked).
    virtual bool finish(std::string& reason) = 0;
};

// Opens one output file by its name (no folder part): the main output or a companion
// (.bin, .mtl, a texture). nullptr with a reason when it cannot be created.
using OutputOpener = std::function<std::unique_ptr<OutputSink>(const std::string& fileName, std::string& reason)>;

// A sink over a new file at `path` (created or truncated), buffered.
std::unique_ptr<OutputSink> openFileSink(const std::string& path, std::string& reason);
// The opener for files inside `folder`.
OutputOpener folderOpener(const std::string& folder);

// Text (and the binary formats' records) through a fixed buffer into a sink: numbers by std::to_chars, the shortest text that
// reads back as the same float, never a locale's decimal comma.
class TextOut {
public:
    explicit TextOut(OutputSink& sink) : sink_(sink) {}
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    void text(const char* data, size_t size)
    {
        if (size > sizeof buffer_ - used_) {
            flush();
            if (size > sizeof buffer_) {
                pass(data, size);
                return;
            }
        }
        std::memcpy(buffer_ + used_, data, size);
        used_ += size;
    }
    void text(const std::string& s) { text(s.data(), s.size()); }
    void raw(const void* data, size_t size) { text(static_cast<const char*>(data), size); }
    void text(const char* s) { text(s, std::strlen(s)); }
    void character(char c)
    {
        if (used_ == sizeof buffer_)
            flush();
        buffer_[used_++] = c;
    }
    void number(float value)
    {
        room(32);
        if (value == 0.0f)
            value = 0.0f;   // "-0" reads back the same but looks like a fault
        used_ = size_t(std::to_chars(buffer_ + used_, buffer_ + sizeof buffer_, value).ptr - buffer_);
    }
    void number(uint64_t value)
    {
        room(24);
        used_ = size_t(std::to_chars(buffer_ + used_, buffer_ + sizeof buffer_, value).ptr - buffer_);
    }
    // False once any write failed; `reason` says why.
    bool finish(std::string& reason)
    {
        flush();
        if (failed_)
            reason = reason_;
        return !failed_;
    }

private:
    void room(size_t size)
    {
        if (sizeof buffer_ - used_ < size)
            flush();
    }
    void flush()
    {
        pass(buffer_, used_);
        used_ = 0;
    }
    void pass(const void* data, size_t size)
    {
        if (!failed_ && size)
            failed_ = !sink_.write(data, size, reason_);
    }

    OutputSink& sink_;
    char buffer_[1 << 16];
    size_t used_ = 0;
    bool failed_ = false;
    std::string reason_;
};
