// The texture set of one Model: each material's name looked up, each distinct file read
// once. A file that is found but cannot be read is reported and leaves its materials as
// they are, like a name that finds nothing.
#include <map>

#include "loaders/loaders.h"
#include "loaders/texture_lookup.h"

namespace {

// A DDS file is loaded as a quad showing itself.
bool isOwnTexture(uint32_t formatTag) { return formatTag == formatDds; }

} // namespace

// An empty name gives an empty path, which callers take as "no texture". For a DDS Model the name
// only has to be non-empty: the answer is the model's own path and the lookup is never asked.
std::string findModelTexture(uint32_t formatTag, const std::string& modelPath, const std::string& textureName,
                             TextureLookup& lookup)
{
    if (textureName.empty())
        return {};
    return isOwnTexture(formatTag) ? modelPath : lookup.find(textureName);
}

void findModelTextures(const Model& model, const std::string& modelPath, const TextureSearch& search,
                       ModelTextures& out)
{
    out = ModelTextures{};
    // -1 marks a material without a texture. It stays for a missing or empty name and for a name
    // that finds no file.
    out.materialTexture.assign(model.materialCount, -1);
    TextureFolderIndex own;
    TextureLookup lookup(search.index ? *search.index : own, textureRoots(modelPath, search));
    std::map<std::string, int32_t> byPath;
    std::map<std::string, std::string> byName;
    for (uint32_t m = 0; m < model.materialCount; ++m) {
        const char* name = model.materials[m].textureName;
        if (!name || !*name)
            continue;
        // Misses are remembered too, as an empty path, so a name shared by many materials is
        // searched for once even when nothing is found.
        auto known = byName.find(name);
        if (known == byName.end())
            known = byName.emplace(name, findModelTexture(model.formatTag, modelPath, name, lookup)).first;
        const std::string& path = known->second;
        if (path.empty())
            continue;
        // Different names may lead to one file, so paths are numbered by a second map: if "a" and
        // "b" both resolve to the same path, it is listed once and both materials get its index.
        auto found = byPath.find(path);
        if (found == byPath.end()) {
            found = byPath.emplace(path, int32_t(out.paths.size())).first;
            out.paths.push_back(path);
        }
        out.materialTexture[m] = found->second;
    }
    out.problems = std::move(lookup.refusals);
}

// Finds first, then reads, because a failed read shifts the numbering. With three paths of which
// the second cannot be read, readAs becomes {0, -1, 1}: a material that pointed at path 2 ends at
// texture 1, and one that pointed at path 1 ends at -1.
void loadModelTextures(const Model& model, const std::string& modelPath, const TextureSearch& search,
                       ModelTextures& out)
{
    ModelTextures found;
    findModelTextures(model, modelPath, search, found);
    out = ModelTextures{};
    out.problems = std::move(found.problems);
    out.materialTexture.assign(found.materialTexture.size(), -1);
    std::vector<int32_t> readAs(found.paths.size(), -1);
    for (size_t i = 0; i < found.paths.size(); ++i) {
        Texture texture;
        std::string reason;
        if (!loadTexture(found.paths[i], texture, reason)) {
            out.problems.push_back(reason);
            continue;
        }
        readAs[i] = int32_t(out.textures.size());
        out.textures.push_back(std::move(texture));
        // Pushed together with the texture, so paths and textures keep the same index.
        out.paths.push_back(found.paths[i]);
    }
    for (size_t m = 0; m < found.materialTexture.size(); ++m)
        if (found.materialTexture[m] >= 0)
            out.materialTexture[m] = readAs[size_t(found.materialTexture[m])];
}
