// What the batch tools need besides the load driver: the first bytes of a file read without
// blocking, the format those bytes name, and material colours that do not depend on which
// thread loaded which file first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "loaders/loaders.h"
#include "loaders/textures.h"
#include "model/model.h"

struct FileHeader {
    uint8_t bytes[8] = {};
    size_t size = 0;           // how many of the 8 bytes the file has
    uint64_t fileBytes = 0;    // the file's size
};

// Opens `path` (a FIFO or device neither blocks nor is read), checks through the descriptor
// that it is a regular file and reads its first 8 bytes. False with a one-line reason.
bool readFileHeader(const std::string& path, FileHeader& header, std::string& reason);

// readFileHeader, then, unless `modelsOnly` and the first bytes name no model (true with
// `bytes` empty), the whole file through the loaders' readFileBuffer on the same descriptor:
// files over maxModelFileBytes and files cut or grown while read are refused. `header` then
// describes the bytes read.
bool readModelFile(const std::string& path, bool modelsOnly, FileHeader& header, FileBuffer& bytes,
                   std::string& reason);

// The run's one texture folder index, shared by every model, material and thread of a tool.
std::shared_ptr<TextureFolderIndex> runTextureIndex();

// The FormatTag the driver gives a file starting with these bytes (0 when none), so a file
// that fails to load is still counted under its format.
uint32_t headerFormatTag(const uint8_t* data, size_t size);

// Gives every material the colour the driver would have drawn for it had the generator just
// been seeded with `seed` (three draws a material, as the driver makes them), from a private
// generator, so loads on several threads still give the colours of a lone load.
void seedMaterialColours(Model& model, uint32_t seed);

// The model files of one folder (not the folders inside it), in the order and with the
// first-bytes filter of a folder walk: paths as `folder` / name. False with a one-line reason
// when the folder cannot be read.
bool listFolderModels(const std::string& folder, std::vector<std::string>& paths, std::string& reason);
