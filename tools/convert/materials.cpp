/*
 * Turns a scene's materials and the texture files they name into records that output writers can
 * use. collectMaterials drives it: each texture name is resolved to a file, loadImage checks and
 * decodes that file, and the material keeps an index into a shared image list. A PNG or JPEG stays
 * where it is, while other formats go through writePng into the spool folder. copyImage later
 * streams either kind into a sink, so those files must stay in place and unchanged until then. An
 * unusable texture costs only a note, but a PNG that fails to write stops the collection.
 */
#include "tools/convert/materials.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "loaders/loaders.h"
#include "loaders/texture_lookup.h"
#include "tools/common/model_files.h"
#include "tools/common/output_files.h"
#include "tools/common/utf8.h"
#include "tools/convert/output_sink.h"

namespace {

// The last part of a texture name ("props\crate" -> "crate").
std::string textureBaseName(const std::string& textureName)
{
    const size_t cut = textureName.find_last_of("/\\");
    return cut == std::string::npos ? textureName : textureName.substr(cut + 1);
}

// The insert both tests a name and reserves it, so the caller's set must live as long as the names
// have to differ. With "_" as separator, a second "crate" becomes "crate_2" and a third "crate_3".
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
        // isalnum is undefined for negative values, which a plain char may hold; the test below
        // 0x80 also keeps locale letters out.
        const unsigned char u = static_cast<unsigned char>(c);
        out += (u < 0x80 && (std::isalnum(u) || c == '-' || c == '_' || c == '.')) ? c : '_';
    }
    // Every character is a single ASCII byte by now, so the cut cannot split one. Long names may
    // become equal here, so callers that need distinct names must add something.
    if (out.size() > 64)
        out.resize(64);
    return out.empty() ? std::string("texture") : out;
}

std::string companionStem(const std::string& stem)
{
    const std::string safe = uriSafeName(stem);
    if (safe == stem)
        return stem;
    // Reached also for stems over 64 characters and for an empty one, as uriSafeName changes those
    // too. The unsigned arithmetic wraps, so a given stem gets the same suffix in every run.
    uint32_t hash = 2166136261u;
    for (char c : stem)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    // Room for the dash, eight hex digits and the terminating null, ten in all.
    char suffix[12];
    std::snprintf(suffix, sizeof suffix, "-%08x", hash);
    return safe + suffix;
}

