#include "platform/linux/contention.h"

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace platform {

ThreadTimes ThreadTimesNow() {
    ThreadTimes t;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    t.wallSeconds = double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    // "on-CPU nanoseconds, run-delay nanoseconds, time slices": the kernel's schedstat of the
    // thread (with schedstats off it still counts these two).
    if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "re")) {
        unsigned long long onCpu = 0, delay = 0;
        if (std::fscanf(f, "%llu %llu", &onCpu, &delay) == 2)
            t.waitSeconds = double(delay) * 1e-9;
        std::fclose(f);
    }
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) == 0)
        t.involuntary = usage.ru_nivcsw;
    return t;
}

void Contention::Add(const ThreadTimes& before, const ThreadTimes& after) {
    const bool told = before.waitSeconds >= 0 && after.waitSeconds >= 0;
    if (!told)
        return;
    wallSeconds += after.wallSeconds - before.wallSeconds;
    waitSeconds += after.waitSeconds - before.waitSeconds;
    if (before.involuntary >= 0 && after.involuntary >= 0)
        involuntary += after.involuntary - before.involuntary;
    known = true;
}

double Contention::WaitShare() const {
    if (!known || wallSeconds <= 0)
        return std::nan("");
    return std::fmin(1.0, std::fmax(0.0, waitSeconds / wallSeconds));
}

} // namespace platform
