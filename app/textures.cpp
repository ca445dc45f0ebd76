#include "app/textures.h"

#include <cstdio>
#include <cstring>

#include <GL/gl.h>
#include <GL/glext.h>

#include "loaders/loaders.h"
#include "model/detail.h"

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

// Uploads levels [first, end) as levels 0.. of the bound texture: the blocks as they are, or
// with `decodeFrom` each level decoded to RGBA8 first. False when the driver reports an
// error or a level cannot be decoded.
bool uploadLevels(const std::vector<TextureSpan>& levels, TexelFormat format, size_t first, const Texture* decodeFrom,
                  std::string& reason)
{
    std::vector<uint8_t> rgba;
    for (size_t level = first; level < levels.size(); ++level) {
        const TextureSpan& item = levels[level];
        const GLint target = GLint(level - first);
        if (!decodeFrom) {
            glCompressedTexImage2D(GL_TEXTURE_2D, target, compressedFormat(format), GLsizei(item.width),
                                   GLsizei(item.height), 0, GLsizei(item.size), item.bytes);
        } else {
            if (!decodeLevel(*decodeFrom, level, rgba, reason))
                return false;
            glTexImage2D(GL_TEXTURE_2D, target, GL_RGBA8, GLsizei(item.width), GLsizei(item.height), 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, rgba.data());
        }
        if (glGetError() != GL_NO_ERROR) {
            reason = "the driver refused level " + std::to_string(level);
            return false;
        }
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels.size() - first - 1));
    // Bilinear within the nearest level: trilinear filtering costs llvmpipe most of a frame
    // again, for a difference few would see on a model turning in a viewer.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, levels.size() - first > 1 ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return true;
}

// A texture object from the levels; with `decodeFrom` the RGBA8 path, otherwise blocks.
GLuint uploadSpans(const std::vector<TextureSpan>& levels, TexelFormat format, const Texture* decodeFrom,
                   std::string& reason)
{
    if (levels.empty()) {
        reason = "no levels";
        return 0;
    }
    // A top level past the driver's limit starts at the first level that fits.
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    size_t first = 0;
    while (first + 1 < levels.size() &&
           (levels[first].width > uint32_t(maxSide) || levels[first].height > uint32_t(maxSide)))
        ++first;
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const bool done = uploadLevels(levels, format, first, decodeFrom, reason);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!done) {
        glDeleteTextures(1, &name);
        return 0;
    }
    return name;
}

std::vector<TextureSpan> spansOf(const Texture& texture)
{
    std::vector<TextureSpan> spans;
    for (const TextureLevel& level : texture.levels)
        spans.push_back({level.width, level.height, level.bytes.data(), level.bytes.size()});
    return spans;
}

GLuint uploadTexture(const Texture& texture, std::string& reason)
{
    const std::vector<TextureSpan> spans = spansOf(texture);
    const bool blocks = texture.format != TexelFormat::rgba8 && compressedFormat(texture.format) != 0;
    GLuint name = blocks ? uploadSpans(spans, texture.format, nullptr, reason) : 0;
    if (!name)
        name = uploadSpans(spans, texture.format, &texture, reason);
    return name;
}

// One texture file to a texture object, its bytes read into `file` (kept by the caller, so
// every file reuses one block). A block format the driver takes goes straight from the
// file's bytes; anything else is read and converted first.
GLuint uploadTextureFile(const std::string& path, FileBuffer& file, bool& hasAlpha, std::string& reason)
{
    std::string why;
    if (!readFileBuffer(path, file, why)) {
        reason = printable(why);
        return 0;
    }
    BlockTextureView view;
    if (viewBlockTexture(file.bytes, file.size, view, why) && compressedFormat(view.format) != 0) {
        hasAlpha = view.hasAlpha;
        if (const GLuint name = uploadSpans(view.levels, view.format, nullptr, why))
            return name;
    }
    Texture texture;
    if (!readTexture(file.bytes, file.size, texture, why)) {
        reason = printable(path) + ": " + why;
        return 0;
    }
    hasAlpha = texture.hasAlpha;
    const GLuint name = uploadTexture(texture, why);
    if (!name)
        reason = printable(path) + ": " + why;
    return name;
}

