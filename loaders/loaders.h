// The load driver and the format readers it dispatches to.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "loaders/byte_reader.h"
#include "model/model.h"

enum FormatTag : uint32_t {
    formatNone = 0,
    format3ds = 0x4D4D,
    formatOgf44 = 0x4444,
    formatOgf4 = 0x3333,
    format4a = 0x4AE0,
    formatOrion101 = 0x101,
    formatOrion102 = 0x102,
    formatObject = 0x7777,
    formatDds = 0x20534444,
    formatDs2md = 0x5344000E,
};

// The format's short name ("ogf44", "ogf4", "object", "4a", "orion", "ds2md", "dds", "3ds"),
// or "none" for the empty Model and tags no reader gives.
const char* formatShortName(uint32_t formatTag);

// True when the first bytes select a reader (or the valid empty model), so a folder walk can
// tell model files from others by content rather than by name.
bool isModelHeader(const uint8_t* data, size_t size);

// Stricter than isModelHeader: the first bytes are a model file's beyond doubt. Every rule
// holds bytes that no text has (a zero, a control byte), so a list of paths, plain text or
// another program's file under the same extension never passes, even when it starts "MM" or
// "DDS ". Model bytes on a tool's standard input are told from a list of paths by this; the
// MIME types' magic follows the same rules.
struct StrictSignature {
    const char* shortName;   // the format's, as in the format table
    // Two hex digits a byte from the file's start, ".." for any byte: "4D4D........02000A000000"
    const char* pattern;
};
struct StrictSignatureList {
    const StrictSignature* rows;
    size_t count;
    const StrictSignature* begin() const { return rows; }
    const StrictSignature* end() const { return rows + count; }
};
StrictSignatureList strictModelSignatures();
constexpr size_t strictHeaderBytes = 12;   // the longest pattern
bool isStrictModelHeader(const uint8_t* data, size_t size);

// A copy of `text` with control bytes (a newline, a terminal escape) shown as '?', so a
// message quoting a path or a name from a file stays one line on the console.
std::string printable(const std::string& text);

// Largest file the viewer reads. Everything a reader allocates is bounded by counts checked
// against the bytes of the file, so this also bounds the memory a load can ask for.
constexpr size_t maxModelFileBytes = size_t(1) << 30;

// Where files come from. The viewer reads the real file system; tests and fuzzers swap in
// an in-memory one so companion-file lookups never touch the disk.
struct FileSource {
    // Reads the whole file into `out`; on failure returns false with a one-line reason.
    std::function<bool(const std::string& path, std::vector<uint8_t>& out, std::string& reason)> readFile;
};

// The real file system, refusing files over maxModelFileBytes.
FileSource diskFiles();
bool readWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& reason);

// A whole file in memory that is not cleared before the read (big ones on huge pages where the
// system allows). Move-only; frees itself.
struct FileBuffer {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    bool mapped = false;
    void* mapping = nullptr;     // the whole mapping `bytes` lies in, when mapped
    size_t mappingBytes = 0;
    FileBuffer() = default;
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;
    ~FileBuffer() { release(); }
    bool allocate(size_t count);
    void release();
};
// Reads the file as readWholeFile does (opened first, then checked through the descriptor;
// no FIFO, device or folder; a file cut or grown while read fails with a reason), into memory
// that is not cleared first; a buffer large enough from an earlier file is reused. On failure
// the buffer is released.
bool readFileBuffer(const std::string& path, FileBuffer& out, std::string& reason);
// The same through a descriptor the caller opened (non-blocking, as above) and closes, so a
// tool that looked at the first bytes reads the rest of the same file without opening it again.
// Reasons start with `path`.
bool readFileBuffer(int fd, const std::string& path, FileBuffer& out, std::string& reason);

struct ModelDetail;

// How a caller wants a file loaded. Zero means the defaults: the disk, wireframe edges built,
// no detail record.
struct LoadOptions {
    // Where the file and its companions come from; nullptr reads the disk (diskFiles()).
    const FileSource* files = nullptr;
    // For callers that never draw the Model in wireframe (a tool that only reports on it or
    // converts it): the edges are a quarter of a large Model's memory and its slowest part.
    bool skipWireframeEdges = false;
    // Filled with what the file holds beyond the Model when given (emptied first); left
    // alone when the load fails.
    ModelDetail* detail = nullptr;
};

// Options that read through `files` (which must outlive the load), the rest the defaults.
inline LoadOptions filesFrom(const FileSource& files)
{
    LoadOptions options;
    options.files = &files;
    return options;
}

