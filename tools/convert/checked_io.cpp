/*
 * Gives assimp's exporters write-only streams over checked files. Failed opens and failed closes
 * are noted in one record that the system shares with its streams, where the first reason stays. A
 * file is checked when its stream is destroyed, so allWritten gives the full answer only after the
 * exporter has let go of all its streams.
 */
#include "tools/convert/checked_io.h"

#include <assimp/IOStream.hpp>

#include <sys/stat.h>

#include <cstring>

#include "tools/common/output_files.h"

namespace {

// Exporters delete their streams themselves as often as they hand them to Close, so the
// stream's end is where its file is checked.
class CheckedStream : public Assimp::IOStream {
public:
    explicit CheckedStream(std::shared_ptr<CheckedIOSystem::Failures> failures) : failures_(std::move(failures)) {}
    ~CheckedStream() override
    {
        std::string reason;
        if (!closeCheckedOutput(out, reason))
            failures_->note(reason);
    }
    size_t Read(void*, size_t, size_t) override { return 0; }
    size_t Write(const void* data, size_t size, size_t count) override
    {
        if (size == 0 || count == 0)
            return 0;
        // All or nothing: a failed write reports 0 items, not a part.
        return writeChecked(out, data, size * count) ? count : 0;
    }
    aiReturn Seek(size_t offset, aiOrigin origin) override
    {
        // Only a seek that stays where the end is: nothing is rewritten in place.
        const size_t at = Tell();
        // The position is always the end, so an offset of 0 from the current place or from the end
        // changes nothing.
        const bool stays = (origin == aiOrigin_SET && offset == at) || (origin != aiOrigin_SET && offset == 0);
        return stays ? aiReturn_SUCCESS : aiReturn_FAILURE;
    }
    // Bytes still waiting in memory count as written, as the exporter sees them.
    size_t Tell() const override { return size_t(out.written + out.pending.size()); }
    size_t FileSize() const override { return Tell(); }
    void Flush() override {}

    CheckedOutput out;

private:
    // Shared, so that a stream destroyed after the system can still note its failure.
    std::shared_ptr<CheckedIOSystem::Failures> failures_;
};

} // namespace

void CheckedIOSystem::Failures::note(const std::string& reason)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (first.empty())
        first = reason;
}

bool CheckedIOSystem::Exists(const char* path) const
{
    // lstat does not follow links, so a dangling link counts as existing.
    struct stat info;
    return path && lstat(path, &info) == 0;
}

Assimp::IOStream* CheckedIOSystem::Open(const char* path, const char* mode)
{
    if (!path || !mode || !std::strchr(mode, 'w')) {
        failures_->note(std::string("cannot open ") + (path ? path : "a file") + " for reading while exporting");
        return nullptr;
    }
    auto stream = std::make_unique<CheckedStream>(failures_);
    std::string reason;
    if (!openCheckedOutput(stream->out, path, reason)) {
        failures_->note(reason);
        stream->out.failure.clear();   // already noted; the stream is not used
        return nullptr;
    }
    return stream.release();
}

void CheckedIOSystem::Close(Assimp::IOStream* stream) { delete stream; }

bool CheckedIOSystem::allWritten(std::string& reason) const
{
    std::lock_guard<std::mutex> lock(failures_->mutex);
    if (failures_->first.empty())
        return true;
    reason = failures_->first;
    return false;
}
