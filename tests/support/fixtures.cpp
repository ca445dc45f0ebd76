/*
 * Feeds byte buffers to the model loader and checks what comes back, and collects the file lists
 * and sample headers that the tests share. A load wraps its companion files in an in-memory
 * source, passes the bytes to loadModelFromMemory and hands back the outcome with the Model it
 * owns. The stricter helpers build on that: one repeats a load with and without the detail record,
 * one loads each prefix of a file, and the refusal check combines a plain load with that prefix
 * sweep. Failed checks are reported through gtest expectations or as a returned text, where an
 * empty string means no fault.
 */
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include "harness/input_files.h"
#include "harness/load_check.h"
#include "tests/support/process.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// With TRELVIK_DUMP_INPUTS set to a folder, every file a test loads is written there (the
// companions after it, each behind the marker "#TRVFILE"), as seeds for the fuzz corpora.
void dumpInput(const std::vector<uint8_t>& bytes, const std::map<std::string, std::vector<uint8_t>>& companions)
{
    const char* folder = std::getenv("TRELVIK_DUMP_INPUTS");
    if (!folder || !*folder)
        return;
    std::vector<uint8_t> all = bytes;
    // The map hands the companions over in path order, so the same set always gives the same
    // bytes. Their paths are not written, only their contents.
    for (const auto& companion : companions) {
        all.insert(all.end(), {'#', 'T', 'R', 'V', 'F', 'I', 'L', 'E'});
        all.insert(all.end(), companion.second.begin(), companion.second.end());
    }
    // The file name is a hash of the joined content, so loading the same input again overwrites
    // its own dump instead of adding another.
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t b : all)
        hash = (hash ^ b) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, "/%016llx", static_cast<unsigned long long>(hash));
    // A folder that cannot be written to is passed over silently; dumping never fails a test.
    if (FILE* f = std::fopen((std::string(folder) + name).c_str(), "wb")) {
        std::fwrite(all.data(), 1, all.size(), f);
        std::fclose(f);
    }
}

} // namespace

FileSource memoryFiles(const std::map<std::string, std::vector<uint8_t>>& files)
{
    FileSource source;
    // The map is captured by value, so the source stays usable after the caller's map is gone.
    // Paths must match a key exactly: no case folding and no clean-up of separators.
    source.readFile = [files](const std::string& path, std::vector<uint8_t>& out, std::string& reason) {
        auto it = files.find(path);
        if (it == files.end()) {
            reason = path + ": No such file or directory";
            return false;
        }
        out = it->second;
        return true;
    };
    return source;
}

FileSource recordingFiles(std::map<std::string, std::vector<uint8_t>>& seen)
{
    FileSource source;
    // `seen` is captured by reference and has to outlive the source. A failed read leaves no
    // entry, so the map holds just the files that were really there.
    source.readFile = [&seen](const std::string& path, std::vector<uint8_t>& out, std::string& reason) {
        if (!readWholeFile(path, out, reason))
            return false;
        seen[path] = out;
        return true;
    };
    return source;
}

LoadOutcome loadBytes(const std::vector<uint8_t>& bytes, const std::string& path,
                      const std::map<std::string, std::vector<uint8_t>>& companions)
{
    dumpInput(bytes, companions);
    LoadOutcome outcome;
    const FileSource files = memoryFiles(companions);
    outcome.model = loadModelFromMemory(bytes.data(), bytes.size(), path.c_str(), outcome.reason, filesFrom(files));
    return outcome;
}

