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
    FileBuffer() = default;
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;
    ~FileBuffer() { release(); }
    bool allocate(size_t count);
    void release();
};
// Reads the file as readWholeFile does (opened first, then checked through the descriptor;
// no FIFO, device or folder; a file cut or grown while read fails with a reason).
bool readFileBuffer(const std::string& path, FileBuffer& out, std::string& reason);

// Reads the file once and returns the finished Model, or nullptr with a one-line reason.
// A caller that never draws the Model in wireframe (a tool that only reports on it) can ask
// for no wireframe edges: a quarter of a large Model's memory, and its slowest part to build.
Model* loadModel(const char* path, std::string& reason, bool wireframeEdges = true);
Model* loadModel(const char* path, const FileSource& files, std::string& reason);
// The same on bytes already in memory; `path` is what the file was called (the DDS quad and
// the 4A companion lookup use it).
Model* loadModelFromMemory(const uint8_t* data, size_t size, const char* path,
                           const FileSource& files, std::string& reason);

// How a reader says why a file cannot be read: formats the reason and returns false, so a
// reader can end with `return failLoad(reason, "...", ...)`. Reasons are one line.
bool failLoad(std::string& reason, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool failLoadV(std::string& reason, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// Model invariants every reader must deliver: whole triangles, indices below the vertex
// count, at most 65,536 vertices a mesh, arrays present for their counts, valid material
// indices and names. False with a reason otherwise.
bool validateModel(const Model& model, std::string& reason);

// The driver's finishing pass: boxes and normals where the format needs them, wireframe
// edges, totals, and a random colour per material from rand().
bool finishModel(Model& model, std::string& reason, bool wireframeEdges = true);

// Readers. Each gets the whole file with the position just after the 8-byte header and the
// Model whose formatTag the driver has set. Each returns false with a reason when the file
// cannot be read soundly; what it has added to the Model is then released by the driver.
bool read3ds(const ByteReader& file, Model& model, std::string& reason);
bool readOgfModel(ByteReader& file, uint32_t headerSize, Model& model, std::string& reason);
bool read4aModel(ByteReader& file, const char* modelPath, const FileSource& files, Model& model,
                 std::string& reason);
bool readObjectModel(ByteReader& file, Model& model, std::string& reason);
bool readOrionMesh(ByteReader& file, Model& model, std::string& reason);
bool readDdsQuad(ByteReader& file, const char* path, Model& model, std::string& reason);
bool readDs2mdModel(ByteReader& file, Model& model, std::string& reason);
