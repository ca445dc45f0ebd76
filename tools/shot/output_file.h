// Putting a finished file at its path so that nothing is ever left half-written or behind:
// the bytes go to an unnamed file in the destination's folder that is linked in once whole;
// where the file system cannot make unnamed files, to a named temporary that a SIGTERM,
// SIGINT or SIGHUP removes (tools/common/removal_on_signal.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class OutputMethod { automatic, namedTemporary };

// Writes `bytes` to `path`, replacing a regular file there. A path that exists and is not a
// regular file (a device, a FIFO, a folder, a symbolic link) is refused and left alone.
// False with a one-line reason; `path` is then as it was.
bool writeOutputFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& reason,
                     OutputMethod method = OutputMethod::automatic);

// Writes `bytes` to standard output, all of them; refused when it is a terminal (a picture
// is no text to show there). False with a one-line reason.
bool writeStandardOutput(const std::vector<uint8_t>& bytes, std::string& reason);

// The named temporary used beside `path`: in the same folder, starting with a dot, and no
// longer than the file name of `path` (or 8 bytes when that is shorter), so any valid
// name has a valid temporary.
std::string temporaryNameFor(const std::string& path, const std::string& randomTail);