void bindMaterials(const std::vector<int32_t>& materialTexture, const std::vector<GLuint>& names,
                   const std::vector<uint8_t>& alpha, TextureBinding& binding)
{
    binding.glNames.assign(materialTexture.size(), 0);
    binding.alphaTested.assign(materialTexture.size(), 0);
    for (size_t m = 0; m < materialTexture.size(); ++m) {
        const int32_t index = materialTexture[m];
        if (index < 0 || size_t(index) >= names.size())
            continue;
        binding.glNames[m] = names[size_t(index)];
        binding.alphaTested[m] = alpha[size_t(index)];
    }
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
    std::vector<uint8_t> alpha;
    for (const Texture& texture : textures.textures)
        alpha.push_back(texture.hasAlpha ? 1 : 0);
    bindMaterials(textures.materialTexture, names, alpha, binding);
}

void releaseModelTextures(TextureBinding& binding)
{
    if (!binding.objects.empty())
        glDeleteTextures(GLsizei(binding.objects.size()), binding.objects.data());
    binding = TextureBinding{};
}

void loadTexturesForView(const Model& model, const std::string& modelPath, const TextureSearch& search,
                         TextureBinding& binding, std::vector<std::string>& problems, const ModelDetail* detail,
                         std::vector<std::string>* read)
{
    // One texture in memory at a time: read, upload, drop. The blocks the driver takes are
    // the file's own bytes, and every file is read into the same block.
    ModelTextures found;
    findModelTextures(model, modelPath, search, found);
    problems.insert(problems.end(), found.problems.begin(), found.problems.end());
    if (read)
        read->insert(read->end(), found.paths.begin(), found.paths.end());
    binding = TextureBinding{};
    std::vector<GLuint> names(found.paths.size(), 0);
    std::vector<uint8_t> alpha(found.paths.size(), 0);
    FileBuffer file;
    for (size_t i = 0; i < found.paths.size(); ++i) {
        std::string reason;
        bool hasAlpha = false;
        names[i] = uploadTextureFile(found.paths[i], file, hasAlpha, reason);
        alpha[i] = hasAlpha ? 1 : 0;
        if (names[i])
            binding.objects.push_back(names[i]);
        else
            problems.push_back(reason);
    }
    bindMaterials(found.materialTexture, names, alpha, binding);
    std::string reason;
    if (detail && !bindModelDetail(model, *detail, binding, reason))
        problems.push_back(reason);
}

namespace {

// The formats whose detail record changes what the textured view draws (faces of several
// materials, smoothing groups); for the others a second read would find nothing to draw.
bool detailChangesTheView(uint32_t formatTag) { return formatTag == format3ds || formatTag == formatObject; }

bool sameShape(const Model& a, const Model& b)
{
    if (a.meshCount != b.meshCount || a.materialCount != b.materialCount)
        return false;
    for (uint32_t m = 0; m < a.meshCount; ++m)
        if (a.meshes[m].vertexCount != b.meshes[m].vertexCount || a.meshes[m].indexCount != b.meshes[m].indexCount)
            return false;
    return true;
}

// The viewer's Model was read without its detail record: the first 't' reads the file once
// more for it. A file that changed shape since keeps the plain textured view ('r' reloads).
bool readViewDetail(const Model& model, const std::string& path, ModelDetail& detail)
{
    if (!detailChangesTheView(model.formatTag))
        return false;
    LoadOptions options;
    options.skipWireframeEdges = true;
    options.detail = &detail;
    std::string reason;
    Model* again = loadModel(path.c_str(), reason, options);
    const bool same = again && sameShape(model, *again);
    destroyModel(again);
    return same;
}

void loadViewTextures(ViewState& state, const ModelDetail* given)
{
    std::vector<std::string> problems;
    ModelDetail detail;
    const ModelDetail* use = given;
    if (!use && readViewDetail(*state.model, viewTexturePath, detail))
        use = &detail;
    loadTexturesForView(*state.model, viewTexturePath, TextureSearch{}, viewBinding, problems, use);
    for (const std::string& problem : problems)
        std::fprintf(stderr, "trelvik: texture %s\n", problem.c_str());
    viewTexturesLoaded = true;
    state.textures = &viewBinding;
}

} // namespace

void setViewTextureSource(const std::string& modelPath, const ModelDetail* detail)
{
    // A new file (start-up, a drop, 'r'): the old textures belong to the old Model. When they
    // were on, the new file's are read at once, so the picture stays textured.
    releaseModelTextures(viewBinding);
    viewTexturePath = modelPath;
    viewTexturesLoaded = false;
    viewState.textures = nullptr;
    if (viewState.texturesShown && viewState.model)
        loadViewTextures(viewState, detail);
}

void toggleViewTextures(ViewState& state)
{
    if (!viewTexturesLoaded && state.model)
        loadViewTextures(state, nullptr);
    state.texturesShown = state.texturesShown ? 0 : 1;
}