LoadOutcome loadWithDetail(const std::vector<uint8_t>& bytes, const std::string& path,
                           const std::map<std::string, std::vector<uint8_t>>& companions)
{
    dumpInput(bytes, companions);
    LoadOutcome outcome;
    const FileSource files = memoryFiles(companions);
    LoadOptions options = filesFrom(files);
    // The record lives in the outcome itself, so it travels with the Model it describes when the
    // outcome is moved.
    options.detail = &outcome.detail;
    outcome.model = loadModelFromMemory(bytes.data(), bytes.size(), path.c_str(), outcome.reason, options);
    // This runs for failed loads too, since a missing Model must come with a proper reason.
    EXPECT_EQ(loadOutcomeFault(outcome.model, outcome.reason, &outcome.detail), "");
    // Asking for detail must not change the result: the load without it has to succeed or fail
    // alike, and two Models are compared only when both exist.
    LoadOutcome plain = loadBytes(bytes, path, companions);
    EXPECT_EQ(plain.model == nullptr, outcome.model == nullptr);
    if (plain.model && outcome.model) {
        EXPECT_EQ(modelDifference(*outcome.model, *plain.model), "");
    }
    return outcome;
}

std::string fixturePath(const std::string& relative)
{
    // An empty `relative` names the folder itself, with a slash at its end; sampleAndFixtureFiles
    // uses that to ask whether the folder exists.
    const std::string path = std::string(TRELVIK_SHARED_DIR) + "/fixtures/" + relative;
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? path : std::string();
}

std::vector<uint8_t> readFileBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::string reason;
    // The result and the reason are dropped, so a caller sees only the bytes and has to notice a
    // failed read from them.
    readWholeFile(path, bytes, reason);
    return bytes;
}

int runInfo(const std::string& args, std::string& out)
{
    // Only the program path is quoted. `args` reaches the shell as it stands, so callers quote
    // file names themselves and can add redirections.
    ProcessResult result = runCommand(shellQuote(TRELVIK_INFO_PATH) + " " + args);
    out = std::move(result.out);
    return result.status;
}

std::string truncationSweep(const std::vector<uint8_t>& bytes, const std::string& path,
                            const std::map<std::string, std::vector<uint8_t>>& companions)
{
    dumpInput(bytes, companions);
    const FileSource files = memoryFiles(companions);
    // Both ends count: length 0 is the empty file and the last round is the whole one, so 100
    // bytes mean 101 loads.
    for (size_t length = 0; length <= bytes.size(); ++length) {
        std::string reason;
        // A copy of exactly `length` bytes, so AddressSanitizer sees any read past the cut.
        std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + length);
        ModelDetail detail;
        LoadOptions options = filesFrom(files);
        options.detail = &detail;
        Model* model = loadModelFromMemory(prefix.data(), prefix.size(), path.c_str(), reason, options);
        // The fault check reads the Model and must come before destroyModel; `loaded` is noted
        // beforehand because the pointer is dead afterwards.
        const std::string fault = loadOutcomeFault(model, reason, &detail);
        const bool loaded = model != nullptr;
        destroyModel(model);
        if (!fault.empty())
            return "prefix of " + std::to_string(length) + " bytes: " + fault;
        // A shorter prefix may load or fail as it likes, as long as the outcome is sound. Only the
        // full length has to load.
        if (!loaded && length == bytes.size())
            return "the whole file failed: " + reason;
    }
    return "";
}

void expectRefused(const std::vector<Refusal>& cases)
{
    // Sweeping is quadratic in the size: larger fixtures are left to the sweeps of their own.
    constexpr size_t sweptBytes = 4096;
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        LoadOutcome out = loadBytes(c.bytes, c.path);
        EXPECT_EQ(out.model, nullptr);
        EXPECT_NE(out.reason.find(c.reasonPart), std::string::npos) << out.reason;
        // Fewer than 8 bytes are not offered to the format lookup. When no format is recognised,
        // the prefix of the reason goes unchecked.
        const FormatInfo* format = c.bytes.size() >= 8 ? formatForHeader(c.bytes.data(), c.bytes.size()) : nullptr;
        if (format) {
            // With position 0, rfind can match only at the very start, so this tests how the
            // reason begins.
            EXPECT_EQ(out.reason.rfind(std::string(format->shortName) + ": ", 0), 0u) << out.reason;
        }
        if (c.bytes.size() <= sweptBytes) {
            // For a refused file the sweep should get through every shorter prefix and stop at the
            // full length with the same reason as above. An empty result or a "prefix of" text
            // fails here.
            EXPECT_EQ(truncationSweep(c.bytes, c.path), "the whole file failed: " + out.reason);
        }
    }
}

