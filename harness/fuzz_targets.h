// The fuzz targets and the header each writes in front of its input: the whole load ("load",
// no header), one target per model format of the format table (the bytes that make the driver
// pick that reader), and targets that feed one library alone. Seeds for a target are files
// that start with its header, with those bytes taken off; an input found by a target is a
// file once they are put back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FuzzTarget {
    std::string name;
    std::vector<uint8_t> header;
    // nullptr: the input goes through the whole load, whose outcome and memory are checked.
    // Otherwise the input (header included) goes here instead, which returns what it found
    // wrong ("" when the outcome is sound).
    std::string (*run)(const uint8_t* data, size_t size);
    // With `run`: the most memory the input may make the reader hold at once (nullptr: no bound).
    uint64_t (*memoryBound)(size_t inputBytes);
};

// "load" first, then the formats in table order, then the other targets.
const std::vector<FuzzTarget>& fuzzTargets();
// The target of that name, or nullptr.
const FuzzTarget* findFuzzTarget(const std::string& name);
