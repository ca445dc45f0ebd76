// assimp's exporters write through an IOSystem and look at no write's result; this one puts
// every file they write through a CheckedOutput and remembers the first failure, so a full
// disk under an exporter is a failed conversion, not a short file. Files are created new
// (the staging folder is fresh): nothing is opened through a link or over a device.
#pragma once
#include <assimp/IOSystem.hpp>

#include <memory>
#include <mutex>
#include <string>

class CheckedIOSystem : public Assimp::IOSystem {
public:
    bool Exists(const char* path) const override;
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* path, const char* mode) override;
    void Close(Assimp::IOStream* stream) override;

    // The first failure of any file written or closed so far; false when there was one.
    bool allWritten(std::string& reason) const;

    struct Failures {
        std::mutex mutex;
        std::string first;
        void note(const std::string& reason);
    };

private:
    std::shared_ptr<Failures> failures_ = std::make_shared<Failures>();
};
