// Writing an output and its companions (.bin, .mtl, textures) so that nothing half-written
// is ever seen under their names: everything is written into a fresh hidden folder beside the
// output, then renamed into place, the main file last; on failure, or a SIGTERM, SIGINT or
// SIGHUP meanwhile, the folder is removed.
#pragma once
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
};

bool beginStaging(const std::string& outputPath, Staging& staging, std::string& reason);

// The paths the writers write to: the same file names, inside the hidden folder.
std::string stagedPath(const Staging& staging, const std::string& fileName);

// Moves every file written into place, `mainName` last. Refuses, writing nothing, when any
// of them would replace one of `readPaths` (the files the conversion read) or a file in
// `protectedFiles` (every input of a batch).
bool commitStaging(Staging& staging, const std::string& mainName, const std::vector<std::string>& readPaths,
                   const std::set<FileIdentity>& protectedFiles, std::string& reason);

// Removes the hidden folder and whatever is in it.
void abandonStaging(Staging& staging);

// True when both paths name one existing file (the same device and inode).
bool sameFile(const std::string& a, const std::string& b);
