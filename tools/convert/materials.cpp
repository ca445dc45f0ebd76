#include "tools/convert/materials.h"

#include <png.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "loaders/loaders.h"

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

bool encodePng(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, std::vector<uint8_t>& png,
               std::string& reason)
{
    if (width == 0 || height == 0 || rgba.size() / 4 / width < height)
        return failLoad(reason, "texture pixels do not fill %ux%u", width, height);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
        reason = std::string("cannot encode PNG: ") + image.message;
        png_image_free(&image);
        return false;
    }
    png.resize(size);
    const bool ok = png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr);
    if (!ok)
        reason = std::string("cannot encode PNG: ") + image.message;
    png.resize(ok ? size : 0);
    png_image_free(&image);
    return ok;
}

namespace {

bool startsWith(const std::vector<uint8_t>& bytes, const char* magic, size_t size)
{
    return bytes.size() >= size && std::memcmp(bytes.data(), magic, size) == 0;
}

// The image for one texture file: PNG and JPEG as they are, once the decoder has read them
// soundly (a broken file would break the importer instead), anything else decoded to PNG.
bool loadImage(const std::string& path, OutputImage& image, std::string& reason)
{
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, bytes, reason))
        return false;
    Texture texture;
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    if (!readTexture(bytes.data(), bytes.size(), texture, reason) ||
        !decodeTopLevel(texture, rgba, width, height, reason))
        return false;
    for (size_t i = 3; i < rgba.size() && !image.holes; i += 4)
        image.holes = rgba[i] < 128;
    image.sourcePath = path;
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n", 8)) {
        image.mimeType = "image/png";
        image.bytes = std::move(bytes);
    } else if (startsWith(bytes, "\xff\xd8\xff", 3)) {
        image.mimeType = "image/jpeg";
        image.bytes = std::move(bytes);
    } else {
        image.mimeType = "image/png";
        if (!encodePng(rgba, width, height, image.bytes, reason))
            return false;
    }
    return true;
}

const char* slotSuffix(uint32_t slot)
{
    static const char* const suffixes[textureSlotCount] = {"", "_specular", "_normal", "_opacity"};
    return suffixes[slot];
}

} // namespace

void collectMaterials(const ExportScene& scene, const std::string& modelPath, const std::string& outputStem,
                      const TextureChoice& textures, OutputMaterials& out)
{
    std::set<std::string> names, fileNames;
    std::map<std::string, int> imageOfSource;   // one image per texture file, however many share it
    for (size_t i = 0; i < scene.materials.size(); ++i) {
        const ExportMaterial& source = scene.materials[i];
        OutputMaterial material;
        material.textureName = toUtf8(source.textureName);
        material.shaderName = toUtf8(source.shaderName);
        const std::string wanted = !source.name.empty()           ? toUtf8(source.name)
                                   : !material.textureName.empty() ? material.textureName
                                                                   : "material " + std::to_string(i);
        material.name = uniqueName(wanted, names, "_");
        material.hasColors = source.hasColors;
        std::memcpy(material.diffuse, source.diffuse, sizeof material.diffuse);
        std::memcpy(material.specular, source.specular, sizeof material.specular);
        std::memcpy(material.ambient, source.ambient, sizeof material.ambient);
        std::memcpy(material.emissive, source.emissive, sizeof material.emissive);
        material.opacity = source.opacity;
        material.shininess = source.shininess;
        material.twoSided = source.twoSided;
        material.cutout = source.alphaCutout;

        for (uint32_t slot = 0; slot < textureSlotCount && textures.wanted; ++slot) {
            const std::string& name = source.textures[slot];
            if (name.empty())
                continue;
            const std::string found = findModelTexture(scene.formatTag, modelPath, name, textures.search);
            if (found.empty())
                continue;
            auto known = imageOfSource.find(found);
            if (known == imageOfSource.end()) {
                OutputImage image;
                std::string reason;
                int index = -1;
                if (loadImage(found, image, reason)) {
                    const char* extension = image.mimeType == "image/jpeg" ? ".jpg" : ".png";
                    image.fileName = uniqueName(companionStem(outputStem) + "_" + uriSafeName(textureBaseName(name)) +
                                                    slotSuffix(slot),
                                                fileNames, "_") +
                                     extension;
                    index = int(out.images.size());
                    out.images.push_back(std::move(image));
                } else {
                    out.notes.push_back("texture " + printable(found) + " left out: " + reason);
                }
                known = imageOfSource.emplace(found, index).first;
            }
            material.textures[slot] = known->second;
        }
        const int diffuse = material.textures[textureDiffuse];
        material.cutout = material.cutout || (diffuse >= 0 && out.images[size_t(diffuse)].holes);
        out.materials.push_back(std::move(material));
    }
}
