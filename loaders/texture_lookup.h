// The texture lookup's parts, shared by findTexture and the per-model texture set: one
// lookup keeps its folder listings, so the materials of one model list each folder once.
#pragma once
#include <map>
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

struct TextureLookup {
    // Each folder listed once: its entries by their lower-case names (several entries may
    // share one, "Wood.dds" and "wood.DDS"), so a lookup costs no scan of the folder.
    std::map<std::string, std::unordered_multimap<std::string, std::string>> folders;

    // The first file `textureName` resolves to below one of `roots`, or "".
    std::string find(const std::vector<std::string>& roots, const std::string& textureName);

    const std::unordered_multimap<std::string, std::string>& entries(const std::string& folder);
    std::string matchEntry(const std::string& folder, const std::string& name, bool wantFolder);
    std::string findBelow(const std::string& root, const std::vector<std::string>& parts);
};
