// The project's own sample files, one generator per format. Each generator file registers
// itself, so adding a format touches only its own file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SampleFile {
    std::string name;   // file name under samples/
    std::vector<uint8_t> (*make)();
};

std::vector<SampleFile>& sampleRegistry();

struct SampleRegistration {
    SampleRegistration(const char* name, std::vector<uint8_t> (*make)())
    {
        sampleRegistry().push_back(SampleFile{name, make});
    }
};
