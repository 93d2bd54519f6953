#include "platform/linux/contention.h"

#include "platform/linux/cgroup.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace platform {

namespace {

// The cpu.stat of each of this process's cgroups on the way to the root, with how its
// throttled time is written (v2 in microseconds, v1 in nanoseconds); found once, as the
// process's groups stay.
struct ThrottleFile {
    std::string path;
    const char* key;
    double seconds; // one of its units
};
const std::vector<ThrottleFile>& ThrottleFiles() {
    static const std::vector<ThrottleFile> files = [] {
        std::vector<ThrottleFile> out;
        for (const CgroupFolder& folder : CgroupFolders("cpu"))
            out.push_back(folder.v2
                              ? ThrottleFile{folder.path + "/cpu.stat", "throttled_usec", 1e-6}
                              : ThrottleFile{folder.path + "/cpu.stat", "throttled_time", 1e-9});
        return out;
    }();
    return files;
}

double ThrottledSeconds() {
    double most = 0;
    for (const ThrottleFile& file : ThrottleFiles())
        if (std::FILE* f = std::fopen(file.path.c_str(), "re")) {
            char key[64];
            unsigned long long value = 0;
            while (std::fscanf(f, "%63s %llu", key, &value) == 2)
                if (std::strcmp(key, file.key) == 0)
                    most = std::fmax(most, double(value) * file.seconds);
            std::fclose(f);
        }
    return most;
}

} // namespace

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
    t.throttledSeconds = ThrottledSeconds();
    // The steal time of the CPU it is on: the eighth figure of its line in /proc/stat, in
    // clock ticks.
    t.cpu = sched_getcpu();
    if (t.cpu >= 0)
        if (std::FILE* f = std::fopen("/proc/stat", "re")) {
            char line[512];
            const std::string name = "cpu" + std::to_string(t.cpu) + " ";
            while (std::fgets(line, sizeof line, f))
                if (std::strncmp(line, name.c_str(), name.size()) == 0) {
                    unsigned long long v[8] = {};
                    if (std::sscanf(line + name.size(), "%llu %llu %llu %llu %llu %llu %llu %llu",
                                    &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) == 8)
                        t.stealSeconds = double(v[7]) / double(sysconf(_SC_CLK_TCK));
                    break;
                }
            std::fclose(f);
        }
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
    throttledSeconds += after.throttledSeconds - before.throttledSeconds;
    if (before.cpu >= 0 && before.cpu == after.cpu && before.stealSeconds >= 0 &&
        after.stealSeconds >= 0)
        stealSeconds += after.stealSeconds - before.stealSeconds;
    known = true;
}

double Contention::WaitShare() const {
    if (!known || wallSeconds <= 0)
        return std::nan("");
    const double others = std::fmax(0.0, waitSeconds - throttledSeconds) + stealSeconds;
    return std::fmin(1.0, std::fmax(0.0, others / wallSeconds));
}

} // namespace platform
