// Textures for a Model's materials: finding the file a material names, and reading it into
// pixels or compressed blocks. Kept apart from the Model records: a Model loads the same
// whether textures are wanted or not.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Where textures are looked for besides the model's own folder and its ancestors'
// textures folders: TRELVIK_TEXTURE_PATH (when `useEnvironment`) then `extraRoots` in order.
struct TextureSearch {
    std::vector<std::string> extraRoots;   // --texture-dir, in the order given
    bool useEnvironment = true;
};

// The file a material's texture name refers to, or an empty string when none is found or
// the name is refused (a `..` part, an absolute path). Never opens anything outside a root.
std::string findTexture(const std::string& modelPath, const std::string& textureName,
                        const TextureSearch& search);

// How the pixels of one level are stored.
enum class TexelFormat { rgba8, bc1, bc1a, bc2, bc3, bc4, bc5, bc7 };

struct TextureLevel {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;   // rgba8: width * height * 4; blocks: as in the file
};

struct Texture {
    TexelFormat format = TexelFormat::rgba8;
    bool hasAlpha = false;
    std::string formatName;        // "BC1", "BC7", "RGBA8", "PNG", ...
    std::vector<TextureLevel> levels;   // the top level first; at least one on success
};

// Reads a texture file (DDS, PNG, JPEG, TGA, BMP). False with a one-line reason when it
// cannot be read soundly.
bool loadTexture(const std::string& path, Texture& out, std::string& reason);

// The top level as RGBA8 pixels (row 0 at the top, as stored in the file).
bool decodeTopLevel(const Texture& texture, std::vector<uint8_t>& rgba, uint32_t& width,
                    uint32_t& height, std::string& reason);
