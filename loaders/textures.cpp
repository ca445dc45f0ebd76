// Placeholder until texture lookup and decoding land: nothing is found, nothing is read.
#include "loaders/textures.h"

std::string findTexture(const std::string&, const std::string&, const TextureSearch&) { return {}; }

bool loadTexture(const std::string& path, Texture&, std::string& reason)
{
    reason = path + ": textures are not supported yet";
    return false;
}

bool decodeTopLevel(const Texture&, std::vector<uint8_t>&, uint32_t&, uint32_t&, std::string& reason)
{
    reason = "textures are not supported yet";
    return false;
}