// Reads the file once and returns the finished Model, or nullptr with a one-line reason.
Model* loadModel(const char* path, std::string& reason, const LoadOptions& options = LoadOptions());
// The same on bytes already in memory; `path` is what the file was called (the DDS quad and
// the 4A companion lookup use it).
Model* loadModelFromMemory(const uint8_t* data, size_t size, const char* path, std::string& reason,
                           const LoadOptions& options = LoadOptions());
// The same on a file the caller read (readFileBuffer), which is released as soon as the reader
// is done with it, so the file and the wireframe edges are never in memory together. For a
// caller that reads the model file itself but hands its companions to `options.files`.
Model* loadModelFromBuffer(FileBuffer& file, const char* path, std::string& reason,
                           const LoadOptions& options = LoadOptions());

// How every reader says why a file cannot be read: formats the reason (control bytes shown
// as '?', so it stays one line) and returns false, so a reader can end with
// `return failLoad(reason, "...", ...)`. The driver puts the format's short name in front.
bool failLoad(std::string& reason, const char* format, ...) __attribute__((format(printf, 2, 3)));
// How a reader notes in the detail record what it passed over: one line each, bounded in number,
// so a hostile file cannot make them the biggest part of a load.
void addNote(ModelDetail& detail, const std::string& note);

// Model invariants every reader must deliver: whole triangles, indices below the vertex
// count, at most meshVertexLimit vertices a mesh, arrays present for their counts, valid material
// indices and names. False with a reason otherwise.
bool validateModel(const Model& model, std::string& reason);

// The driver's finishing pass: what the format's row says the pass fills (boxes a reader left
// unset, normals), wireframe edges (unless a caller that never draws says not to), totals,
// and a random colour per material from rand().
bool finishModel(Model& model, std::string& reason, bool wireframeEdges = true);

// What a reader is handed besides the file: the second header word (the OGF header size),
// what the file was called (the DDS quad and the 4A companion lookup use it), where
// companion files come from, and the detail record to fill (nullptr: nobody asked, so a
// reader skips what only the record would keep).
struct ReadContext {
    uint32_t headerWord1;
    const char* path;
    const FileSource& files;
    ModelDetail* detail = nullptr;
};

// Readers. Each gets the whole file with the position just after the 8-byte header and the
// Model whose formatTag the driver has set. Each returns false with a reason when the file
// cannot be read soundly; what it has added to the Model is then released by the driver.
using FormatReader = bool (*)(ByteReader& file, const ReadContext& context, Model& model, std::string& reason);
bool read3ds(ByteReader& file, const ReadContext& context, Model& model, std::string& reason);
bool readOgfModel(ByteReader& file, const ReadContext& context, Model& model, std::string& reason);
bool read4aModel(ByteReader& file, const ReadContext& context, Model& model, std::string& reason);
bool readObjectModel(ByteReader& file, const ReadContext& context, Model& model, std::string& reason);
bool readOrionMesh(ByteReader& file, const ReadContext& context, Model& model, std::string& reason);
bool readDdsQuad(ByteReader& file, const ReadContext& context, Model& model, std::string& reason);
bool readDs2mdModel(ByteReader& file, const ReadContext& context, Model& model, std::string& reason);

// What the finishing pass fills for a format.
enum FinishFill : uint32_t {
    fillNothing = 0,
    fillBoxes = 1,   // each mesh box the reader left unset (all zero), from its vertices
    fillNormals = 2, // every vertex normal, from the faces: the last face through a vertex wins
};

// One format the driver knows. A file is of the first format whose header bytes it starts
// with; adding a format is one reader file and one row in loaders/formats.cpp.
struct FormatInfo {
    const char* shortName;  // "ogf44", "4a", ...: reasons, trelvik-info, the fuzz targets
    uint32_t tag;           // Model::formatTag
    uint8_t header[8];      // the file's first bytes, which select this format
    uint8_t headerSize;
    FormatReader read;      // nullptr: the valid empty Model
    uint32_t fills;         // FinishFill bits
};

struct FormatList {
    const FormatInfo* rows;
    size_t count;
    const FormatInfo* begin() const { return rows; }
    const FormatInfo* end() const { return rows + count; }
};
// Every row, in the order headers are tested. One tag or short name may have several rows
// (two header forms of one format); the first row of a tag is that tag's.
FormatList formatTable();
// The row whose header `data` starts with, or nullptr.
const FormatInfo* formatForHeader(const uint8_t* data, size_t size);
// The first row with this tag, or nullptr.
const FormatInfo* formatForTag(uint32_t formatTag);
