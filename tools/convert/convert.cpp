/*
 * Turns one input, a model or a DDS texture, into the requested format. The output is first
 * written into a staging folder and put in place only when every file of it succeeded, so a
 * failure midway leaves no half-made set. Along the way the paths of files read are collected, and
 * the commit gets that list so as not to overwrite them. Each step returns false with a reason,
 * which ends in the outcome.
 */
#include "tools/convert/convert.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "loaders/loaders.h"
#include "model/detail.h"
#include "model/export_mesh.h"
#include "tools/common/model_files.h"
#include "tools/convert/staging.h"
#include "tools/convert/writers.h"

namespace fs = std::filesystem;

namespace {

struct FormatEntry {
    const char* name;
    OutputFormat format;
    const char* extension;
};

// Names are matched against every row, so "dae" and "collada" both work; a search by format stops
// at the first row that has it.
const FormatEntry outputFormatTable[] = {
    {"glb", OutputFormat::glb, ".glb"},   {"gltf", OutputFormat::gltf, ".gltf"}, {"obj", OutputFormat::obj, ".obj"},
    {"ply", OutputFormat::ply, ".ply"},   {"stl", OutputFormat::stl, ".stl"},    {"dae", OutputFormat::dae, ".dae"},
    {"collada", OutputFormat::dae, ".dae"}, {"fbx", OutputFormat::fbx, ".fbx"}, {"png", OutputFormat::png, ".png"},
};

// What the formats hold: PLY and STL have no materials, so no textures go with them.
bool carriesTextures(OutputFormat format) { return format != OutputFormat::ply && format != OutputFormat::stl; }

SceneWriter writerFor(OutputFormat format)
{
    switch (format) {
    case OutputFormat::glb: return writeGlb;
    case OutputFormat::gltf: return writeGltfText;
    case OutputFormat::obj: return writeObj;
    case OutputFormat::ply: return writePly;
    case OutputFormat::stl: return writeStl;
    case OutputFormat::dae: return writeDae;
    case OutputFormat::fbx: return writeFbx;
    // PNG has no scene writer: convertFile sends it to convertTexture, so this null is not reached
    // from there.
    default: return nullptr;
    }
}

// The writers' files go into the staging folder, to be committed together.
OutputOpener stagedOpener(const Staging& staging)
{
    // Holds a reference to the staging, which must outlive the opener and every use of it.
    return [&staging](const std::string& fileName, std::string& reason) {
        return openFileSink(stagedPath(staging, fileName), reason);
    };
}

// Every file a load reads, so none of them is ever written over.
FileSource recordingDiskFiles(std::vector<std::string>& read)
{
    FileSource source;
    source.readFile = [&read](const std::string& path, std::vector<uint8_t>& out, std::string& reason) {
        // Noted before the read, so a file that could not be read is on the list too.
        read.push_back(path);
        return readWholeFile(path, out, reason);
    };
    return source;
}

bool convertTexture(const std::string& input, const Staging& staging, const std::string& name, std::string& reason)
{
    FileHeader header;
    if (!readFileHeader(input, header, reason))
        return false;
    // The size is tested first, so the comparison never looks at header bytes that a shorter file
    // did not fill.
    if (header.size < 4 || std::memcmp(header.bytes, "DDS ", 4) != 0)
        return failLoad(reason, "not a DDS texture; only DDS files convert to PNG");
    Texture texture;
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    if (!loadTexture(input, texture, reason) || !decodeTopLevel(texture, rgba, width, height, reason))
        return false;
    // Lets go of the encoded texture before the PNG is made, since only the decoded pixels are
    // needed from here on.
    texture = Texture{};
    uint64_t bytes = 0;
    return writePng(stagedPath(staging, name), rgba, width, height, bytes, reason);
}

// Loads the model, checks it, builds the export scene, collects the materials and then writes.
// `bytes` is null when the model is to be read from disk; otherwise the model comes from memory
// and `input` serves as its name. Other files the load needs are read from disk either way.
bool convertModel(const std::string& input, const std::vector<uint8_t>* bytes, const std::string& output,
                  OutputFormat format, const ConvertSettings& settings, const Staging& staging,
                  std::vector<std::string>& read, ConvertOutcome& outcome)
{
    std::string& reason = outcome.reason;
    const FileSource files = recordingDiskFiles(read);
    LoadOptions load = filesFrom(files);
    load.skipWireframeEdges = true;   // nothing here draws them
    ModelDetail detail;
    load.detail = &detail;
    Model* model = bytes ? loadModelFromMemory(bytes->data(), bytes->size(), input.c_str(), reason, load)
                         : loadModel(input.c_str(), reason, load);
    if (!model)
        return false;
    // Frees the model on every return below. It stays alive to the end, past the building of the
    // scene from it.
    std::unique_ptr<Model, void (*)(Model*)> owner(model, destroyModel);
    bool anyTriangles = false;
    for (uint32_t m = 0; m < model->meshCount; ++m)
        anyTriangles |= model->meshes[m].indexCount != 0;
    if (!anyTriangles)
        return failLoad(reason, "the model has no triangles");
    // One NaN or infinite coordinate refuses the whole model, before any output is written.
    for (uint32_t m = 0; m < model->meshCount; ++m)
        for (uint32_t i = 0; i < model->meshes[m].vertexCount; ++i) {
            const MeshVertex& v = model->meshes[m].vertices[i];
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                return failLoad(reason, "mesh %u has a vertex position that is not a finite number", m);
        }
    ExportScene scene;
    if (!buildExportScene(*model, &detail, scene, reason))
        return false;

    const fs::path outputPath(output);
    TextureChoice textures = settings.textures;
    // Can only turn textures off: a format without materials overrides the user's wish, never the
    // other way round.
    textures.wanted = textures.wanted && carriesTextures(format);
    OutputMaterials materials;
    // Decoded textures wait as PNG files in the staging folder's spool, one at a time in
    // memory, until the writers copy them into the output or beside it.
    const bool collected = collectMaterials(scene, input, outputPath.stem().string(), textures, spoolFolder(staging),
                                            materials, reason);
    // Copied before the result is tested, so the notes reach the user even when collecting failed.
    outcome.notes = materials.notes;
    if (!collected)
        return false;
    // Texture files were read as well, so they join the list of files that the commit must not
    // replace.
    for (const OutputImage& image : materials.images)
        read.push_back(image.sourcePath);

    const OutputOpener open = stagedOpener(staging);
    if (!writerFor(format)(scene, materials, outputPath.filename().string(), open, reason))
        return false;
    // A GLB carries its images inside itself; for the other formats each image becomes a file of
    // its own in the staging folder.
    if (format != OutputFormat::glb)
        for (const OutputImage& image : materials.images) {
            std::unique_ptr<OutputSink> sink = open(image.fileName, reason);
            // The order matters: finish comes last and only after a full copy, and its failure
            // fails the conversion.
            if (!sink || !copyImage(image, *sink, reason) || !sink->finish(reason))
                return false;
        }
    return true;
}

} // namespace

