// A scratch folder for a test, gone with everything in it when the test ends (an ASSERT that
// returns early included).
#pragma once
#include <string>

// A fresh folder /tmp/trelvik-NAME-XXXXXX; `path` is "" when it could not be made.
struct ScratchFolder {
    std::string path;
    explicit ScratchFolder(const std::string& name = "test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};
