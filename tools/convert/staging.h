// Writing an output and its companions (.bin, .mtl, textures) so that the set of files a
// conversion writes changes all at once or not at all. Everything is written into a fresh
// hidden folder beside the output; the commit then checks every destination (none may be an
// input, or anything but a regular file), keeps a link to each file it will replace, and
// renames the new files into place, the main file last, with SIGTERM, SIGINT and SIGHUP held
// off until it is done. A rename that fails puts the old files back. On failure, or a signal
// before the commit, the folder is removed; one a killed run left behind is removed by the
// next run that writes into that folder (its owner's lock is then free).
#pragma once
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A file as the file system knows it (device, inode), so a name never hides an input.
using FileIdentity = std::pair<uint64_t, uint64_t>;
bool fileIdentity(const std::string& path, FileIdentity& identity);

struct Staging {
    std::string folder;        // the hidden folder, "" when none was made
    std::string target;        // the folder the outputs go to
    int signalSlot = -1;       // the folder goes if the process is told to end meanwhile
    int lock = -1;             // held while the folder is in use: a sign its owner lives
};

// Makes the hidden folder beside `outputPath`. Refuses (false with a reason) when
// `outputPath` exists and is not a regular file, before anything is written.
bool beginStaging(const std::string& outputPath, Staging& staging, std::string& reason);

// The paths the writers write to: the same file names, inside the hidden folder.
std::string stagedPath(const Staging& staging, const std::string& fileName);
// A folder inside the hidden one for files that are not outputs themselves (what a .glb
// embeds), made on first use; never committed.
std::string spoolFolder(const Staging& staging);

// Moves every file written into place, `mainName` last. Refuses, writing nothing, when any
// destination is not a regular file, or would replace one of `readPaths` (the files the
// conversion read) or a file in `protectedFiles` (every input of a batch). The folder is gone
// afterwards, whatever the outcome.
bool commitStaging(Staging& staging, const std::string& mainName, const std::vector<std::string>& readPaths,
                   const std::set<FileIdentity>& protectedFiles, std::string& reason);

// Removes the hidden folder and whatever is in it.
void abandonStaging(Staging& staging);

// A reason that names a staged file names it where it was to go instead: the hidden folder
// is gone by the time anyone reads it.
std::string stagingReason(const Staging& staging, const std::string& reason);

// True when both paths name one existing file (the same device and inode).
bool sameFile(const std::string& a, const std::string& b);

// For tests: called before each rename of a commit with its step (0, 1, ...; the main file's
// is the last) and destination. Returning false makes that rename fail as a full disk would.
using CommitStepHook = bool (*)(size_t step, const std::string& destination);
void setCommitStepHook(CommitStepHook hook);
