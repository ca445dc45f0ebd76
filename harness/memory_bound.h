// The most heap a load may use: a small multiple of what it was given plus a constant, so a
// count field cannot make a small file ask for gigabytes. Checked by the memory test on every
// sample, fixture and regression input and by every fuzz target on every input it runs.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint64_t allocBoundFactor = 16;
constexpr uint64_t allocBoundConstant = uint64_t(1) << 20;

// `inputBytes`: the model file plus every companion file the load may read.
inline uint64_t allocBound(uint64_t inputBytes) { return allocBoundFactor * inputBytes + allocBoundConstant; }
