// What goes out for a scene's materials: one material per export material, named from the
// file's material name (or its texture name), with every texture slot the lookup finds. PNG
// and JPEG files go out byte for byte (glTF, OBJ and the others all take them); other images
// (DDS, TGA, BMP) are decoded and written as PNG. Images are taken one at a time and none is
// kept in memory: each is copied into the output from its file (the texture itself, or the
// PNG written for it), so a conversion holds at most one decoded texture however many the
// model has.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "loaders/textures.h"
#include "model/export_mesh.h"

struct OutputImage {
    std::string fileName;        // written beside the output (or embedded), no folder part
    std::string sourcePath;      // the texture file it comes from
    std::string mimeType;        // "image/png" or "image/jpeg"
    std::string bytesPath;       // the file its bytes are copied from: the texture, or its PNG
    uint64_t size = 0;           // of that file when it was read or written
    bool holes = false;          // texels under half alpha, which the viewer leaves out
};

// The largest texture the converter decodes: its top level is held whole, as RGBA8, while it is
// encoded (256 MiB at this size, twice that for a PNG or JPEG source while it is decoded).
// Larger ones are left out with a note.
constexpr uint32_t maxConvertedTextureSide = 8192;

struct OutputMaterial {
    std::string name;            // unique within the output, UTF-8
    std::string textureName;     // whole, as UTF-8
    std::string shaderName;      // whole, as UTF-8
    int textures[textureSlotCount] = {-1, -1, -1, -1};   // per slot: index into OutputMaterials::images, or -1
    bool hasColors = false;      // false: white, as the viewer modulates textures
    float diffuse[3] = {1, 1, 1};
    float specular[3] = {0, 0, 0};
    float ambient[3] = {0, 0, 0};
    float emissive[3] = {0, 0, 0};
    float opacity = 1;
    float shininess = 0;
    bool twoSided = false;
    // Texels under half alpha are holes: the file says so, or its diffuse texture has such
    // texels (the viewer draws them as holes).
    bool cutout = false;
};

struct OutputMaterials {
    std::vector<OutputMaterial> materials;   // in the scene's order
    std::vector<OutputImage> images;
    std::vector<std::string> notes;          // one line each: a texture that could not be used
};

struct TextureChoice {
    bool wanted = true;
    TextureSearch search;
};

// `outputStem` is the output's file name without its extension; texture files are named
// after it so several outputs can share a folder. Decoded textures are written as PNG files
// into `spoolFolder`. A texture that cannot be read, or is too large, is left out with a note;
// false with a reason only when a PNG cannot be written.
bool collectMaterials(const ExportScene& scene, const std::string& modelPath, const std::string& outputStem,
                      const TextureChoice& textures, const std::string& spoolFolder, OutputMaterials& out,
                      std::string& reason);

// Game files name things in legacy code pages; JSON and XML outputs need UTF-8. Valid UTF-8
// is kept as it is; otherwise every byte is read as Latin-1, which keeps every name whole
// and distinct.
std::string toUtf8(const std::string& bytes);

// `name` reduced to characters that file systems and URIs take as they are (others become '_'),
// at most 64 of them: the file names the outputs refer to, so a reference needs no escaping.
std::string uriSafeName(const std::string& name);
// An output's stem as the prefix of its companions' names: itself when it is safe, else its
// safe form and a hash of the original, so "a b" and "a_b" beside each other stay apart.
std::string companionStem(const std::string& stem);

// RGBA8 pixels, rows top to bottom, as a new PNG file at `path`, encoded as it is written (no
// copy of the file in memory) and every write checked. `bytes` gets the file's size.
bool writePng(const std::string& path, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height,
              uint64_t& bytes, std::string& reason);

class OutputSink;
// An image's bytes from its file into `sink`, a piece at a time; the file must still hold as
// many bytes as when it was taken.
bool copyImage(const OutputImage& image, OutputSink& sink, std::string& reason);
