/*
 * Creates a uniquely named folder under the system's temporary directory and removes its whole
 * tree on destruction, ignoring any error while doing so.
 */
#include "tests/support/scratch_folder.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& name)
{
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / ("trelvik-" + name + "-XXXXXX")).string();
    if (!error && mkdtemp(pattern.data()))
        path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code error;
    if (!path.empty())
        fs::remove_all(path, error);
}
