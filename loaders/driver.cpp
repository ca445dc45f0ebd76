// Format detection from the first two little-endian words, then one reader, then the common
// finishing pass. The file is read into memory once; readers only ever see it through a
// bounded ByteReader.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "loaders/loaders.h"

namespace {

// The reader a header selects. `none` with an empty reason is the valid empty Model that
// header words (1, anything unlisted) give.
enum class Reader { none, threeDs, ogf, fourA, orion, object, dds, ds2md, unknown };

Reader pickReader(uint32_t w0, uint32_t w1, uint32_t& tag)
{
    tag = formatNone;
    if ((w0 & 0xFFFF) == 0x4D4D) { tag = format3ds; return Reader::threeDs; }
    if (w0 == 1) {
        if (w1 == 44) { tag = formatOgf44; return Reader::ogf; }
        if (w1 == 4) { tag = formatOgf4; return Reader::ogf; }
        if (w1 == 64) { tag = format4a; return Reader::fourA; }
        return Reader::none;
    }
    if (w0 == 9) { tag = format4a; return Reader::fourA; }
    if (w0 == 0x101 || w0 == 0x102) { tag = w0; return Reader::orion; }
    if (w0 == 0x7777) { tag = formatObject; return Reader::object; }
    if (w0 == formatDds) { tag = formatDds; return Reader::dds; }
    if (w0 == formatDs2md) { tag = formatDs2md; return Reader::ds2md; }
    return Reader::unknown;
}

bool runReader(Reader reader, ByteReader& file, uint32_t w1, const char* path,
               const FileSource& files, Model& model, std::string& reason)
{
    switch (reader) {
    case Reader::none: return true;
    case Reader::threeDs: return read3ds(file, model, reason);
    case Reader::ogf: return readOgfModel(file, w1, model, reason);
    case Reader::fourA: return read4aModel(file, path, files, model, reason);
    case Reader::orion: return readOrionMesh(file, model, reason);
    case Reader::object: return readObjectModel(file, model, reason);
    case Reader::dds: return readDdsQuad(file, path, model, reason);
    case Reader::ds2md: return readDs2mdModel(file, model, reason);
    case Reader::unknown: break;
    }
    return false;
}

// Reasons may quote names taken from the file and end up on the console as one line.
void makePrintable(std::string& reason) { reason = printable(reason); }

bool needsBoxAndNormalPass(uint32_t tag) { return tag == formatObject || tag == format4a; }

// Formats whose files carry no boxes: box mode would otherwise draw a point at the origin.
bool needsBoxOnly(uint32_t tag)
{
    return tag == format3ds || tag == formatOrion101 || tag == formatOrion102 || tag == formatDds;
}

} // namespace

std::string printable(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

const char* formatShortName(uint32_t formatTag)
{
    switch (formatTag) {
    case formatOgf44: return "ogf44";
    case formatOgf4: return "ogf4";
    case formatObject: return "object";
    case format4a: return "4a";
    case formatOrion101:
    case formatOrion102: return "orion";
    case formatDs2md: return "ds2md";
    case formatDds: return "dds";
    case format3ds: return "3ds";
    default: return "none";
    }
}

bool failLoadV(std::string& reason, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    reason = text;
    return false;
}

bool failLoad(std::string& reason, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    failLoadV(reason, format, args);
    va_end(args);
    return false;
}

bool finishModel(Model& model, std::string& reason, bool wireframeEdges)
{
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        Mesh& mesh = model.meshes[m];
        if (needsBoxAndNormalPass(model.formatTag)) {
            computeMeshBox(mesh);
            for (uint32_t k = 0; k + 2 < mesh.indexCount; k += 3) {
                const uint16_t s0 = mesh.indices[k], s1 = mesh.indices[k + 1], s2 = mesh.indices[k + 2];
                const MeshVertex& p0 = mesh.vertices[s0];
                const MeshVertex& p1 = mesh.vertices[s1];
                const MeshVertex& p2 = mesh.vertices[s2];
                Vec3 n;
                faceNormal(Vec3{p2.x, p2.y, p2.z}, Vec3{p1.x, p1.y, p1.z}, Vec3{p0.x, p0.y, p0.z}, n);
                mesh.normals[s2] = n;
                mesh.normals[s1] = n;
                mesh.normals[s0] = n;
            }
        } else if (needsBoxOnly(model.formatTag)) {
            computeMeshBox(mesh);
        }
        if (wireframeEdges && !buildEdgeIndices(mesh)) {
            reason = "out of memory building wireframe edges";
            return false;
        }
    }

    uint64_t vertexTotal = 0, indexTotal = 0;
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        vertexTotal += model.meshes[m].vertexCount;
        indexTotal += model.meshes[m].indexCount;
    }
    if (vertexTotal > UINT32_MAX || indexTotal > UINT32_MAX) {
        reason = "model has more than 4294967295 vertices or indices";
        return false;
    }
    model.vertexTotal = uint32_t(vertexTotal);
    model.indexTotal = uint32_t(indexTotal);

    for (uint32_t j = 0; j < model.materialCount; ++j) {
        Material& material = model.materials[j];
        material.sharedId = 0;
        for (int c = 0; c < 3; ++c)
            material.litColor[c] = uint8_t(192 - (std::rand() & 63));
        for (int c = 0; c < 3; ++c)
            material.unlitColor[c] = material.litColor[c];
    }
    return true;
}

