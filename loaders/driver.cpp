// Format detection from the file's first bytes (the format table), then one reader, then the
// shared checks and the common finishing pass. The file is read into memory once; readers
// only ever see it through a bounded ByteReader.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "loaders/loaders.h"
#include "model/detail.h"

// Turns the bytes of a model file into a finished Model, or into a null pointer and a one-line
// reason. The public load functions differ in who holds the bytes; past their own checks they meet
// in loadFromBytes, which picks a format, runs its reader, then validateModel, then finishModel.
// That order matters: finishing follows mesh indices into the vertex arrays without bounds tests,
// relying on validation having passed. Failures here go through failLoad, whose constant false
// lets a caller report and return in one statement. Control bytes in a message become '?', while
// bytes from 0x80 up pass unchanged.
std::string printable(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

// The size test must come first, so that the format lookup is not handed fewer than eight bytes.
bool isModelHeader(const uint8_t* data, size_t size)
{
    return size >= 8 && formatForHeader(data, size) != nullptr;
}

bool failLoad(std::string& reason, const char* format, ...)
{
    va_list args, again;
    va_start(args, format);
    // Measuring the text uses up the first argument list, so the second pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A formatting error gives a negative length and so an empty reason, which loadFromBytes later
    // replaces with a general one.
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    // Assigned only after formatting is done, so an argument may point into the old reason.
    reason = printable(text);
    return false;
}

constexpr size_t maxDetailNotes = 64;

// Notes 1 to 64 are stored, the 65th call stores the closing line instead, and later calls change
// nothing because the size is then 65.
void addNote(ModelDetail& detail, const std::string& note)
{
    if (detail.notes.size() < maxDetailNotes)
        detail.notes.push_back(printable(note));
    else if (detail.notes.size() == maxDetailNotes)
        detail.notes.push_back("further notes left out");
}

namespace {

// Ten exact comparisons with zero: a single non-zero value marks the box as stored by the file,
// and finishModel then leaves it alone.
bool boxIsUnset(const Mesh& mesh)
{
    const Vec3 zero{0, 0, 0};
    auto isZero = [&](const Vec3& v) { return v.x == zero.x && v.y == zero.y && v.z == zero.z; };
    return isZero(mesh.boxMin) && isZero(mesh.boxMax) && isZero(mesh.center) && mesh.radius == 0;
}

// Each triangle's normal on its three corners, in index order: the last triangle through a
// vertex gives its normal.
void fillFaceNormals(Mesh& mesh)
{
    // With indices 0 1 2, 2 1 3, vertices 1 and 2 end with the second triangle's normal and vertex
    // 0 keeps the first's. A vertex in no triangle keeps what the reader gave it.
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
}

} // namespace

bool finishModel(Model& model, std::string& reason, bool wireframeEdges)
{
    // A tag with no table entry is not an error: nothing is filled in, but edges, totals and
    // colours are still made.
    const FormatInfo* format = formatForTag(model.formatTag);
    const uint32_t fills = format ? format->fills : fillNothing;
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        Mesh& mesh = model.meshes[m];
        if ((fills & fillBoxes) && boxIsUnset(mesh))
            computeMeshBox(mesh);
        // Unlike the box, normals are replaced without looking at what is already there.
        if (fills & fillNormals)
            fillFaceNormals(mesh);
        if (wireframeEdges && !buildEdgeIndices(mesh))
            return failLoad(reason, "out of memory building wireframe edges");
    }

    // Summed in 64 bits so the limit test sees the true total: 65536 meshes of 65536 vertices make
    // 4294967296, which 32 bits would wrap to 0.
    uint64_t vertexTotal = 0, indexTotal = 0;
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        vertexTotal += model.meshes[m].vertexCount;
        indexTotal += model.meshes[m].indexCount;
    }
    if (vertexTotal > UINT32_MAX || indexTotal > UINT32_MAX)
        return failLoad(reason, "model has more than 4294967295 vertices or indices");
    model.vertexTotal = uint32_t(vertexTotal);
    model.indexTotal = uint32_t(indexTotal);

    for (uint32_t j = 0; j < model.materialCount; ++j) {
        Material& material = model.materials[j];
        material.sharedId = 0;
        // The mask gives 0 to 63, so each channel lands between 129 and 192.
        for (int c = 0; c < 3; ++c)
            material.litColor[c] = uint8_t(192 - (std::rand() & 63));
        for (int c = 0; c < 3; ++c)
            material.unlitColor[c] = material.litColor[c];
    }
    return true;
}

