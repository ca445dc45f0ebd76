// What goes out for a Model's materials: one material per Model material, named from its
// texture and shader names, and the texture each names, decoded and re-encoded as PNG.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "loaders/textures.h"
#include "model/export_mesh.h"
#include "model/model.h"

struct OutputImage {
    std::string fileName;        // written beside the output (or embedded), no folder part
    std::string sourcePath;      // the texture file it was decoded from
    std::vector<uint8_t> png;
};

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

// The image in texture slot `slot` (TextureSlot) of output material `material`, or -1.
int slotImage(const OutputMaterials& materials, size_t material, uint32_t slot);

// The name export material `index` goes out with: the output material's for a Model material,
// else the file's own name (as UTF-8), else "material N".
std::string outputMaterialName(const ExportMaterial& material, size_t index, const OutputMaterials& materials);

// `outputStem` is the output's file name without its extension; texture files are named
// after it so several outputs can share a folder.
void collectMaterials(const Model& model, const std::string& modelPath, const std::string& outputStem,
                      const TextureChoice& textures, OutputMaterials& out);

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

// RGBA8 pixels, rows top to bottom, as a PNG file in memory.
bool encodePng(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, std::vector<uint8_t>& png,
               std::string& reason);
