#include "tools/convert/output_sink.h"

#include "tools/common/output_files.h"

namespace {

// Every byte through one checked file: each write, the flush and the close are checked and
// the size on disk must be what was written, so a full disk is the writer's failure, never a
// short file. The file is created new (a staging folder's), never opened through a link or
// over a device.
class FileSink : public OutputSink {
public:
    bool open(const std::string& path, std::string& reason) { return openCheckedOutput(file_, path, reason); }
    bool write(const void* data, size_t size, std::string& reason) override
    {
        if (writeChecked(file_, data, size))
            return true;
        reason = file_.failure;
        return false;
    }
    bool finish(std::string& reason) override { return closeCheckedOutput(file_, reason); }

private:
    CheckedOutput file_;
};

} // namespace

std::unique_ptr<OutputSink> openFileSink(const std::string& path, std::string& reason)
{
    auto sink = std::make_unique<FileSink>();
    if (!sink->open(path, reason))
        return nullptr;
    return sink;
}

OutputOpener folderOpener(const std::string& folder)
{
    return [folder](const std::string& fileName, std::string& reason) { return openFileSink(folder + "/" + fileName, reason); };
}
