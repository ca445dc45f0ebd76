// The fuzz targets and the header each writes in front of its input: the bytes that make the
// driver pick that reader. Seeds for a per-reader target are files of that format with these
// bytes taken off; an input found by a target is a file once they are put back.
#pragma once
#include <cstddef>
#include <cstdint>

struct FuzzTarget {
    const char* name;
    const uint8_t* prefix;
    size_t prefixSize;
};

namespace fuzzprefix {
constexpr uint8_t none[1] = {0};
constexpr uint8_t threeDs[] = {'M', 'M'};
constexpr uint8_t ogf44[] = {1, 0, 0, 0, 44, 0, 0, 0};
constexpr uint8_t ogf4[] = {1, 0, 0, 0, 4, 0, 0, 0};
constexpr uint8_t fourA[] = {9, 0, 0, 0};
constexpr uint8_t object[] = {0x77, 0x77, 0, 0};
constexpr uint8_t orion[] = {0x01, 0x01, 0, 0};
constexpr uint8_t dds[] = {'D', 'D', 'S', ' '};
constexpr uint8_t ds2md[] = {0x0E, 0x00, 'D', 'S'};
} // namespace fuzzprefix

// Index = TRELVIK_FUZZ_READER; fuzz/CMakeLists.txt and fuzz/run.sh list the same names.
constexpr FuzzTarget fuzzTargets[] = {
    {"load", fuzzprefix::none, 0},
    {"3ds", fuzzprefix::threeDs, sizeof fuzzprefix::threeDs},
    {"ogf44", fuzzprefix::ogf44, sizeof fuzzprefix::ogf44},
    {"ogf4", fuzzprefix::ogf4, sizeof fuzzprefix::ogf4},
    {"4a", fuzzprefix::fourA, sizeof fuzzprefix::fourA},
    {"object", fuzzprefix::object, sizeof fuzzprefix::object},
    {"orion", fuzzprefix::orion, sizeof fuzzprefix::orion},
    {"dds", fuzzprefix::dds, sizeof fuzzprefix::dds},
    {"ds2md", fuzzprefix::ds2md, sizeof fuzzprefix::ds2md},
};
