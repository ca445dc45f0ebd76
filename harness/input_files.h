// Every regular file under a folder (recursively, sorted), leaving out dot files and the
// folders' notes (*.md): the inputs of the replays, sweeps and timings.
#pragma once
#include <algorithm>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

inline void collectInputFiles(const std::string& path, std::vector<std::string>& out)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return;
    if (S_ISREG(info.st_mode)) {
        const size_t n = path.size();
        if (!(n >= 3 && path.compare(n - 3, 3, ".md") == 0))
            out.push_back(path);
        return;
    }
    if (!S_ISDIR(info.st_mode))
        return;
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        collectInputFiles(path + "/" + name, out);
}

inline std::vector<std::string> inputFilesUnder(const std::string& path)
{
    std::vector<std::string> out;
    collectInputFiles(path, out);
    return out;
}
