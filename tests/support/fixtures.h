// Shared test helpers: loading bytes through the real driver, the outside fixtures folder,
// and running the trelvik-info tool.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "loaders/loaders.h"
#include "model/detail.h"
#include "tools/samples/byte_writer.h"

// An in-memory file system for companion files; nothing here touches the disk.
FileSource memoryFiles(const std::map<std::string, std::vector<uint8_t>>& files);

// The real file system, keeping a copy of every file read in `seen`: which companion files a
// clean load from disk reads, so they can be served from memory afterwards.
FileSource recordingFiles(std::map<std::string, std::vector<uint8_t>>& seen);

// Loads `bytes` through loadModelFromMemory; `reason` gets the failure text.
struct LoadOutcome {
    Model* model = nullptr;
    std::string reason;
    ModelDetail detail;  // filled by loadWithDetail only
    LoadOutcome() = default;
    LoadOutcome(const LoadOutcome&) = delete;
    LoadOutcome& operator=(const LoadOutcome&) = delete;
    LoadOutcome(LoadOutcome&& other) noexcept
        : model(other.model), reason(std::move(other.reason)), detail(std::move(other.detail))
    {
        other.model = nullptr;
    }
    ~LoadOutcome() { destroyModel(model); }
};
LoadOutcome loadBytes(const std::vector<uint8_t>& bytes, const std::string& path = "test.bin",
                      const std::map<std::string, std::vector<uint8_t>>& companions = {});
// The same with the detail record asked for; also expects the record to fit its Model and
// the Model to be the one a plain load gives.
LoadOutcome loadWithDetail(const std::vector<uint8_t>& bytes, const std::string& path = "test.bin",
                           const std::map<std::string, std::vector<uint8_t>>& companions = {});

// Path of a file under ../shared/fixtures, or "" when the folder or file is absent.
std::string fixturePath(const std::string& relative);
std::vector<uint8_t> readFileBytes(const std::string& path);

// Runs trelvik-info with `args`; returns its exit code and fills stdout.
int runInfo(const std::string& args, std::string& out);

// Every file under samples/ and, when present, ../shared/fixtures/ (sorted, folders walked):
// what the sweeps and the memory bound run over.
std::vector<std::string> sampleAndFixtureFiles();
// A test-name-safe form of a file's folder and name ("ogf_test_fmt_ogf_st_ogf").
std::string fileTestName(const std::string& path);

// Texture names of the Model's materials, in order.
std::vector<std::string> textureNames(const Model& model);

// For the committed samples: every triangle's front (the normal of its corners in reverse
// index order, as the viewer culls) faces away from its mesh's centre; with
// `matchStoredNormals` the file's normal at its first corner agrees with it too.
void expectOutwardFaces(const Model& model, bool matchStoredNormals = false);

// Every prefix of `bytes` passes the fuzz targets' outcome check (loadOutcomeFault: a sound
// Model or a one-line reason); the whole file loads. Returns the first violation, or "".
std::string truncationSweep(const std::vector<uint8_t>& bytes, const std::string& path = "test.bin",
                            const std::map<std::string, std::vector<uint8_t>>& companions = {});

// A file a reader must refuse, loaded as `path`, and a part of the reason it must give.
struct Refusal {
    std::string what;
    std::vector<uint8_t> bytes;
    const char* reasonPart;
    std::string path = "test.bin";
};
// Each file fails with a reason that holds its part and starts with its format's short name;
// a small one is also swept (truncationSweep), so no prefix of it breaks the load either.
void expectRefused(const std::vector<Refusal>& cases);

// The 128-byte header of a DDS file (with `mips` levels); `pixelFlags`, `fourCc`, `bits` and
// the masks describe the pixel format. A DX10 header or the texels follow.
ByteWriter ddsHeader(uint32_t width, uint32_t height, uint32_t mips, uint32_t pixelFlags, uint32_t fourCc,
                     uint32_t bits = 0, uint32_t r = 0, uint32_t g = 0, uint32_t b = 0, uint32_t a = 0);
