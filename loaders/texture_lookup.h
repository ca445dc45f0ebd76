// The texture lookup's parts, shared by findTexture and the per-model texture set. Folder
// listings live in a TextureFolderIndex, which one run shares between every material, model
// and thread, so a folder is listed once a run however many names are looked up in it.
#pragma once
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "loaders/textures.h"

// The name's path components, backslashes taken as separators and "." parts dropped. False
// for a name that is empty, absolute (a leading slash, a drive letter) or has a ".." part.
bool splitTextureName(const std::string& name, std::vector<std::string>& parts);

// Where a model's textures are looked for, in order: its own folder; textures,
// gamedata/textures and content/textures of each ancestor folder; TRELVIK_TEXTURE_PATH;
// the extra roots.
std::vector<std::string> textureRoots(const std::string& modelPath, const TextureSearch& search);

struct TextureFolderIndex {
    std::mutex mutex;
    // Each folder's entries by their lower-case names (several entries may share one,
    // "Wood.dds" and "wood.DDS"), so a lookup costs no scan of the folder. Filled once, then
    // only read: a reference stays valid for the index's life.
    std::map<std::string, std::unordered_multimap<std::string, std::string>> folders;
    // Each root's real path ("" for one that does not resolve).
    std::map<std::string, std::string> realRoots;
};

// One lookup over `roots`: what it finds lies, links resolved, inside one of them.
struct TextureLookup {
    TextureFolderIndex& index;
    std::vector<std::string> roots;
    std::vector<std::string> realRoots;   // the roots' real paths, those that resolve
    // Files found but refused, one line each (a link leading outside every root).
    std::vector<std::string> refusals;

    TextureLookup(TextureFolderIndex& index, std::vector<std::string> roots);

    // The first file `textureName` resolves to below one of the roots, or "".
    std::string find(const std::string& textureName);

    const std::unordered_multimap<std::string, std::string>& entries(const std::string& folder);
    std::string matchEntry(const std::string& folder, const std::string& name, bool wantFolder);
    std::string findBelow(const std::string& root, const std::vector<std::string>& parts);
    bool insideRoots(const std::string& path);
};
