/*
 * Turns one model file into a FileReport: loads it under a timer, then renders the result as a
 * text block or as one JSON record. inspectFile drives this: loadForReport fills in the status,
 * sizes and timing, modelText or modelJson reads the loaded Model, and the skeleton functions read
 * the ModelDetail that the same load filled. Both renderings take their texture data from
 * lookUpTextures, so they agree on which file a material shows. The Model belongs to whoever
 * called loadForReport and has to stay alive until the rendering is done.
 */
#include "tools/info/info_report.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "loaders/loaders.h"
#include "loaders/textures.h"
#include "tools/common/model_files.h"
#include "tools/common/utf8.h"

namespace {

nlohmann::json vec(const Vec3& v) { return nlohmann::json::array({v.x, v.y, v.z}); }
nlohmann::json rgb(const uint8_t c[3]) { return nlohmann::json::array({c[0], c[1], c[2]}); }

// The attribute makes the compiler check the arguments from the third on against the format, the
// second. It sits on a separate declaration because GCC does not take it in this position on a
// definition.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, which can exceed the buffer, so
    // it is clamped to the 511 characters actually stored. A result of 700 appends 511; a negative
    // result, an encoding error, appends nothing.
    if (length > 0)
        out.append(text, std::min(size_t(length), sizeof text - 1));
}

// A default-constructed json is null, so an absent value reads as null in the record and not as
// "".
nlohmann::json stringOrNull(const std::string& text) { return text.empty() ? nlohmann::json() : nlohmann::json(text); }

} // namespace

// The result has one entry per material, in material order, so callers may index it with any
// material number. A material without a texture keeps an entry with both strings empty.
std::vector<TextureFound> lookUpTextures(const Model& model, const std::string& modelPath, const InfoOptions& options,
                                         std::vector<std::string>* notes)
{
    TextureSearch search;
    search.extraRoots = options.textureDirs;
    search.index = options.textureIndex;
    ModelTextures found;
    findModelTextures(model, modelPath, search, found);
    if (notes)
        notes->insert(notes->end(), found.problems.begin(), found.problems.end());
    // Runs parallel to found.paths, not to the materials, so a file shared by several materials is
    // loaded once. A load that fails leaves its format empty and its reason is dropped; the path
    // is still reported.
    std::vector<std::string> formats(found.paths.size());
    for (size_t i = 0; i < found.paths.size(); ++i) {
        Texture texture;
        std::string reason;
        if (loadTexture(found.paths[i], texture, reason))
            formats[i] = texture.formatName;
    }
    std::vector<TextureFound> out(model.materialCount);
    // materialTexture holds indices into found.paths, negative for no texture. With one path and
    // the indices 0, -1, 0, materials 0 and 2 get the same path and format and material 1 stays
    // empty. The second bound covers a lookup that returned fewer entries than there are
    // materials.
    for (uint32_t m = 0; m < model.materialCount && m < found.materialTexture.size(); ++m) {
        const int32_t index = found.materialTexture[m];
        if (index >= 0)
            out[m] = {found.paths[size_t(index)], formats[size_t(index)]};
    }
    return out;
}

namespace {

// nlohmann's compact form, but with strings written by appendJsonString: file and texture
// names that are not UTF-8 come out whole instead of replaced.
void appendJson(std::string& out, const nlohmann::json& value)
{
    if (value.is_string()) {
        appendJsonString(out, value.get_ref<const std::string&>());
    } else if (value.is_object()) {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            // Keys take the same route as string values, so both are escaped alike.
            appendJsonString(out, it.key());
            out += ':';
            appendJson(out, it.value());
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        for (size_t i = 0; i < value.size(); ++i) {
            if (i)
                out += ',';
            appendJson(out, value[i]);
        }
        out += ']';
    } else {
        // Only values without nested strings get here, such as numbers, booleans and null, so the
        // library's own form serves.
        out += value.dump();
    }
}

} // namespace

std::string dumpJson(const nlohmann::json& value)
{
    std::string out;
    appendJson(out, value);
    return out;
}

