// What goes out for a Model's materials: one material per Model material, named from its
// texture and shader names, and the texture each names, decoded and re-encoded as PNG. The
// images are converted one at a time straight to files, so a conversion holds at most one
// texture in memory however many the model has.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "loaders/textures.h"
#include "model/model.h"

struct OutputImage {
    std::string fileName;        // written beside the output (or embedded), no folder part
    std::string sourcePath;      // the texture file it was decoded from
    std::string pngPath;         // where its PNG was written (the staged file, or a .glb's spool)
    uint64_t pngBytes = 0;
};

// The largest texture the converter decodes: its top level is held whole, as RGBA8, while it is
// encoded (256 MiB at this size). Larger ones are left out with a note.
constexpr uint32_t maxConvertedTextureSide = 8192;

struct OutputMaterial {
    std::string name;            // unique within the output, UTF-8
    std::string textureName;     // whole, as UTF-8
    std::string shaderName;      // whole, as UTF-8
    int image = -1;              // index into OutputMaterials::images, or -1
};

struct OutputMaterials {
    std::vector<OutputMaterial> materials;   // in the Model's order
    std::vector<OutputImage> images;
    std::vector<std::string> notes;          // one line each: a texture that could not be used
};

struct TextureChoice {
    bool wanted = true;
    TextureSearch search;
};

// `outputStem` is the output's file name without its extension; texture files are named
// after it so several outputs can share a folder. Each texture found is converted, one at a
// time, to a PNG in `imageFolder` under its file name. A texture that cannot be read, or is too
// large, is left out with a note; false with a reason only when a PNG cannot be written.
bool collectMaterials(const Model& model, const std::string& modelPath, const std::string& outputStem,
                      const TextureChoice& textures, const std::string& imageFolder, OutputMaterials& out,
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
