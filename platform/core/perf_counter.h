// The high-resolution tick counter the stopwatch of every test reads.
#pragma once

#include "platform/core/wintypes.h"

// Writes the current tick count. Monotonic (never the wall clock), 100 ns per tick.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
// Writes the tick rate: always 10,000,000 ticks per second, so it fits in 32 bits and
// intervals up to about 214 s stay below 2^31 ticks.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

namespace platform {

// A replacement for the real counter, for tests that need exact intervals.
class CounterSource {
public:
    virtual ~CounterSource() = default;
    virtual std::int64_t Now() = 0;
    virtual std::int64_t Frequency() = 0;
};

// Installs a replacement counter (nullptr: the real one); returns the one before. Not owned.
CounterSource* SetCounterSource(CounterSource* source);

// The real counter's reading, whatever source is installed.
std::int64_t MonotonicTicks();

} // namespace platform
