// A monotonic high-resolution counter and its frequency in ticks per second.
#pragma once
#include <cstdint>

int64_t counterFrequency();
int64_t readCounter();
