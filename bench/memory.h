// The memory test: read bandwidth and load latency over working sets from 4 KiB to beyond the
// last cache, the plateaus of the curve, and the cache sizes the kernel reports beside them.
#pragma once

#include "bench/memory_kernel.h"
#include "platform/linux/memory_facts.h"

#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kinetra {

using platform::CacheLevel;

struct MemoryPoint {
    std::size_t bytes;  // the working set
    double mbPerSecond; // streaming reads, MB of 1,048,576 bytes a second (as the Cache test)
    double nsPerLoad;   // a dependent chase through its cache lines in random order
    double allMbPerSecond = std::nan(""); // all threads at once, each over a set of this size
    int loadBits = 0; // the width of the loads that read it fastest, which gave mbPerSecond
    // How far the trials of all threads at once differed: (fastest - slowest) / median.
    double allSpread = std::nan("");
};

struct MemoryPlateau {
    std::string name; // "L1", "L2", "L3", "memory"
    std::size_t fromBytes, toBytes;
    double mbPerSecond, nsPerLoad; // medians over its points
    double allMbPerSecond = std::nan("");
    std::size_t points = 0; // the working sets it spans
};

struct MemoryCurve {
    bool ran = false;
    std::string message; // why it did not run, or a caution about the figures
    // The working sets end before the size asked for, at half the memory this process could
    // still take (`roomBytes`), which the limit of a cgroup left it (`cgroupLimitBytes`; 0:
    // the memory that is free).
    bool capped = false;
    std::size_t roomBytes = 0, cgroupLimitBytes = 0;
    int loadBits = 0; // the widest loads the processor has (each point: its fastest)
    int threads = 1;  // of the curve of all threads at once
    std::vector<int> cpus;
    std::size_t hugePageBytes = 0, bufferBytes = 0; // of the set: how much of it in huge pages
    std::size_t allLargest = 0; // the largest set of the curve of all threads (memory allowing)
    std::vector<MemoryPoint> points;
    std::vector<CacheLevel> caches;
    std::vector<MemoryPlateau> plateaus;
    double seconds = 0; // how long the test took
};

struct MemoryOptions {
    std::size_t smallest = 4096;
    std::size_t largest = 0;     // 0: four times the last cache, and at least 256 MiB
    std::vector<int> cpus;       // more than one: the bandwidth of threads on these CPUs at once
    double trialSeconds = 0.002; // each timed trial at least about this long
    int trials = 5;              // the fastest of them is the figure
    // The streaming reads to time on each set, the widest first; empty: each width the
    // processor has.
    std::vector<ReadKernelInfo> kernels{};
    void (*progress)(std::size_t bytes) = nullptr; // told of each working set as it starts
    // Given the curve so far each time a working set has been measured (on one thread, then
    // on all), so that a process killed later keeps what it measured.
    std::function<void(const MemoryCurve&)> measured{};
};

MemoryCurve MeasureMemory(const MemoryOptions& options);
// The curve ran to its end, with nothing to say about it.
inline bool MemoryComplete(const MemoryCurve& curve) {
    return curve.ran && curve.message.empty();
}

// A cache level's name: "L1", "L2".
std::string LevelName(int level);

// About four sizes a doubling from `smallest` to `largest` (both included), each a multiple of
// the widest read loop's step.
std::vector<std::size_t> WorkingSetSizes(std::size_t smallest, std::size_t largest);

// The plateaus of the curve (found on its latency), named by the caches that hold them: a
// plateau is of the smallest cache at least the size of its middle (geometric), "memory" beyond
// the last one or when it goes on to sets twice the last one's size; of two plateaus of one
// cache, the one of more working sets is the cache's.
// Without cache sizes they are named in order, the last "memory".
std::vector<MemoryPlateau> PlateausOf(const std::vector<MemoryPoint>& points,
                                      const std::vector<CacheLevel>& caches);

} // namespace kinetra
