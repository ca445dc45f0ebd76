// Textures for a Model's materials: finding the file a material names, and reading it into
// pixels or compressed blocks. Kept apart from the Model records: a Model loads the same
// whether textures are wanted or not.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Folder listings kept for a whole run (thread-safe), so a folder of many thousand textures
// is listed once however many materials and models look into it.
struct TextureFolderIndex;
std::shared_ptr<TextureFolderIndex> makeTextureFolderIndex();

// Where textures are looked for besides the model's own folder and its ancestors'
// textures folders: TRELVIK_TEXTURE_PATH (when `useEnvironment`) then `extraRoots` in order.
struct TextureSearch {
    std::vector<std::string> extraRoots;   // --texture-dir, in the order given
    bool useEnvironment = true;
    // The run's listings; without one, each lookup lists the folders it needs afresh.
    std::shared_ptr<TextureFolderIndex> index;
};

// The file a material's texture name refers to, or an empty string when none is found or
// the name is refused (a `..` part, an absolute path, a link leading outside every root).
// Never opens anything outside a root.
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

// Any level as RGBA8 pixels (row 0 at the top); the decoder behind decodeTopLevel, used where
// the driver cannot take a block format.
bool decodeLevel(const Texture& texture, size_t level, std::vector<uint8_t>& rgba, std::string& reason);

// loadTexture on bytes already in memory: DDS by its signature, otherwise PNG, JPEG, TGA or
// BMP.
bool readTexture(const uint8_t* data, size_t size, Texture& out, std::string& reason);

// The levels of a block-compressed DDS file where they lie in memory, nothing copied: what
// the driver can take as it is.
struct TextureSpan {
    uint32_t width = 0, height = 0;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};
struct BlockTextureView {
    TexelFormat format = TexelFormat::bc1;
    bool hasAlpha = false;
    std::string formatName;
    std::vector<TextureSpan> levels;   // the top level first; pointers into the file's bytes
};

// For a DDS file in a block format: its levels as spans of `data`. False with a reason for
// anything else, which readTexture then reads.
bool viewBlockTexture(const uint8_t* data, size_t size, BlockTextureView& out, std::string& reason);

struct Model;
struct TextureLookup;

// The file one texture name of a model's materials refers to, by the rule every tool follows:
// the quad a DDS file is shown on has that file as its texture (its material names the file as
// it was opened, folders and all, which a search would not find again); any other format's names
// go through `lookup`. `formatTag` is the Model's. "" when nothing is found or the name is
// empty (a DDS read from standard input has no file to name).
std::string findModelTexture(uint32_t formatTag, const std::string& modelPath, const std::string& textureName,
                             TextureLookup& lookup);

// Every material's texture for one Model. Materials naming the same file share one entry,
// read once; a DDS quad's texture is the DDS file itself.
struct ModelTextures {
    std::vector<Texture> textures;          // one per distinct file found and read
    std::vector<std::string> paths;         // the file each entry was read from
    std::vector<int32_t> materialTexture;   // per material: index into textures, or -1
    std::vector<std::string> problems;      // one line per file found but not readable or refused
};

void loadModelTextures(const Model& model, const std::string& modelPath, const TextureSearch& search,
                       ModelTextures& out);
// Only the lookup: `paths` and `materialTexture` (an index into `paths`), nothing read, so a
// caller can read, use and drop one texture at a time.
void findModelTextures(const Model& model, const std::string& modelPath, const TextureSearch& search,
                       ModelTextures& out);