std::string toUtf8(const std::string& bytes)
{
    bool valid = true;
    for (size_t i = 0; i < bytes.size() && valid;) {
        // A length of 0 marks a malformed sequence; it clears `valid`, which ends the loop even
        // though `i` stands still.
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
            // Two bytes for one: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

namespace {

// Handed to libpng as both its error pointer and its io pointer. It belongs to writePng, outside
// the frame that longjmp abandons, so its members are still destroyed normally.
struct PngTarget {
    CheckedOutput file;
    std::string encoderError;
};

// libpng takes no result from this callback, so a failed write must leave through png_error, which
// reaches pngFailed and then the setjmp in encodeRows.
void pngWrite(png_structp png, png_bytep data, png_size_t size)
{
    PngTarget* target = static_cast<PngTarget*>(png_get_io_ptr(png));
    if (!writeChecked(target->file, data, size))
        png_error(png, "write failed");
}

// Empty but needed: given a null flush function, libpng may use its default one, which treats the
// io pointer as a FILE.
void pngFlush(png_structp) {}

// Must not return to libpng. The first message is kept, since it is nearest to the cause.
void pngFailed(png_structp png, png_const_charp message)
{
    PngTarget* target = static_cast<PngTarget*>(png_get_error_ptr(png));
    if (target->encoderError.empty())
        target->encoderError = message ? message : "unknown error";
    png_longjmp(png, 1);
}

// Without this handler libpng prints its warnings to stderr.
void pngWarning(png_structp, png_const_charp) {}

// libpng leaves through longjmp on an error: nothing here may need a destructor.
bool encodeRows(PngTarget& target, const uint8_t* rgba, uint32_t width, uint32_t height)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, pngFailed, pngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // Every later libpng error comes back here as a nonzero setjmp. `png` and `info` are not
    // changed after it, so their values are still defined for the cleanup, which also accepts a
    // null `info`.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &target, pngWrite, pngFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The offset is widened before multiplying, so it is not computed in 32 bits.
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
    // Dividing avoids an overflow in width * height * 4, and the zero tests come first to protect
    // the division. For 2x3 pixels, 24 bytes give 24 / 4 / 2 = 3 and pass, while 23 give 2 and are
    // refused.
    if (width == 0 || height == 0 || rgba.size() / 4 / width < height)
        return failLoad(reason, "texture pixels do not fill %ux%u", width, height);
    PngTarget target;
    if (!openCheckedOutput(target.file, path, reason))
        return false;
    const bool encoded = encodeRows(target, rgba.data(), width, height);
    // Closed whether or not encoding worked, and asked first: a failure of the file itself is
    // reported in preference to the encoder's message.
    if (!closeCheckedOutput(target.file, reason))
        return false;
    if (!encoded) {
        reason = "cannot encode PNG: " + target.encoderError;
        return false;
    }
    bytes = target.file.written;
    return true;
}

bool copyImage(const OutputImage& image, OutputSink& sink, std::string& reason)
{
    // O_NONBLOCK keeps the open from waiting for a writer if the path has become a FIFO.
    const int fd = ::open(image.bytesPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason = pathReason(image.bytesPath, std::strerror(errno));
        return false;
    }
    std::vector<uint8_t> piece(size_t(1) << 20);
    uint64_t copied = 0;
    bool ok = true;
    while (ok && copied < image.size) {
        // Never asks beyond the recorded size, so bytes appended since then are not copied. A size
        // of 2.5 MiB is read in pieces of at most 1, 1 and 0.5 MiB.
        const size_t want = size_t(std::min<uint64_t>(piece.size(), image.size - copied));
        const ssize_t got = ::read(fd, piece.data(), want);
        if (got < 0 && errno == EINTR)
            continue;
        // End of file before the recorded size counts as a failure. The sink may already hold part
        // of the image then.
        if (got <= 0) {
            reason = pathReason(image.sourcePath, got < 0 ? std::strerror(errno) : "the file became shorter while it was converted");
            ok = false;
            break;
        }
        ok = sink.write(piece.data(), size_t(got), reason);
        copied += uint64_t(got);
    }
    ::close(fd);
    return ok;
}

namespace {

bool startsWith(const std::vector<uint8_t>& bytes, const char* magic, size_t size)
{
    return bytes.size() >= size && std::memcmp(bytes.data(), magic, size) == 0;
}

// The image for one texture file: PNG and JPEG as they are, once the decoder has read them
// soundly (a broken file would break the importer instead), anything else decoded to PNG and
// written to `spoolPath` at once. Nothing of it stays in memory: the writers copy it from its
// file. `writing` tells a PNG that could not be written (the output's failure) from a texture
// that cannot be used.
bool loadImage(const std::string& path, const std::string& spoolPath, OutputImage& image, std::string& reason,
               bool& writing)
{
    writing = false;
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, bytes, reason))
        return false;
    Texture texture;
    if (!readTexture(bytes.data(), bytes.size(), texture, reason))
        return false;
    const TextureLevel& top = texture.levels[0];
    // Tested before decoding, so an oversized texture never gets its RGBA buffer.
    if (top.width > maxConvertedTextureSide || top.height > maxConvertedTextureSide)
        return failLoad(reason, "%ux%u is larger than the %ux%u the converter decodes", top.width, top.height,
                        maxConvertedTextureSide, maxConvertedTextureSide);
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    if (!decodeTopLevel(texture, rgba, width, height, reason))
        return false;
    texture = Texture{};
    // Starts at the first alpha byte and stops at the first hole: alpha 127 counts as one, 128
    // does not.
    for (size_t i = 3; i < rgba.size() && !image.holes; i += 4)
        image.holes = rgba[i] < 128;
    image.sourcePath = path;
    // The leading bytes decide, not the file's extension.
    const bool png = startsWith(bytes, "\x89PNG\r\n\x1a\n", 8), jpeg = startsWith(bytes, "\xff\xd8\xff", 3);
    if (png || jpeg) {
        image.mimeType = png ? "image/png" : "image/jpeg";
        image.bytesPath = path;
        image.size = bytes.size();
        return true;
    }
    // Assigning a new vector gives the memory back, which clear() need not do; the source bytes
    // are not needed while the PNG is encoded.
    bytes = std::vector<uint8_t>();
    image.mimeType = "image/png";
    image.bytesPath = spoolPath;
    // Set only now, so that every earlier failure counts as an unusable texture.
    writing = true;
    return writePng(spoolPath, rgba, width, height, image.size, reason);
}

// `slot` must be below textureSlotCount, and the table follows the slot order.
const char* slotSuffix(uint32_t slot)
{
    static const char* const suffixes[textureSlotCount] = {"", "_specular", "_normal", "_opacity"};
    return suffixes[slot];
}

} // namespace