nlohmann::json modelJson(const Model& model, const std::string& modelPath, const InfoOptions& options,
                         std::vector<std::string>* notes)
{
    // Filled only when textures were asked for; otherwise it is empty and must not be indexed,
    // which is why its uses below sit behind the same option.
    const std::vector<TextureFound> textures =
        options.textures ? lookUpTextures(model, modelPath, options, notes) : std::vector<TextureFound>{};
    nlohmann::json out;
    out["formatTag"] = model.formatTag;
    out["meshCount"] = model.meshCount;
    out["materialCount"] = model.materialCount;
    out["vertexTotal"] = model.vertexTotal;
    out["indexTotal"] = model.indexTotal;
    out["triangleCount"] = model.indexTotal / 3;
    out["center"] = vec(model.center);
    nlohmann::json meshes = nlohmann::json::array();
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        const Mesh& mesh = model.meshes[m];
        nlohmann::json j;
        j["vertexCount"] = mesh.vertexCount;
        j["indexCount"] = mesh.indexCount;
        j["materialIndex"] = mesh.materialIndex;
        j["boxMin"] = vec(mesh.boxMin);
        j["boxMax"] = vec(mesh.boxMax);
        j["center"] = vec(mesh.center);
        j["radius"] = mesh.radius;
        // The geometry is by far the largest part of the record, so it is built only on request.
        if (options.full) {
            nlohmann::json vertices = nlohmann::json::array(), normals = nlohmann::json::array(),
                           indices = nlohmann::json::array();
            for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
                const MeshVertex& v = mesh.vertices[i];
                // One row of five numbers per vertex, position first and then texture coordinates.
                // The normals go in an array of their own with the same indexing.
                vertices.push_back({v.x, v.y, v.z, v.u, v.v});
                normals.push_back(vec(mesh.normals[i]));
            }
            for (uint32_t i = 0; i < mesh.indexCount; ++i)
                indices.push_back(mesh.indices[i]);
            // Moved, not copied, since these arrays can hold a whole mesh.
            j["vertices"] = std::move(vertices);
            j["normals"] = std::move(normals);
            j["indices"] = std::move(indices);
        }
        meshes.push_back(std::move(j));
    }
    out["meshes"] = std::move(meshes);
    nlohmann::json materials = nlohmann::json::array();
    for (uint32_t i = 0; i < model.materialCount; ++i) {
        const Material& material = model.materials[i];
        nlohmann::json j = {{"textureName", material.textureName},
                            {"shaderName", material.shaderName},
                            {"litColor", rgb(material.litColor)},
                            {"unlitColor", rgb(material.unlitColor)}};
        // The two keys exist only when a lookup was made. A null path means no file was found; a
        // path with a null format means a file was found but could not be loaded.
        if (options.textures) {
            j["texturePath"] = stringOrNull(textures[i].path);
            j["textureFormat"] = stringOrNull(textures[i].format);
        }
        materials.push_back(std::move(j));
    }
    out["materials"] = std::move(materials);
    return out;
}

