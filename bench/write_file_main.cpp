// Writes one of the benchmarks' generated files, for measurements made outside this build (the
// browser version's): trelvik_bench_write ogf 16 big.ogf writes the 46 MB, 2 M-triangle OGF.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/load_files.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: trelvik_bench_write ogf|object|3ds SCALE OUT\n");
        return 2;
    }
    const std::string format = argv[1];
    const int scale = std::atoi(argv[2]);
    if (scale < 1 || scale > 64) {
        std::fprintf(stderr, "trelvik_bench_write: SCALE is 1 to 64\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (format == "ogf")
        bytes = benchFiles::ogfFile(scale);
    else if (format == "object")
        bytes = benchFiles::objectFile(scale);
    else if (format == "3ds")
        bytes = benchFiles::threeDsFile(scale);
    else {
        std::fprintf(stderr, "trelvik_bench_write: unknown format %s\n", argv[1]);
        return 2;
    }
    FILE* out = std::fopen(argv[3], "wb");
    const bool ok = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (!out || std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "trelvik_bench_write: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
