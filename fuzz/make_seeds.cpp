// trelvik-fuzz-seeds OUT PATH...: files every input under the PATHs into OUT/load/ as it is
// and into OUT/<target>/ without the header bytes that target writes itself, when its header
// selects that target's reader; every seed is cut to its first 64 KiB. The header table is
// the fuzz targets' own (fuzz_targets.h). Orion's second format word, 0x102, goes to the
// orion target too: both words select the same reader.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fuzz/fuzz_targets.h"
#include "fuzz/input_files.h"
#include "loaders/loaders.h"

namespace {

constexpr size_t seedBytes = 65536;

bool writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

std::string seedName(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t b : bytes)
        hash = (hash ^ b) * 1099511628211ull;
    char name[24];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return name;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: trelvik-fuzz-seeds OUT PATH...\n");
        return 2;
    }
    const std::string out = argv[1];
    mkdir(out.c_str(), 0755);
    std::vector<std::string> paths;
    for (int i = 2; i < argc; ++i)
        collectInputFiles(argv[i], paths);
    for (const FuzzTarget& t : fuzzTargets)
        mkdir((out + "/" + t.name).c_str(), 0755);

    size_t filed = 0;
    for (const std::string& path : paths) {
        std::vector<uint8_t> bytes;
        std::string reason;
        if (!readWholeFile(path, bytes, reason))
            continue;
        if (bytes.size() > seedBytes)
            bytes.resize(seedBytes);
        const std::string name = seedName(bytes);
        writeFile(out + "/load/" + name, bytes.data(), bytes.size());
        ++filed;
        std::vector<uint8_t> header = bytes;
        if (header.size() >= 2 && header[0] == 0x02 && header[1] == 0x01)
            header[0] = 0x01;
        for (const FuzzTarget& t : fuzzTargets) {
            if (t.prefixSize == 0 || header.size() < t.prefixSize ||
                std::memcmp(header.data(), t.prefix, t.prefixSize) != 0)
                continue;
            writeFile(out + "/" + t.name + "/" + name, bytes.data() + t.prefixSize, bytes.size() - t.prefixSize);
        }
    }
    std::printf("%zu seed files into %s\n", filed, out.c_str());
    return 0;
}
