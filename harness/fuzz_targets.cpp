#include "harness/fuzz_targets.h"

#include <lib3ds/file.h>

#include "loaders/loaders.h"
#include "loaders/three_ds_tree.h"

namespace {

// lib3ds on its own, without the 3DS reader's structural check, through the same in-memory
// stream. It shows what lib3ds does with hostile bytes by itself: whatever it finds is
// replayed through the real reader (fuzz/run.sh), which must guard it before lib3ds sees it.
// lib3ds is the system's uninstrumented library: the fuzzer sees no coverage inside it and
// ASan no overrun of its own arrays, only crashes, hangs and allocations.
void lib3dsAlone(const uint8_t* data, size_t size)
{
    if (Lib3dsFile* parsed = threeDs::readLib3dsFromMemory(data, size))
        lib3ds_file_free(parsed);
}

struct OtherTarget {
    const char* name;
    const char* header;
    size_t headerSize;
    void (*run)(const uint8_t* data, size_t size);
};

// Targets that are not a model format, one row a line: fuzz/CMakeLists.txt takes the names
// from here.
const OtherTarget otherTargets[] = {
    {"lib3ds", "MM", 2, lib3dsAlone},
};

std::vector<FuzzTarget> makeTargets()
{
    std::vector<FuzzTarget> targets{FuzzTarget{"load", {}, nullptr}};
    for (const FormatInfo& format : formatTable()) {
        if (!format.read)
            continue;
        bool known = false;
        for (const FuzzTarget& t : targets)
            known = known || t.name == format.shortName;
        if (!known)
            targets.push_back(FuzzTarget{format.shortName, {format.header, format.header + format.headerSize}, nullptr});
    }
    for (const OtherTarget& other : otherTargets) {
        const uint8_t* header = reinterpret_cast<const uint8_t*>(other.header);
        targets.push_back(FuzzTarget{other.name, {header, header + other.headerSize}, other.run});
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
