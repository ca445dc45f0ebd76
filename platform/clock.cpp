// The frame timer: steady_clock never jumps with the wall clock, and its tick is a
// nanosecond on Linux, so the frequency is fixed at 1e9 ticks per second.
#include "platform/clock.h"

#include <chrono>

int64_t counterFrequency() {
    using Period = std::chrono::steady_clock::period;
    return int64_t(Period::den / Period::num);
}

int64_t readCounter() {
    return int64_t(std::chrono::steady_clock::now().time_since_epoch().count());
}
