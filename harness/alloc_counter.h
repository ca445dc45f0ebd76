// Counts the heap the process uses between start and stop: the peak of live bytes above the
// level at start, and the largest single request. Every allocation in the process is seen,
// including those made inside lib3ds and the C++ runtime. Under AddressSanitizer this uses
// its allocation hooks; otherwise malloc and friends are replaced in the binary that links
// alloc_counter.cpp, so link it only into a binary of its own (a test or a fuzz target).
#pragma once
#include <cstddef>
#include <cstdint>

struct AllocFigures {
    uint64_t peakBytes = 0;     // highest live total above the level at start
    uint64_t largestRequest = 0;
    uint64_t requests = 0;
};

void startAllocCounting();
AllocFigures stopAllocCounting();