// Changes nothing and stops at the first problem. A mesh with no vertices and no indices may have
// null arrays, but it must still name an existing material.
bool validateModel(const Model& model, std::string& reason)
{
    if ((model.meshCount && !model.meshes) || (model.materialCount && !model.materials))
        return failLoad(reason, "model arrays are missing");
    for (uint32_t j = 0; j < model.materialCount; ++j)
        if (!model.materials[j].textureName || !model.materials[j].shaderName)
            return failLoad(reason, "material %u has no name", j);
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        const Mesh& mesh = model.meshes[m];
        if (mesh.vertexCount > meshVertexLimit)
            return failLoad(reason, "mesh %u has %u vertices, more than 16-bit indices address (%u)", m,
                            mesh.vertexCount, meshVertexLimit);
        if (mesh.vertexCount && (!mesh.vertices || !mesh.normals))
            return failLoad(reason, "mesh %u has no vertex arrays", m);
        if (mesh.indexCount % 3 != 0)
            return failLoad(reason, "mesh %u ends inside a triangle: %u indices are not whole triangles", m,
                            mesh.indexCount);
        if (mesh.indexCount && !mesh.indices)
            return failLoad(reason, "mesh %u has no index array", m);
        if (mesh.materialIndex < 0 || uint32_t(mesh.materialIndex) >= model.materialCount)
            return failLoad(reason, "mesh %u names a material that does not exist", m);
        // This is what lets later passes index vertices directly. It also rejects a mesh that has
        // indices but no vertices, since no index is below 0.
        for (uint32_t k = 0; k < mesh.indexCount; ++k)
            if (mesh.indices[k] >= mesh.vertexCount)
                return failLoad(reason, "mesh %u: index %u is %u, not below its %u vertices", m, k,
                                unsigned(mesh.indices[k]), mesh.vertexCount);
    }
    return true;
}

namespace {

// `readBytes`, when given, holds `data` and is released once the reader is done with it, so
// the file and the tail's wireframe edges are never in memory together.
Model* loadFromBytes(const uint8_t* data, size_t size, const char* path, std::string& reason,
                     const LoadOptions& options, FileBuffer* readBytes)
{
    // Cleared so that the empty test after a failed read cannot mistake an earlier load's text for
    // this one's.
    reason.clear();
    if (size < 8) {
        failLoad(reason, "file is %zu bytes, shorter than the 8-byte header", size);
        return nullptr;
    }
    ByteReader file = makeReader(data, size);
    uint32_t w0 = 0, w1 = 0;
    // Neither read can fail after the size test, and together they leave the reader's position at
    // byte 8.
    readU32(file, w0);
    readU32(file, w1);
    const FormatInfo* format = formatForHeader(data, size);
    if (!format) {
        failLoad(reason, "unrecognised header words 0x%08X 0x%08X", w0, w1);
        return nullptr;
    }
    Model* model = createModel();
    if (!model) {
        failLoad(reason, "out of memory");
        return nullptr;
    }
    model->formatTag = format->tag;
    // The reader fills a record of its own, so a failed load leaves the caller's untouched.
    ModelDetail detail;
    const FileSource disk = options.files ? FileSource() : diskFiles();
    const ReadContext context{w1, path ? path : "", options.files ? *options.files : disk,
                              options.detail ? &detail : nullptr};
    // A format without a read function yields the empty model, which passes validation.
    const bool read = (!format->read || format->read(file, context, *model, reason)) && validateModel(*model, reason);
    // Released on success and failure alike; from here on neither `data` nor `file` may be read.
    if (readBytes)
        readBytes->release();
    if (!read || !finishModel(*model, reason, !options.skipWireframeEdges)) {
        if (reason.empty())
            reason = "the file could not be read";
        // Reasons may quote names taken from the file and end up on the console as one line.
        reason = std::string(format->shortName) + ": " + printable(reason);
        destroyModel(model);
        return nullptr;
    }
    // Reached only on success. The mesh details end up either empty or exactly one per mesh.
    if (options.detail) {
        // Readers fill the meshes they have something for; callers index by Model mesh.
        if (!detail.meshes.empty())
            detail.meshes.resize(model->meshCount);
        *options.detail = std::move(detail);
    }
    return model;
}

} // namespace

Model* loadModelFromMemory(const uint8_t* data, size_t size, const char* path, std::string& reason,
                           const LoadOptions& options)
{
    return loadFromBytes(data, size, path, reason, options, nullptr);
}

// The buffer is given up once a reader has run, even if the load fails; a short or unrecognised
// file returns earlier and leaves it held.
Model* loadModelFromBuffer(FileBuffer& file, const char* path, std::string& reason, const LoadOptions& options)
{
    return loadFromBytes(file.bytes, file.size, path, reason, options, &file);
}

Model* loadModel(const char* path, std::string& reason, const LoadOptions& options)
{
    if (!path || !*path) {
        failLoad(reason, "no file name given");
        return nullptr;
    }
    if (options.files) {
        std::vector<uint8_t> bytes;
        if (!options.files->readFile || !options.files->readFile(path, bytes, reason))
            return nullptr;
        // The vector owns these bytes until return, so there is no FileBuffer to release early.
        return loadFromBytes(bytes.data(), bytes.size(), path, reason, options, nullptr);
    }
    // The model file in memory that is not cleared first; companions still come through
    // diskFiles().
    FileBuffer file;
    if (!readFileBuffer(path, file, reason))
        return nullptr;
    return loadFromBytes(file.bytes, file.size, path, reason, options, &file);
}
