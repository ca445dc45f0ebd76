// trelvik-fuzz-seeds OUT PATH...: files every input under the PATHs into OUT/load/ as it is
// and into OUT/<format>/ without its header bytes, when the format table picks that format for
// it; every seed is cut to its first 64 KiB. A file of a second header form of a format (orion's
// 0x102) goes to that format's target too when its header is as long as the target's.
// texture_image gets the images among them and a set of its own (fuzz/image_seeds.h).
// trelvik-fuzz-seeds --list: the fuzz target names, one a line (fuzz/run.sh runs these).
// trelvik-fuzz-seeds --header TARGET: the header bytes that target writes, on stdout.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fuzz/image_seeds.h"
#include "harness/fuzz_targets.h"
#include "harness/input_files.h"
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
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const FuzzTarget& t : fuzzTargets())
            std::printf("%s\n", t.name.c_str());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--header") == 0) {
        const FuzzTarget* target = findFuzzTarget(argv[2]);
        if (!target) {
            std::fprintf(stderr, "trelvik-fuzz-seeds: no fuzz target is called %s\n", argv[2]);
            return 2;
        }
        std::fwrite(target->header.data(), 1, target->header.size(), stdout);
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: trelvik-fuzz-seeds OUT PATH... | --list | --header TARGET\n");
        return 2;
    }
    const std::string out = argv[1];
    mkdir(out.c_str(), 0755);
    std::vector<std::string> paths;
    for (int i = 2; i < argc; ++i)
        collectInputFiles(argv[i], paths);
    for (const FuzzTarget& t : fuzzTargets())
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
        const FormatInfo* format = formatForHeader(bytes.data(), bytes.size());
        const FuzzTarget* target = format && format->read ? findFuzzTarget(format->shortName) : nullptr;
        if (target && target->header.size() == format->headerSize)
            writeFile(out + "/" + target->name + "/" + name, bytes.data() + format->headerSize,
                      bytes.size() - format->headerSize);
        if (isImageSeed(path, bytes.data(), bytes.size()))
            writeFile(out + "/texture_image/" + name, bytes.data(), bytes.size());
    }
    for (const ImageSeed& seed : imageSeeds()) {
        writeFile(out + "/texture_image/" + seed.name, seed.bytes.data(), seed.bytes.size());
        ++filed;
    }
    std::printf("%zu seed files into %s\n", filed, out.c_str());
    return 0;
}
