// The texture set of one Model: each material's name looked up, each distinct file read
// once. A file that is found but cannot be read is reported and leaves its materials as
// they are, like a name that finds nothing.
#include <map>

#include "loaders/loaders.h"
#include "loaders/texture_lookup.h"

void loadModelTextures(const Model& model, const std::string& modelPath, const TextureSearch& search,
                       ModelTextures& out)
{
    out = ModelTextures{};
    out.materialTexture.assign(model.materialCount, -1);
    TextureLookup lookup;
    const std::vector<std::string> roots = textureRoots(modelPath, search);
    std::map<std::string, int32_t> byPath;   // -1: found, but not readable
    std::map<std::string, std::string> byName;
    for (uint32_t m = 0; m < model.materialCount; ++m) {
        const char* name = model.materials[m].textureName;
        std::string path;
        if (model.formatTag == formatDds) {
            path = modelPath;   // the quad shows the file it was made from
        } else if (name && *name) {
            auto known = byName.find(name);
            if (known == byName.end())
                known = byName.emplace(name, lookup.find(roots, name)).first;
            path = known->second;
        }
        if (path.empty())
            continue;
        auto read = byPath.find(path);
        if (read == byPath.end()) {
            Texture texture;
            std::string reason;
            int32_t index = -1;
            if (loadTexture(path, texture, reason)) {
                index = int32_t(out.textures.size());
                out.textures.push_back(std::move(texture));
                out.paths.push_back(path);
            } else {
                out.problems.push_back(reason);
            }
            read = byPath.emplace(path, index).first;
        }
        out.materialTexture[m] = read->second;
    }
}
