// What trelvik-info says about one file: the load, timed, and its text or JSON record.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "loaders/textures.h"
#include "model/detail.h"
#include "model/model.h"
#include "tools/common/batch.h"

enum class InfoOutput { text, json, jsonl, summary };

struct InfoOptions {
    InfoOutput output = InfoOutput::text;
    bool full = false;
    uint32_t seed = 1;
    bool textures = false;
    std::vector<std::string> textureDirs;
    bool namePaths = false;   // several inputs: each text block starts with its path
    bool skeleton = false;    // bones and motions too (the detail record's)
    // The folder index the texture lookups share: one per run of a tool, one per survey in a
    // long-lived process, so files added between runs are seen. None: each lookup lists afresh.
    std::shared_ptr<TextureFolderIndex> textureIndex;
};

struct FileReport {
    bool skipped = false;     // found in a folder walk and not a model file
    bool ok = false;
    std::string format;       // the short name; "none" when the header names no reader
    std::string reason;       // why it failed
    uint64_t bytes = 0;
    double seconds = 0;       // the load alone
    uint32_t meshes = 0;
    uint32_t triangles = 0;
    std::string out;          // the text block, or the JSON record on one line
    std::vector<std::string> notes;   // one line each: a texture found but refused
};

// The file a material of `model` shows (the lookup of --textures) and what it holds.
struct TextureFound {
    std::string path;     // "" when none was found
    std::string format;   // "" when it could not be read
};
// Every material's, one lookup for the model over options.textureIndex, each file read once
// however many materials share it. A file found but refused (a link leading outside every
// root) adds a line to `notes`.
std::vector<TextureFound> lookUpTextures(const Model& model, const std::string& modelPath, const InfoOptions& options,
                                         std::vector<std::string>* notes = nullptr);

// Reads and loads one file as every report does (the same reading, the same reasons, the
// colours seeded with options.seed), filling `detail` when given. nullptr with report.reason,
// or with report.skipped for a file found in a walk that is not a model. The caller destroys
// the Model.
Model* loadForReport(const BatchItem& item, const InfoOptions& options, FileReport& report,
                     ModelDetail* detail = nullptr);
FileReport inspectFile(const BatchItem& item, const InfoOptions& options);

// The record of a loaded model: the keys of --json (with --full the geometry too).
// With --textures, a texture found but refused adds a line to `notes`.
nlohmann::json modelJson(const Model& model, const std::string& modelPath, const InfoOptions& options,
                         std::vector<std::string>* notes = nullptr);
std::string modelText(const Model& model, const std::string& modelPath, const InfoOptions& options,
                      std::vector<std::string>* notes = nullptr);

// The skeleton part of a record (--skeleton): bones with parents and rest positions, motions
// with frames, rate and bones keyed, and what the readers could not carry over.
nlohmann::json skeletonJson(const ModelDetail& detail);
std::string skeletonText(const ModelDetail& detail);

// Compact JSON text. Strings that are not UTF-8 (file and texture names often are not) keep
// every byte: one that is not part of well-formed UTF-8 is written as "\udcXX", the lone
// surrogate Python's "surrogateescape" reads it as.
std::string dumpJson(const nlohmann::json& value);
