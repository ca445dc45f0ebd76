#include "harness/fuzz_targets.h"

#include <lib3ds/file.h>

#include "harness/load_check.h"
#include "harness/memory_bound.h"
#include "loaders/loaders.h"
#include "loaders/xray_skeleton.h"
#include "loaders/texture_formats.h"
#include "loaders/three_ds_tree.h"

namespace {

// lib3ds on its own, without the 3DS reader's structural check, through the same in-memory
// stream. It shows what lib3ds does with hostile bytes by itself: whatever it finds is
// replayed through the real reader (fuzz/run.sh), which must guard it before lib3ds sees it.
// lib3ds is the system's uninstrumented library: the fuzzer sees no coverage inside it and
// ASan no overrun of its own arrays, only crashes, hangs and allocations.
std::string lib3dsAlone(const uint8_t* data, size_t size)
{
    if (Lib3dsFile* parsed = threeDs::readLib3dsFromMemory(data, size))
        lib3ds_file_free(parsed);
    return {};
}

// A texture must be refused with a one-line reason, or give levels within the side limit
// that each decode to RGBA8.
std::string textureOutcome(bool loaded, const Texture& texture, std::string reason)
{
    if (!loaded)
        return reason.empty() || reason.find('\n') != std::string::npos
                   ? "a refusal must give one line, not '" + reason + "'"
                   : std::string();
    if (texture.levels.empty())
        return "a texture read must hold at least one level";
    const TextureLevel& top = texture.levels[0];
    if (top.width == 0 || top.height == 0 || top.width > maxTextureSide || top.height > maxTextureSide)
        return "top level is " + std::to_string(top.width) + "x" + std::to_string(top.height);
    std::vector<uint8_t> rgba;
    for (size_t level = 0; level < texture.levels.size(); ++level)
        if (!decodeLevel(texture, level, rgba, reason))
            return "level " + std::to_string(level) + " does not decode: " + reason;
    return {};
}

std::string ddsTexture(const uint8_t* data, size_t size)
{
    Texture texture;
    std::string reason;
    const bool loaded = readDdsTexture(data, size, texture, reason);
    return textureOutcome(loaded, texture, reason);
}

std::string imageTexture(const uint8_t* data, size_t size)
{
    Texture texture;
    std::string reason;
    const bool loaded = readImageTexture(data, size, texture, reason);
    return textureOutcome(loaded, texture, reason);
}

// A DDS level widens at most 8 times (BC1 to RGBA8) plus the copy kept of it; a compressed
// image is bounded by the reader's own pixel limit, held by the decoder, by its copy and by
// the decoder's inflated rows at once.
uint64_t ddsTextureBound(size_t inputBytes) { return 2 * allocBound(inputBytes); }
uint64_t imageTextureBound(size_t inputBytes) { return 3 * maxImageBytes(inputBytes) + allocBound(inputBytes); }

// A motion file for a skeleton whose bone names the real files and the seeds use, told apart
// by the extension it is loaded under.
std::string motionFile(const uint8_t* data, size_t size, const char* path)
{
    ModelDetail detail;
    for (const char* name : {"root", "bone", "Bone", "child", "test_omf_bone_01", "test_omf_bone_02", "bone_root",
                             "bone_child"}) {
        Bone bone;
        bone.name = name;
        bone.parent = int32_t(detail.bones.size()) - 1;
        detail.bones.push_back(bone);
    }
    std::string reason;
    const bool read = readMotionBytes(data, size, path, detail, reason);
    if (!read && (reason.empty() || reason.find('\n') != std::string::npos))
        return "a refusal must give one line, not '" + reason + "'";
    for (const std::string& note : detail.notes)
        if (note.find('\n') != std::string::npos)
            return "a note must be one line, not '" + note + "'";
    return skeletonFault(detail);
}
std::string motionSkl(const uint8_t* data, size_t size) { return motionFile(data, size, "fuzz.skl"); }
std::string motionSkls(const uint8_t* data, size_t size) { return motionFile(data, size, "fuzz.skls"); }
std::string motionOmf(const uint8_t* data, size_t size) { return motionFile(data, size, "fuzz.omf"); }
std::string motionBones(const uint8_t* data, size_t size) { return motionFile(data, size, "fuzz.bones"); }

struct OtherTarget {
    const char* name;
    const char* header;
    size_t headerSize;
    std::string (*run)(const uint8_t* data, size_t size);
    uint64_t (*memoryBound)(size_t inputBytes);
};

// Targets that are not a model format, one row a line: fuzz/CMakeLists.txt takes the names
// from here.
const OtherTarget otherTargets[] = {
    {"lib3ds", "MM", 2, lib3dsAlone, nullptr},
    {"texture_dds", "DDS ", 4, ddsTexture, ddsTextureBound},
    {"texture_image", "", 0, imageTexture, imageTextureBound},
    {"motion_skl", "\x00\x12\x00\x00", 4, motionSkl, allocBound},
    {"motion_skls", "", 0, motionSkls, allocBound},
    {"motion_omf", "\x0e\x00\x00\x00", 4, motionOmf, allocBound},
    {"motion_bones", "", 0, motionBones, allocBound},
};

std::vector<FuzzTarget> makeTargets()
{
    std::vector<FuzzTarget> targets{FuzzTarget{"load", {}, nullptr, nullptr}};
    for (const FormatInfo& format : formatTable()) {
        if (!format.read)
            continue;
        bool known = false;
        for (const FuzzTarget& t : targets)
            known = known || t.name == format.shortName;
        if (!known)
            targets.push_back(FuzzTarget{format.shortName, {format.header, format.header + format.headerSize}, nullptr, nullptr});
    }
    for (const OtherTarget& other : otherTargets) {
        const uint8_t* header = reinterpret_cast<const uint8_t*>(other.header);
        targets.push_back(FuzzTarget{other.name, {header, header + other.headerSize}, other.run, other.memoryBound});
    }
    return targets;
}

} // namespace

const std::vector<FuzzTarget>& fuzzTargets()
{
    static const std::vector<FuzzTarget> targets = makeTargets();
    return targets;
}

const FuzzTarget* findFuzzTarget(const std::string& name)
{
    for (const FuzzTarget& t : fuzzTargets())
        if (t.name == name)
            return &t;
    return nullptr;
}