bool validateModel(const Model& model, std::string& reason)
{
    char text[160];
    if ((model.meshCount && !model.meshes) || (model.materialCount && !model.materials)) {
        reason = "model arrays are missing";
        return false;
    }
    for (uint32_t j = 0; j < model.materialCount; ++j) {
        if (!model.materials[j].textureName || !model.materials[j].shaderName) {
            std::snprintf(text, sizeof text, "material %u has no name", j);
            reason = text;
            return false;
        }
    }
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        const Mesh& mesh = model.meshes[m];
        const char* fault = nullptr;
        if (mesh.vertexCount > 65536)
            fault = "has more than 65536 vertices";
        else if (mesh.vertexCount && (!mesh.vertices || !mesh.normals))
            fault = "has no vertex arrays";
        else if (mesh.indexCount % 3 != 0)
            fault = "ends inside a triangle";
        else if (mesh.indexCount && !mesh.indices)
            fault = "has no index array";
        else if (mesh.materialIndex < 0 || uint32_t(mesh.materialIndex) >= model.materialCount)
            fault = "names a material that does not exist";
        if (!fault) {
            for (uint32_t k = 0; k < mesh.indexCount; ++k) {
                if (mesh.indices[k] >= mesh.vertexCount) {
                    std::snprintf(text, sizeof text, "mesh %u: index %u is %u, not below its %u vertices", m, k,
                                  unsigned(mesh.indices[k]), mesh.vertexCount);
                    reason = text;
                    return false;
                }
            }
            continue;
        }
        std::snprintf(text, sizeof text, "mesh %u %s", m, fault);
        reason = text;
        return false;
    }
    return true;
}

namespace {

// `readBytes`, when given, holds `data` and is released once the reader is done with it, so
// the file and the tail's wireframe edges are never in memory together.
Model* loadFromBytes(const uint8_t* data, size_t size, const char* path, const FileSource& files,
                     std::string& reason, FileBuffer* readBytes, bool wireframeEdges)
{
    reason.clear();
    char text[160];
    if (size < 8) {
        std::snprintf(text, sizeof text, "file is %zu bytes, shorter than the 8-byte header", size);
        reason = text;
        return nullptr;
    }
    ByteReader file = makeReader(data, size);
    uint32_t w0 = 0, w1 = 0;
    readU32(file, w0);
    readU32(file, w1);
    uint32_t tag = formatNone;
    const Reader reader = pickReader(w0, w1, tag);
    if (reader == Reader::unknown) {
        std::snprintf(text, sizeof text, "unrecognised header words 0x%08X 0x%08X", w0, w1);
        reason = text;
        return nullptr;
    }
    Model* model = createModel();
    if (!model) {
        reason = "out of memory";
        return nullptr;
    }
    model->formatTag = tag;
    const bool read = runReader(reader, file, w1, path ? path : "", files, *model, reason) &&
                      validateModel(*model, reason);
    if (readBytes)
        readBytes->release();
    if (!read || !finishModel(*model, reason, wireframeEdges)) {
        if (reason.empty())
            reason = "the file could not be read";
        makePrintable(reason);
        destroyModel(model);
        return nullptr;
    }
    // Reader scratch names are not valid past loading.
    for (uint32_t m = 0; m < model->meshCount; ++m) {
        delete[] model->meshes[m].surfaceName;
        model->meshes[m].surfaceName = nullptr;
    }
    return model;
}

} // namespace

Model* loadModelFromMemory(const uint8_t* data, size_t size, const char* path, const FileSource& files,
                           std::string& reason)
{
    return loadFromBytes(data, size, path, files, reason, nullptr, true);
}

Model* loadModel(const char* path, const FileSource& files, std::string& reason)
{
    std::vector<uint8_t> bytes;
    if (!path || !*path) {
        reason = "no file name given";
        return nullptr;
    }
    if (!files.readFile || !files.readFile(path, bytes, reason))
        return nullptr;
    return loadModelFromMemory(bytes.data(), bytes.size(), path, files, reason);
}

Model* loadModel(const char* path, std::string& reason, bool wireframeEdges)
{
    if (!path || !*path) {
        reason = "no file name given";
        return nullptr;
    }
    // The model file in memory that is not cleared first; companions still come through
    // diskFiles().
    FileBuffer file;
    if (!readFileBuffer(path, file, reason))
        return nullptr;
    return loadFromBytes(file.bytes, file.size, path, diskFiles(), reason, &file, wireframeEdges);
}