bool collectMaterials(const ExportScene& scene, const std::string& modelPath, const std::string& outputStem,
                      const TextureChoice& textures, const std::string& spoolFolder, OutputMaterials& out,
                      std::string& reason)
{
    std::set<std::string> names, fileNames;
    std::map<std::string, int> imageOfSource;   // one image per texture file, however many share it
    // The lookup every tool makes: the run's folder index, links leading outside every root
    // refused with a note.
    TextureSearch search = textures.search;
    if (!search.index)
        search.index = runTextureIndex();
    // With textures not wanted the lookup gets no roots, and the slot loop below never runs.
    TextureLookup lookup(*search.index, textures.wanted ? textureRoots(modelPath, search) : std::vector<std::string>());
    // Keeps empty results too, so a name that is not found is searched for once, however many
    // materials use it.
    std::map<std::string, std::string> foundByName;
    for (size_t i = 0; i < scene.materials.size(); ++i) {
        const ExportMaterial& source = scene.materials[i];
        OutputMaterial material;
        material.textureName = toUtf8(source.textureName);
        material.shaderName = toUtf8(source.shaderName);
        // The index makes the last resort readable: the fourth material without any name becomes
        // "material 3".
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
            auto named = foundByName.find(name);
            if (named == foundByName.end())
                named = foundByName.emplace(name, findModelTexture(scene.formatTag, modelPath, name, lookup)).first;
            const std::string& found = named->second;
            if (found.empty())
                continue;
            // Different names can lead to the same file, so images are shared by the path found,
            // not by the name.
            auto known = imageOfSource.find(found);
            if (known == imageOfSource.end()) {
                OutputImage image;
                std::string why;
                bool writing = false;
                int index = -1;
                // Numbered by the images accepted so far. A texture that is left out writes no
                // PNG, so the next one can take its number.
                const std::string spoolPath = spoolFolder + "/" + std::to_string(out.images.size()) + ".png";
                if (loadImage(found, spoolPath, image, why, writing)) {
                    const char* extension = image.mimeType == "image/jpeg" ? ".jpg" : ".png";
                    const std::string base = textureBaseName(name);
                    // For stem "hero" and texture "props\crate" in slot 2 this gives
                    // "hero_crate_normal", then "hero_crate_normal_2" for another file. The name
                    // is made unique before the extension is added, so a PNG and a JPEG never
                    // differ by extension alone. The first use decides the name and suffix of a
                    // shared image.
                    image.fileName = uniqueName(companionStem(outputStem) + "_" + uriSafeName(base) + slotSuffix(slot),
                                                fileNames, "_") +
                                     extension;
                    index = int(out.images.size());
                    out.images.push_back(std::move(image));
                } else if (writing) {
                    reason = why;
                    return false;
                } else {
                    out.notes.push_back("texture " + printable(found) + " left out: " + reasonAbout(found, why));
                }
                // A failed file is remembered as -1, so later uses leave their slot empty without
                // a second attempt or note.
                known = imageOfSource.emplace(found, index).first;
            }
            material.textures[slot] = known->second;
        }
        const int diffuse = material.textures[textureDiffuse];
        // The index is tested first, since -1 means there is no image to ask.
        material.cutout = material.cutout || (diffuse >= 0 && out.images[size_t(diffuse)].holes);
        out.materials.push_back(std::move(material));
    }
    // Read after the last lookup, so refusals met for any material are included.
    for (const std::string& refusal : lookup.refusals)
        out.notes.push_back("texture " + refusal);
    return true;
}