std::string modelText(const Model& model, const std::string& modelPath, const InfoOptions& options,
                      std::vector<std::string>* notes)
{
    const std::vector<TextureFound> textures =
        options.textures ? lookUpTextures(model, modelPath, options, notes) : std::vector<TextureFound>{};
    std::string out;
    if (options.namePaths)
        appendf(out, "file %s\n", printable(modelPath).c_str());
    appendf(out, "format 0x%X (%s): %u meshes, %u materials, %u vertices, %u indices, %u triangles\n",
            model.formatTag, formatShortName(model.formatTag), model.meshCount, model.materialCount,
            model.vertexTotal, model.indexTotal, model.indexTotal / 3);
    appendf(out, "center %g %g %g\n", model.center.x, model.center.y, model.center.z);
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        const Mesh& mesh = model.meshes[m];
        appendf(out, "mesh %u: %u vertices, %u indices, material %d, box (%g %g %g)-(%g %g %g), radius %g\n", m,
                mesh.vertexCount, mesh.indexCount, mesh.materialIndex, mesh.boxMin.x, mesh.boxMin.y, mesh.boxMin.z,
                mesh.boxMax.x, mesh.boxMax.y, mesh.boxMax.z, mesh.radius);
        if (!options.full)
            continue;
        for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
            const MeshVertex& v = mesh.vertices[i];
            const Vec3& n = mesh.normals[i];
            appendf(out, "  v %u: %g %g %g  uv %g %g  n %g %g %g\n", i, v.x, v.y, v.z, v.u, v.v, n.x, n.y, n.z);
        }
        // Steps by whole triangles and leaves out an incomplete one at the end: 7 indices give
        // triangles at 0 and 3, and 6 + 2 is not below 7. Adding to i, where subtracting from
        // indexCount would wrap below zero, keeps a mesh with 0 or 1 indices out of the loop.
        for (uint32_t i = 0; i + 2 < mesh.indexCount; i += 3)
            appendf(out, "  tri %u: %u %u %u\n", i / 3, mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]);
    }
    // Counts materials that have a file, not distinct files: two materials sharing one image count
    // as 2. A file listed as unreadable counts too.
    uint32_t texturesFound = 0;
    for (uint32_t i = 0; i < model.materialCount; ++i) {
        const Material& material = model.materials[i];
        // A null name is printed as an empty one, because a std::string cannot be built from a
        // null pointer.
        appendf(out, "material %u: texture \"%s\", shader \"%s\", colour %u %u %u\n", i,
                printable(material.textureName ? material.textureName : "").c_str(),
                printable(material.shaderName ? material.shaderName : "").c_str(), material.litColor[0],
                material.litColor[1], material.litColor[2]);
        if (options.textures) {
            if (!textures[i].path.empty()) {
                ++texturesFound;
                appendf(out, "  texture file %s (%s)\n", printable(textures[i].path).c_str(),
                        textures[i].format.empty() ? "unreadable" : textures[i].format.c_str());
            }
        }
    }
    if (options.textures)
        appendf(out, "textures found: %u of %u\n", texturesFound, model.materialCount);
    return out;
}

nlohmann::json skeletonJson(const ModelDetail& detail)
{
    nlohmann::json bones = nlohmann::json::array(), motions = nlohmann::json::array();
    for (const Bone& bone : detail.bones) {
        bones.push_back({{"name", bone.name},
                         {"parent", bone.parent},
                         {"restPosition", vec(bone.restPosition)},
                         {"restRotation", {bone.restRotation[0], bone.restRotation[1], bone.restRotation[2], bone.restRotation[3]}},
                         {"length", bone.length}});
    }
    for (const Motion& motion : detail.motions) {
        // The keys of all tracks added up, so two tracks with 10 and 5 keys give 15, while
        // bonesKeyed gives 2.
        size_t keys = 0;
        for (const BoneTrack& track : motion.tracks)
            keys += track.keys.size();
        motions.push_back({{"name", motion.name},
                           {"frameStart", motion.frameStart},
                           {"frameEnd", motion.frameEnd},
                           {"fps", motion.fps},
                           {"bonesKeyed", motion.tracks.size()},
                           {"keys", keys}});
    }
    return {{"bones", std::move(bones)}, {"motions", std::move(motions)}, {"notes", detail.notes}};
}

std::string skeletonText(const ModelDetail& detail)
{
    std::string out;
    appendf(out, "bones %zu\n", detail.bones.size());
    for (size_t i = 0; i < detail.bones.size(); ++i) {
        const Bone& bone = detail.bones[i];
        // A negative parent marks a root and has no name to look up; any other value must be an
        // index into detail.bones.
        const std::string parent = bone.parent >= 0 ? printable(detail.bones[size_t(bone.parent)].name) : "";
        // The three strings after the parent number are the opening quote, the name and the
        // closing quote, all empty when there is no name. Parent 2 called hip prints as parent 2
        // "hip", a root as parent -1.
        appendf(out, "bone %zu \"%s\": parent %d%s%s%s, rest position %g %g %g\n", i, printable(bone.name).c_str(),
                bone.parent, parent.empty() ? "" : " \"", parent.c_str(), parent.empty() ? "" : "\"",
                bone.restPosition.x, bone.restPosition.y, bone.restPosition.z);
    }
    appendf(out, "motions %zu\n", detail.motions.size());
    for (size_t i = 0; i < detail.motions.size(); ++i) {
        const Motion& motion = detail.motions[i];
        appendf(out, "motion %zu \"%s\": frames %g to %g, %g fps, %zu bones keyed\n", i, printable(motion.name).c_str(),
                motion.frameStart, motion.frameEnd, motion.fps, motion.tracks.size());
    }
    for (const std::string& note : detail.notes)
        appendf(out, "note: %s\n", printable(note).c_str());
    return out;
}

