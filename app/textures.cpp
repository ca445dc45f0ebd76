#include "app/textures.h"

#include <cstdio>
#include <cstring>

#include <GL/gl.h>
#include <GL/glext.h>

#include "loaders/loaders.h"

namespace {

bool hasExtension(const char* name)
{
    const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!list)
        return false;
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + length, name))
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0'))
            return true;
    return false;
}

// The driver's name for a block format, or 0 where it does not list the extension.
GLenum compressedFormat(TexelFormat format)
{
    static const bool s3tc = hasExtension("GL_EXT_texture_compression_s3tc");
    static const bool rgtc = hasExtension("GL_ARB_texture_compression_rgtc") ||
                             hasExtension("GL_EXT_texture_compression_rgtc");
    static const bool bptc = hasExtension("GL_ARB_texture_compression_bptc");
    switch (format) {
    // Always the RGBA form of BC1: a three-colour block's fourth entry is transparent.
    case TexelFormat::bc1:
    case TexelFormat::bc1a: return s3tc ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT : 0;
    case TexelFormat::bc2: return s3tc ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT : 0;
    case TexelFormat::bc3: return s3tc ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : 0;
    case TexelFormat::bc4: return rgtc ? GL_COMPRESSED_RED_RGTC1 : 0;
    case TexelFormat::bc5: return rgtc ? GL_COMPRESSED_RG_RGTC2 : 0;
    case TexelFormat::bc7: return bptc ? GL_COMPRESSED_RGBA_BPTC_UNORM : 0;
    default: return 0;
    }
}

// Uploads levels [first, end) as levels 0.. of the bound texture. False when the driver
// reports an error or a level cannot be decoded.
bool uploadLevels(const Texture& texture, size_t first, bool compressed, std::string& reason)
{
    const GLenum format = compressed ? compressedFormat(texture.format) : 0;
    std::vector<uint8_t> rgba;
    for (size_t level = first; level < texture.levels.size(); ++level) {
        const TextureLevel& item = texture.levels[level];
        const GLint target = GLint(level - first);
        if (compressed) {
            glCompressedTexImage2D(GL_TEXTURE_2D, target, format, GLsizei(item.width), GLsizei(item.height), 0,
                                   GLsizei(item.bytes.size()), item.bytes.data());
        } else {
            if (!decodeLevel(texture, level, rgba, reason))
                return false;
            glTexImage2D(GL_TEXTURE_2D, target, GL_RGBA8, GLsizei(item.width), GLsizei(item.height), 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, rgba.data());
        }
        if (glGetError() != GL_NO_ERROR) {
            reason = "the driver refused level " + std::to_string(level);
            return false;
        }
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(texture.levels.size() - first - 1));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    texture.levels.size() - first > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return true;
}

GLuint uploadTexture(const Texture& texture, std::string& reason)
{
    if (texture.levels.empty()) {
        reason = "no levels";
        return 0;
    }
    // A top level past the driver's limit starts at the first level that fits.
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    size_t first = 0;
    while (first + 1 < texture.levels.size() && (texture.levels[first].width > uint32_t(maxSide) ||
                                                 texture.levels[first].height > uint32_t(maxSide)))
        ++first;
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const bool compressed = texture.format != TexelFormat::rgba8 && compressedFormat(texture.format) != 0;
    bool done = uploadLevels(texture, first, compressed, reason);
    if (!done && compressed)
        done = uploadLevels(texture, first, false, reason);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!done) {
        glDeleteTextures(1, &name);
        return 0;
    }
    return name;
}

std::string viewTexturePath;
bool viewTexturesLoaded = false;
TextureBinding viewBinding;

} // namespace

void uploadModelTextures(const ModelTextures& textures, TextureBinding& binding, std::vector<std::string>& problems)
{
    binding = TextureBinding{};
    std::vector<GLuint> names(textures.textures.size(), 0);
    for (size_t i = 0; i < textures.textures.size(); ++i) {
        std::string reason;
        names[i] = uploadTexture(textures.textures[i], reason);
        if (names[i])
            binding.objects.push_back(names[i]);
        else
            problems.push_back(printable(textures.paths[i]) + ": " + reason);
    }
    const size_t materials = textures.materialTexture.size();
    binding.glNames.assign(materials, 0);
    binding.alphaTested.assign(materials, 0);
    for (size_t m = 0; m < materials; ++m) {
        const int32_t index = textures.materialTexture[m];
        if (index < 0 || size_t(index) >= names.size())
            continue;
        binding.glNames[m] = names[size_t(index)];
        binding.alphaTested[m] = textures.textures[size_t(index)].hasAlpha ? 1 : 0;
    }
}

void releaseModelTextures(TextureBinding& binding)
{
    if (!binding.objects.empty())
        glDeleteTextures(GLsizei(binding.objects.size()), binding.objects.data());
    binding = TextureBinding{};
}

void loadTexturesForView(const Model& model, const std::string& modelPath, const TextureSearch& search,
                         TextureBinding& binding, std::vector<std::string>& problems)
{
    ModelTextures textures;
    loadModelTextures(model, modelPath, search, textures);
    problems = textures.problems;
    uploadModelTextures(textures, binding, problems);
}

void setViewTextureSource(const std::string& modelPath)
{
    // A new file (start-up, a drop, 'r'): the old textures belong to the old Model. When they
    // were on, the new file's are read at once, so the picture stays textured.
    releaseModelTextures(viewBinding);
    viewTexturePath = modelPath;
    viewTexturesLoaded = false;
    viewState.textures = nullptr;
    if (viewState.texturesShown) {
        viewState.texturesShown = 0;
        toggleViewTextures(viewState);
    }
}

void toggleViewTextures(ViewState& state)
{
    if (!viewTexturesLoaded && state.model) {
        std::vector<std::string> problems;
        loadTexturesForView(*state.model, viewTexturePath, TextureSearch{}, viewBinding, problems);
        for (const std::string& problem : problems)
            std::fprintf(stderr, "trelvik: texture %s\n", problem.c_str());
        viewTexturesLoaded = true;
        state.textures = &viewBinding;
    }
    state.texturesShown = state.texturesShown ? 0 : 1;
}
