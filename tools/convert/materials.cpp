#include "tools/convert/materials.h"

#include <png.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <set>

#include "loaders/loaders.h"
#include "tools/common/model_files.h"
#include "tools/common/output_files.h"

namespace {

size_t utf8SequenceLength(const std::string& s, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t length;
    uint32_t point;
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0)
        length = 2, point = c & 0x1F;
    else if ((c & 0xF0) == 0xE0)
        length = 3, point = c & 0x0F;
    else if ((c & 0xF8) == 0xF0)
        length = 4, point = c & 0x07;
    else
        return 0;
    if (s.size() - i < length)
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(s[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (next & 0x3F);
    }
    static const uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

// The last part of a texture name ("props\crate" -> "crate").
std::string textureBaseName(const std::string& textureName)
{
    const size_t cut = textureName.find_last_of("/\\");
    return cut == std::string::npos ? textureName : textureName.substr(cut + 1);
}

std::string uniqueName(const std::string& wanted, std::set<std::string>& taken, const char* separator)
{
    std::string name = wanted;
    for (unsigned n = 2; !taken.insert(name).second; ++n)
        name = wanted + separator + std::to_string(n);
    return name;
}

// One texture to its PNG: read, its top level decoded, written, and dropped before the next.
// `writing` tells a failed write (the output's failure) from a texture that cannot be used.
bool convertImage(const std::string& source, OutputImage& image, std::string& reason, bool& writing)
{
    writing = false;
    Texture texture;
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    if (!loadTexture(source, texture, reason))
        return false;
    const TextureLevel& top = texture.levels[0];
    if (top.width > maxConvertedTextureSide || top.height > maxConvertedTextureSide)
        return failLoad(reason, "%ux%u is larger than the %ux%u the converter decodes", top.width, top.height,
                        maxConvertedTextureSide, maxConvertedTextureSide);
    if (!decodeTopLevel(texture, rgba, width, height, reason))
        return false;
    texture = Texture{};
    writing = true;
    return writePng(image.pngPath, rgba, width, height, image.pngBytes, reason);
}

} // namespace

std::string uriSafeName(const std::string& name)
{
    std::string out;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        out += (u < 0x80 && (std::isalnum(u) || c == '-' || c == '_' || c == '.')) ? c : '_';
    }
    if (out.size() > 64)
        out.resize(64);
    return out.empty() ? std::string("texture") : out;
}

std::string companionStem(const std::string& stem)
{
    const std::string safe = uriSafeName(stem);
    if (safe == stem)
        return stem;
    uint32_t hash = 2166136261u;
    for (char c : stem)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char suffix[12];
    std::snprintf(suffix, sizeof suffix, "-%08x", hash);
    return safe + suffix;
}

std::string toUtf8(const std::string& bytes)
{
    bool valid = true;
    for (size_t i = 0; i < bytes.size() && valid;) {
        const size_t length = utf8SequenceLength(bytes, i);
        valid = length != 0;
        i += length;
    }
    if (valid)
        return bytes;
    std::string out;
    for (char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out += c;
        } else {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

namespace {

struct PngTarget {
    CheckedOutput file;
    std::string encoderError;
};

void pngWrite(png_structp png, png_bytep data, png_size_t size)
{
    PngTarget* target = static_cast<PngTarget*>(png_get_io_ptr(png));
    if (!writeChecked(target->file, data, size))
        png_error(png, "write failed");
}

void pngFlush(png_structp) {}

void pngFailed(png_structp png, png_const_charp message)
{
    PngTarget* target = static_cast<PngTarget*>(png_get_error_ptr(png));
    if (target->encoderError.empty())
        target->encoderError = message ? message : "unknown error";
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// libpng leaves through longjmp on an error: nothing here may need a destructor.
bool encodeRows(PngTarget& target, const uint8_t* rgba, uint32_t width, uint32_t height)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, pngFailed, pngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &target, pngWrite, pngFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, rgba + size_t(y) * width * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool writePng(const std::string& path, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height,
              uint64_t& bytes, std::string& reason)
{
    if (width == 0 || height == 0 || rgba.size() / 4 / width < height)
        return failLoad(reason, "texture pixels do not fill %ux%u", width, height);
    PngTarget target;
    if (!openCheckedOutput(target.file, path, reason))
        return false;
    const bool encoded = encodeRows(target, rgba.data(), width, height);
    if (!closeCheckedOutput(target.file, reason))
        return false;
    if (!encoded) {
        reason = "cannot encode PNG: " + target.encoderError;
        return false;
    }
    bytes = target.file.written;
    return true;
}

bool collectMaterials(const Model& model, const std::string& modelPath, const std::string& outputStem,
                      const TextureChoice& textures, const std::string& imageFolder, OutputMaterials& out,
                      std::string& reason)
{
    std::set<std::string> names, fileNames;
    std::map<std::string, int> imageOfSource;   // one PNG per texture file, however many share it
    // The lookup every tool makes: one folder index for the run, and a DDS quad's texture is
    // the DDS file itself.
    ModelTextures found;
    if (textures.wanted) {
        TextureSearch search = textures.search;
        if (!search.index)
            search.index = runTextureIndex();
        findModelTextures(model, modelPath, search, found);
        for (const std::string& problem : found.problems)
            out.notes.push_back("texture " + problem);
    }
    for (uint32_t i = 0; i < model.materialCount; ++i) {
        const Material& source = model.materials[i];
        OutputMaterial material;
        material.textureName = toUtf8(source.textureName);
        material.shaderName = toUtf8(source.shaderName);
        const std::string wanted = material.textureName.empty() ? "material " + std::to_string(i) : material.textureName;
        material.name = uniqueName(wanted, names, "_");

        const int32_t foundIndex = i < found.materialTexture.size() ? found.materialTexture[i] : -1;
        const std::string file = foundIndex >= 0 ? found.paths[size_t(foundIndex)] : std::string();
        if (!file.empty()) {
            auto known = imageOfSource.find(file);
            if (known != imageOfSource.end()) {
                material.image = known->second;
            } else {
                OutputImage image;
                image.fileName = uniqueName(companionStem(outputStem) + "_" + uriSafeName(textureBaseName(source.textureName)),
                                            fileNames, "_") + ".png";
                image.sourcePath = file;
                image.pngPath = imageFolder + "/" + image.fileName;
                std::string why;
                bool written = false;
                if (convertImage(file, image, why, written)) {
                    material.image = int(out.images.size());
                    out.images.push_back(std::move(image));
                } else if (written) {
                    reason = why;
                    return false;
                } else {
                    fileNames.erase(image.fileName.substr(0, image.fileName.size() - 4));
                    out.notes.push_back("texture " + printable(file) + " left out: " + reasonAbout(file, why));
                }
                imageOfSource[file] = material.image;
            }
        }
        out.materials.push_back(std::move(material));
    }
    return true;
}
