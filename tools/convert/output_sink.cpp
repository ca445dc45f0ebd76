#include "tools/convert/output_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "loaders/loaders.h"

namespace {

class FileSink : public OutputSink {
public:
    FileSink(int fd, std::string path) : fd_(fd), path_(std::move(path)) { buffer_.reserve(1 << 18); }
    ~FileSink() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool write(const void* data, size_t size, std::string& reason) override
    {
        if (buffer_.size() + size > buffer_.capacity() && !drain(reason))
            return false;
        if (size >= buffer_.capacity())
            return put(static_cast<const uint8_t*>(data), size, reason);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        buffer_.insert(buffer_.end(), bytes, bytes + size);
        return true;
    }
    bool finish(std::string& reason) override
    {
        if (fd_ < 0)
            return fail(reason, EBADF);
        const bool drained = drain(reason);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && drained)
            return fail(reason, errno);
        return drained;
    }

private:
    bool fail(std::string& reason, int error)
    {
        reason = "cannot write " + printable(path_) + ": " + std::strerror(error);
        return false;
    }
    bool put(const uint8_t* data, size_t size, std::string& reason)
    {
        while (size) {
            const ssize_t done = ::write(fd_, data, size);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                return fail(reason, done < 0 ? errno : EIO);
            data += done;
            size -= size_t(done);
        }
        return true;
    }
    bool drain(std::string& reason)
    {
        const bool ok = put(buffer_.data(), buffer_.size(), reason);
        buffer_.clear();
        return ok;
    }

    int fd_;
    std::string path_;
    std::vector<uint8_t> buffer_;
};

} // namespace

std::unique_ptr<OutputSink> openFileSink(const std::string& path, std::string& reason)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        reason = "cannot write " + printable(path) + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<FileSink>(fd, path);
}

OutputOpener folderOpener(const std::string& folder)
{
    return [folder](const std::string& fileName, std::string& reason) { return openFileSink(folder + "/" + fileName, reason); };
}