// Accepts a name or an extension in any case: ".GLB" loses its dot, becomes "glb" and matches.
// `format` is left alone when nothing does.
bool outputFormatFromName(const std::string& name, OutputFormat& format)
{
    std::string lower = name;
    if (!lower.empty() && lower[0] == '.')
        lower.erase(0, 1);
    // tolower is undefined for negative values, which a plain char above 0x7F may have, hence the
    // cast.
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const FormatEntry& entry : outputFormatTable)
        if (lower == entry.name) {
            format = entry.format;
            return true;
        }
    return false;
}

bool outputFormatFromPath(const std::string& path, OutputFormat& format)
{
    const std::string extension = fs::path(path).extension().string();
    return !extension.empty() && outputFormatFromName(extension, format);
}

const char* outputExtension(OutputFormat format)
{
    for (const FormatEntry& entry : outputFormatTable)
        if (entry.format == format)
            return entry.extension;
    return "";
}

const char* outputFormatNames() { return "glb, gltf, obj, ply, stl, dae, fbx, png (DDS input only)"; }

std::vector<std::string> outputFormatWords() { return {"glb", "gltf", "obj", "ply", "stl", "dae", "fbx", "png"}; }

// Tests that need no output come first, so a refused request leaves nothing on disk. With `bytes`
// given there is no input file, and the tests on it are skipped.
ConvertOutcome convertFile(const std::string& input, const std::string& output, OutputFormat format,
                           const ConvertSettings& settings, const std::vector<uint8_t>* bytes)
{
    ConvertOutcome outcome;
    FileIdentity identity;
    // convertTexture reads by path and cannot take bytes from memory.
    if (bytes && format == OutputFormat::png) {
        outcome.reason = "a texture on standard input does not convert to PNG; name its file";
        return outcome;
    }
    if (!bytes && !fileIdentity(input, identity)) {
        outcome.reason = std::strerror(errno);
        return outcome;
    }
    if (!bytes && sameFile(input, output)) {
        outcome.reason = "output " + printable(output) + " is the input itself; not writing over it";
        return outcome;
    }
    Staging staging;
    if (!beginStaging(output, staging, outcome.reason))
        return outcome;
    const Staging named = staging;   // its names, for the reason, after the folder is gone
    std::vector<std::string> read;
    // The input heads the list of files that must survive the commit.
    if (!bytes)
        read.push_back(input);
    const bool written = format == OutputFormat::png
                             ? convertTexture(input, staging, fs::path(output).filename().string(), outcome.reason)
                             : convertModel(input, bytes, output, format, settings, staging, read, outcome);
    // Only the commit sets ok; a conversion that wrote everything but could not be put in place
    // still counts as failed.
    if (written)
        outcome.ok = commitStaging(staging, fs::path(output).filename().string(), read, settings.protectedFiles,
                                   outcome.reason);
    outcome.reason = stagingReason(named, outcome.reason);
    // Runs after a commit as well as after a failure, so both ways out share one clean-up.
    abandonStaging(staging);
    return outcome;
}
