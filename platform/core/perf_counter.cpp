/*
 * Answers both counter queries from the installed source, or from the monotonic clock when there
 * is none, so that a count and its frequency belong together.
 */
#include "platform/core/perf_counter.h"

#include <time.h>
#include <utility>

namespace platform {
namespace {
CounterSource* g_source = nullptr;
constexpr std::int64_t kTicksPerSecond = 10'000'000;
} // namespace

CounterSource* SetCounterSource(CounterSource* source) {
    return std::exchange(g_source, source);
}

std::int64_t MonotonicTicks() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds are cut down to whole ticks: 2 s and 350 ns give 20,000,003.
    return std::int64_t(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100;
}

} // namespace platform

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (platform::g_source) {
        count->QuadPart = platform::g_source->Now();
        return TRUE;
    }
    count->QuadPart = platform::MonotonicTicks();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    frequency->QuadPart =
        platform::g_source ? platform::g_source->Frequency() : platform::kTicksPerSecond;
    return TRUE;
}
