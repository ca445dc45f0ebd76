// Converting one model file (or one DDS texture to PNG): the work behind trelvik-convert,
// kept apart from its command line so tests run it in-process.
#pragma once
#include <string>
#include <vector>

#include "tools/convert/materials.h"
#include "tools/convert/staging.h"

enum class OutputFormat { glb, gltf, obj, ply, stl, dae, fbx, png };

// "glb", ".GLB", "gltf", "obj", "ply", "stl", "dae" (or "collada"), "fbx", "png".
bool outputFormatFromName(const std::string& name, OutputFormat& format);
// The format a path's extension names; false when it names none.
bool outputFormatFromPath(const std::string& path, OutputFormat& format);
const char* outputExtension(OutputFormat format);   // ".glb", ...
// The names --to takes, for the help text; the same as words.
const char* outputFormatNames();
std::vector<std::string> outputFormatWords();

// What one conversion may need besides its model: the largest texture it decodes as RGBA8
// (256 MiB), the decoder's own copy of it for a PNG or JPEG source, and the texture file read
// whole. Images are taken one at a time, so this holds however many textures a model names.
constexpr uint64_t convertJobTextureBytes = uint64_t(768) << 20;

struct ConvertSettings {
    TextureChoice textures;
    std::set<FileIdentity> protectedFiles;   // never written over, besides what is read (a batch's inputs)
};

struct ConvertOutcome {
    bool ok = false;
    std::string reason;               // one line, when not ok
    std::vector<std::string> notes;   // one line each: what was left out
};

// Loads `input` as the viewer does and writes `output` in `format` (with companions beside
// it), all or nothing: on failure no output file is left and `reason` says why. `bytes`, when
// given, are the model's (read from standard input) and `input` only what it is called.
ConvertOutcome convertFile(const std::string& input, const std::string& output, OutputFormat format,
                           const ConvertSettings& settings, const std::vector<uint8_t>* bytes = nullptr);
