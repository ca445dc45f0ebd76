// libFuzzer entry point that hands the input to lib3ds directly, without the 3DS reader's
// structural check, through an in-memory stream. It shows what lib3ds does with hostile
// bytes by itself: whatever it finds here is replayed through the real reader (the input
// with "MM" in front is a 3DS file), which must guard it before lib3ds sees it.
// lib3ds is the system's uninstrumented library: the fuzzer sees no coverage inside it and
// ASan no overrun of its own arrays, only crashes, hangs and allocations.
#include <cstdint>
#include <cstring>
#include <vector>

#include <lib3ds/file.h>
#include <lib3ds/io.h>

#include "loaders/three_ds_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file{'M', 'M'};
    file.insert(file.end(), data, data + size);
    if (Lib3dsFile* parsed = threeDs::readLib3dsFromMemory(file.data(), file.size()))
        lib3ds_file_free(parsed);
    return 0;
}