Model* loadForReport(const BatchItem& item, const InfoOptions& options, FileReport& report, ModelDetail* detail)
{
    // Clears whatever a reused report held, so the early returns below leave no values from a
    // previous file.
    report = FileReport();
    report.format = formatShortName(0);
    FileHeader header;
    FileBuffer bytes;
    const auto start = std::chrono::steady_clock::now();   // reading the file is part of the load
    if (!item.error.empty()) {
        report.reason = item.error;
        return nullptr;
    }
    // Bytes that came with the item are used as they are; otherwise the local buffer holds the
    // file for the rest of the function.
    if (!item.bytes && !readModelFile(item.path, item.fromWalk, header, bytes, report.reason))
        return nullptr;
    // Only files met in a folder walk are passed over quietly. A file the user named goes on to
    // the loader, so that it fails with a reason.
    if (item.fromWalk && !isModelHeader(header.bytes, header.size)) {
        report.skipped = true;
        return nullptr;
    }
    // Standard input's model bytes are already read; a file's were read just now.
    const uint8_t* data = item.bytes ? item.bytes->data() : bytes.bytes;
    const size_t size = item.bytes ? item.bytes->size() : bytes.size;
    // Size and header format are set before the load, so a file that fails to load still reports
    // both.
    report.bytes = size;
    report.format = formatShortName(headerFormatTag(data, size));
    // Never drawn: no wireframe edges.
    LoadOptions load;
    load.skipWireframeEdges = true;
    load.detail = detail;
    Model* model = loadModelFromMemory(data, size, item.path.c_str(), report.reason, load);
    // Taken before the result is checked, so a failed load is timed as well, and before the
    // colours are seeded, so that work is left out.
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!model)
        return nullptr;
    seedMaterialColours(*model, options.seed);
    report.ok = true;
    // Replaces the format guessed from the header with the one the loader settled on.
    report.format = formatShortName(model->formatTag);
    report.meshes = model->meshCount;
    report.triangles = model->indexTotal / 3;
    return model;
}

FileReport inspectFile(const BatchItem& item, const InfoOptions& options)
{
    FileReport report;
    ModelDetail detail;
    // The skeleton data is requested only when it will be printed; a null detail tells the loader
    // that nobody wants it.
    Model* model = loadForReport(item, options, report, options.skeleton ? &detail : nullptr);
    if (report.skipped)
        return report;
    if (model) {
        // For a summary neither branch runs: the counts in the report are enough, and no texture
        // lookup is made.
        if (options.output == InfoOutput::text) {
            report.out = modelText(*model, item.path, options, &report.notes);
            if (options.skeleton)
                report.out += skeletonText(detail);
        } else if (options.output != InfoOutput::summary) {
            nlohmann::json j;
            j["path"] = item.path;
            j["format"] = report.format;
            j["ok"] = true;
            // Merges the model's keys into the same object beside path, format and ok, so the
            // record stays flat.
            j.update(modelJson(*model, item.path, options, &report.notes));
            if (options.skeleton)
                j["skeleton"] = skeletonJson(detail);
            report.out = dumpJson(j);
        }
        // Has to come after the rendering, which reads the Model; report.out holds its own text by
        // then.
        destroyModel(model);
        return report;
    }
    // A failed file still gives a JSON record, with ok false and the reason, so a consumer can
    // match results to inputs. In the other modes out stays empty and the failure is carried by
    // report.reason alone.
    if (options.output == InfoOutput::json || options.output == InfoOutput::jsonl)
        report.out = dumpJson({{"path", item.path}, {"format", report.format}, {"ok", false}, {"reason", report.reason}});
    return report;
}
