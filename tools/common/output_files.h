// Writing files so that no failure passes unseen, and never over something that is not a
// regular file. Every write, the final flush and the close are checked, and the file's size on
// disk must be what was written: a full disk, a quota or an I/O error is a failure with a
// one-line reason, never a short file reported as done.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One file being written; reasons name `path`. Closes itself unchecked when dropped while still
// open: a file abandoned after a failure.
struct CheckedOutput {
    std::string path;
    int fd = -1;
    uint64_t written = 0;          // bytes handed to the system so far
    std::vector<uint8_t> pending;  // small writes gathered into large ones
    std::string failure;           // the first failure's reason, "" while all is well

    CheckedOutput() = default;
    CheckedOutput(const CheckedOutput&) = delete;
    CheckedOutput& operator=(const CheckedOutput&) = delete;
    ~CheckedOutput();
};

// Creates `path`, which must not exist yet (a scratch name: nothing is ever opened through a
// link or over a device). False with a reason naming `path`.
bool openCheckedOutput(CheckedOutput& out, const std::string& path, std::string& reason);
// Appends bytes; false once anything has failed (the reason stays in `out.failure`).
bool writeChecked(CheckedOutput& out, const void* data, size_t size);
// Flushes, checks the size on disk against what was written, and closes. False with the first
// failure's reason.
bool closeCheckedOutput(CheckedOutput& out, std::string& reason);

// What is at `path` now, as a destination: absent (true, `exists` false), a regular file (true),
// or something that must be left alone (false with a reason: a folder, a symbolic link, a
// FIFO, a device, a socket).
bool destinationUsable(const std::string& path, bool& exists, std::string& reason);

// The one way a reason is tied to the file it is about: "PATH: reason", the path and the
// reason made printable. Readers often put the path in front themselves; it is then not
// repeated.
std::string pathReason(const std::string& path, const std::string& reason);
// The reason without the path in front, for messages that name the file elsewhere
// ("model PATH is bad: reason"); printable.
std::string reasonAbout(const std::string& path, const std::string& reason);