std::vector<std::string> textureNames(const Model& model)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < model.materialCount; ++i)
        names.push_back(model.materials[i].textureName);
    return names;
}

void expectOutwardFaces(const Model& model, bool matchStoredNormals)
{
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        const Mesh& mesh = model.meshes[m];
        for (uint32_t k = 0; k + 2 < mesh.indexCount; k += 3) {
            const MeshVertex& a = mesh.vertices[mesh.indices[k]];
            const MeshVertex& b = mesh.vertices[mesh.indices[k + 1]];
            const MeshVertex& c = mesh.vertices[mesh.indices[k + 2]];
            Vec3 n;
            faceNormal(Vec3{c.x, c.y, c.z}, Vec3{b.x, b.y, b.z}, Vec3{a.x, a.y, a.z}, n);
            // This is the vector from the mesh centre to the middle of the triangle. With the
            // centre at 0 and a triangle at x = 1, a normal of (1, 0, 0) gives 1 and passes, while
            // (-1, 0, 0) gives -1 and fails.
            const float ox = (a.x + b.x + c.x) / 3 - mesh.center.x, oy = (a.y + b.y + c.y) / 3 - mesh.center.y,
                        oz = (a.z + b.z + c.z) / 3 - mesh.center.z;
            EXPECT_GT(n.x * ox + n.y * oy + n.z * oz, 0.0f) << "mesh " << m << " triangle " << k / 3;
            if (matchStoredNormals) {
                const Vec3& stored = mesh.normals[mesh.indices[k]];
                EXPECT_NEAR(n.x * stored.x + n.y * stored.y + n.z * stored.z, 1, 1e-5)
                    << "mesh " << m << " triangle " << k / 3;
            }
        }
    }
}

std::vector<std::string> sampleAndFixtureFiles()
{
    std::vector<std::string> files = inputFilesUnder(TRELVIK_SAMPLES_DIR);
    std::string fixtures = fixturePath("");
    // The trailing slash that fixturePath("") leaves is taken off before the folder is walked; an
    // absent folder is already "" and skips both steps.
    while (!fixtures.empty() && fixtures.back() == '/')
        fixtures.pop_back();
    if (!fixtures.empty())
        for (const std::string& f : inputFilesUnder(fixtures))
            files.push_back(f);
    return files;
}

std::string fileTestName(const std::string& path)
{
    const size_t cut = path.find_last_of('/');
    // Finds the start of the last folder name. For "a/b.c" the second search finds nothing, and
    // npos + 1 wraps to 0, so the name becomes "a_b_c". Keeping the folder tells apart files of
    // the same name in different folders.
    const size_t dir = cut == std::string::npos || cut == 0 ? 0 : path.find_last_of('/', cut - 1) + 1;
    std::string name = path.substr(dir);
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

ByteWriter ddsHeader(uint32_t width, uint32_t height, uint32_t mips, uint32_t pixelFlags, uint32_t fourCc,
                     uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    ByteWriter w;
    // The height comes before the width in the file. The mip count flag is added only when there
    // is more than one level.
    w.text("DDS ").u32(124).u32(0x1007 | (mips > 1 ? 0x20000 : 0)).u32(height).u32(width).u32(0).u32(0).u32(mips);
    // Eight 4-byte values make 32 bytes so far; 44 zeros bring the pixel format to its offset of
    // 76. The 32 bytes of pixel format and the last 20 complete the 128.
    w.zeros(76 - w.bytes.size());
    w.u32(32).u32(pixelFlags).u32(fourCc).u32(bits).u32(r).u32(g).u32(b).u32(a);
    w.u32(0x1000).u32(0).u32(0).u32(0).u32(0);
    return w;
}
