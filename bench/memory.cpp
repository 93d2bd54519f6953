#include "bench/memory.h"

#include "platform/linux/interrupt.h"

#include "bench/measurement.h"
#include "bench/memory_kernel.h"
#include "bench/threads.h"
#include "platform/core/perf_counter.h"
#include "platform/linux/memory_facts.h"
#include "stats/compare.h"
#include "stats/plateaus.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace kinetra {

namespace {

constexpr double kMB = 1048576.0;
// How long the threads read back to back in each trial of all threads at once: several of one
// thread's runs (about 2 ms each).
constexpr double kAllThreadsWindowSeconds = 0.01;

double Seconds(std::chrono::steady_clock::time_point from,
               std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

volatile std::uint64_t g_readSink;
const void* volatile g_chaseSink;

// The fastest of `trials` streaming reads of `bytes`, each of `passes` passes, in MB/s.
double ReadRate(ReadKernel kernel, const void* block, std::size_t bytes, std::size_t passes,
                int trials) {
    double best = 0;
    for (int t = 0; t < trials; ++t) {
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t sum = kernel(block, bytes, passes);
        const auto stop = std::chrono::steady_clock::now();
        g_readSink = sum;
        best = std::max(best, double(bytes) * double(passes) / kMB / Seconds(start, stop));
    }
    return best;
}

// The shortest time a load took in `trials` chases of `loads` loads, in ns. Each chase goes on
// from where the one before ended (`at`), so that no trial follows lines an earlier one has
// just brought into a cache.
double LoadLatency(const void*& at, std::size_t loads, int trials) {
    double best = 0;
    for (int t = 0; t < trials; ++t) {
        const void* const first = at;
        const auto from = std::chrono::steady_clock::now();
        const void* end = ChaseKernel(first, loads);
        const auto to = std::chrono::steady_clock::now();
        at = end;
        const double ns = Seconds(from, to) * 1e9 / double(loads);
        best = t == 0 ? ns : std::min(best, ns);
    }
    return best;
}

// Streaming reads on each thread of a team, each over a set of its own: what a round reads is
// set before it, by the thread that runs the rounds (the team's barrier orders the two).
class CMemoryReadTest : public CBenchTest {
public:
    static inline std::atomic<ReadKernel> s_kernel{nullptr};
    static inline std::size_t s_largest = 0;
    static inline std::atomic<std::size_t> s_bytes{0}, s_passes{0};

    CMemoryReadTest() : m_buffer(s_largest) {}
    void Run() override {
        if (!m_buffer.Block())
            return; // no result: the round fails
        const std::size_t bytes = s_bytes, passes = s_passes;
        Start();
        const std::uint64_t sum = s_kernel(m_buffer.Block(), bytes, passes);
        Stop();
        m_sink = sum;
        AddResult(double(bytes) * double(passes) / kMB / Elapsed());
    }

private:
    platform::HugePageBuffer m_buffer;
    volatile std::uint64_t m_sink = 0;
};

} // namespace

std::string LevelName(int level) {
    std::string name = "L";
    name += std::to_string(level);
    return name;
}

std::vector<std::size_t> WorkingSetSizes(std::size_t smallest, std::size_t largest) {
    std::vector<std::size_t> sizes;
    for (int k = 0;; ++k) {
        const double exact = double(smallest) * std::exp2(k / 4.0);
        std::size_t size = std::size_t(exact / double(kReadStepBytes) + 0.5) * kReadStepBytes;
        size = std::max(size, kReadStepBytes);
        if (size >= largest) {
            sizes.push_back(largest / kReadStepBytes * kReadStepBytes);
            break;
        }
        if (sizes.empty() || size > sizes.back())
            sizes.push_back(size);
    }
    return sizes;
}

std::vector<MemoryPlateau> PlateausOf(const std::vector<MemoryPoint>& points,
                                      const std::vector<CacheLevel>& caches) {
    std::vector<double> latency;
    for (const MemoryPoint& p : points)
        latency.push_back(p.nsPerLoad);
    const std::vector<PlateauSpan> spans = FindPlateaus(latency);
    std::vector<MemoryPlateau> plateaus;
    const auto median = [&points](std::size_t first, std::size_t last, double MemoryPoint::*of) {
        std::vector<double> v;
        for (std::size_t i = first; i <= last; ++i)
            if (std::isfinite(points[i].*of))
                v.push_back(points[i].*of);
        return v.empty() ? std::nan("") : MedianOf(v);
    };
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const PlateauSpan& s = spans[k];
        MemoryPlateau p;
        p.fromBytes = points[s.first].bytes;
        p.toBytes = points[s.last].bytes;
        p.nsPerLoad = s.level;
        p.mbPerSecond = median(s.first, s.last, &MemoryPoint::mbPerSecond);
        p.allMbPerSecond = median(s.first, s.last, &MemoryPoint::allMbPerSecond);
        // The cache that holds it: the smallest one at least the size of its middle. A plateau
        // that goes on to sets twice the largest cache is memory's, wherever it starts (on a
        // machine whose other work fills the last cache, it starts well below its size).
        const double middle = std::sqrt(double(p.fromBytes) * double(p.toBytes));
        std::size_t largest = 0;
        for (const CacheLevel& c : caches)
            largest = std::max(largest, c.bytes);
        if (caches.empty()) {
            p.name = k + 1 == spans.size() && k > 0 ? "memory" : LevelName(int(k) + 1);
        } else if (p.toBytes >= 2 * largest) {
            p.name = "memory";
        } else {
            p.name = "memory";
            for (const CacheLevel& c : caches)
                if (double(c.bytes) >= middle) {
                    p.name = LevelName(c.level);
                    break;
                }
        }
        // A level the curve shows in two parts (a step of partial misses before the next level
        // can be level for a few sets): the longer part is the level's.
        bool kept = false;
        for (MemoryPlateau& before : plateaus)
            if (before.name == p.name) {
                const std::size_t span = s.last - s.first + 1;
                if (span > before.points)
                    before = p, before.points = span;
                kept = true;
            }
        if (!kept) {
            p.points = s.last - s.first + 1;
            plateaus.push_back(p);
        }
    }
    return plateaus;
}

MemoryCurve MeasureMemory(const MemoryOptions& options) {
    const auto began = std::chrono::steady_clock::now();
    MemoryCurve curve;
    curve.caches = platform::KernelCaches();
    std::size_t largest = options.largest;
    if (largest == 0) {
        largest = std::size_t(256) << 20;
        for (const CacheLevel& c : curve.caches)
            largest = std::max(largest, 4 * c.bytes);
    }
    // The working sets stop where they would take more than half the memory this process may
    // still have (a cgroup's limit kills a process that passes it, without a word).
    const platform::MemoryRoom room = platform::ProbeMemoryRoom();
    if (room.bytes > 0 && largest > room.bytes / 2) {
        largest = room.bytes / 2;
        curve.capped = true;
        curve.roomBytes = room.bytes;
        curve.cgroupLimitBytes = room.cgroupLimit;
        if (largest < options.smallest) {
            curve.message = "no memory for a working set: " + std::to_string(room.bytes >> 10) +
                            " KiB left" + (room.cgroupLimit > 0 ? " under the cgroup's limit" : "");
            return curve;
        }
    }
    const std::vector<std::size_t> sizes = WorkingSetSizes(options.smallest, largest);
    largest = sizes.back();
    // Every width the processor has is timed on every set, and the fastest is the set's
    // figure: the widest loads are not the fastest at every size.
    const std::vector<ReadKernelInfo> kernels =
        options.kernels.empty() ? ReadKernels() : options.kernels;
    const ReadKernelInfo read = kernels.front(); // the widest: warms each set
    curve.loadBits = read.loadBits;
    std::vector<ReadKernel> fastest; // per set

    platform::HugePageBuffer buffer(largest);
    if (!buffer.Block()) {
        curve.message = "no memory for a working set of " + std::to_string(largest >> 20) + " MiB";
        return curve;
    }
    curve.bufferBytes = largest;
    curve.hugePageBytes = buffer.HugeBytes();
    const double trial = options.trialSeconds;
    double rate = 0, ns = 0; // of the size before: how long the next one's trials should be
    for (std::size_t bytes : sizes) {
        // Asked to stop: the curve is the sets measured so far.
        if (platform::Interrupted()) {
            curve.message = platform::InterruptedWords() + " after " +
                            std::to_string(curve.points.size()) + " working sets";
            break;
        }
        if (options.progress)
            options.progress(bytes);
        // Streaming reads: one pass warms the set into the caches that hold it and tells how
        // many passes make a trial.
        std::size_t passes = std::max<std::size_t>(1, (std::size_t(1) << 20) / bytes);
        const double first = ReadRate(read.kernel, buffer.Block(), bytes, passes, 1);
        rate = std::max(first, rate * 0.5);
        passes = std::max<std::size_t>(1, std::size_t(rate * kMB * trial / double(bytes)));
        // The trials of the widths in turn, so that a change of the machine's pace falls on
        // all of them alike.
        std::vector<double> best(kernels.size(), 0.0);
        for (int t = 0; t < options.trials; ++t)
            for (std::size_t k = 0; k < kernels.size(); ++k)
                best[k] = std::max(best[k],
                                   ReadRate(kernels[k].kernel, buffer.Block(), bytes, passes, 1));
        const std::size_t won =
            std::size_t(std::max_element(best.begin(), best.end()) - best.begin());
        fastest.push_back(kernels[won].kernel);
        MemoryPoint point{bytes, best[won], 0};
        point.loadBits = kernels[won].loadBits;
        // The chase: a whole lap warms a set that caches can hold; then enough loads for a trial.
        const std::size_t lines = bytes / kLineBytes;
        const void* at = LinkLines(buffer.Block(), lines, 0x6b696e65 + bytes);
        at = ChaseKernel(at, std::min<std::size_t>(lines, std::size_t(1) << 20));
        const double lap = LoadLatency(at, 16384, 1);
        ns = std::max(lap, ns * 0.5);
        const std::size_t loads = std::max<std::size_t>(16384, std::size_t(trial * 1e9 / ns));
        point.nsPerLoad = LoadLatency(at, loads, options.trials);
        g_chaseSink = at;
        curve.points.push_back(point);
        if (options.measured)
            options.measured(curve);
    }

    // All threads at once, each over a set of its own of each size, as far as half the memory
    // that is free holds them all.
    if (options.cpus.size() > 1 && curve.message.empty()) {
        curve.threads = int(options.cpus.size());
        curve.cpus = options.cpus;
        const std::size_t share = platform::AvailableMemory() / 2 / options.cpus.size();
        std::size_t each = 0;
        for (std::size_t bytes : sizes)
            if (bytes <= share)
                each = bytes;
        curve.allLargest = each;
        CMemoryReadTest::s_largest = each;
        if (each > 0) {
            ThreadTeam team(options.cpus, MakerOf<CMemoryReadTest>(), 0);
            if (!team.PinFailure().empty()) {
                curve.message = team.PinFailure();
            } else {
                std::vector<ThreadTiming> timings;
                for (MemoryPoint& point : curve.points) {
                    if (point.bytes > each)
                        break;
                    if (platform::Interrupted()) {
                        curve.message =
                            platform::InterruptedWords() + " in the curve of all threads";
                        break;
                    }
                    if (options.progress)
                        options.progress(point.bytes);
                    CMemoryReadTest::s_kernel = fastest[std::size_t(&point - curve.points.data())];
                    CMemoryReadTest::s_bytes = point.bytes;
                    CMemoryReadTest::s_passes = std::max<std::size_t>(
                        1, std::size_t(point.mbPerSecond * kMB * trial / double(point.bytes)));
                    // Windows in which every thread reads its set again and again, so that a
                    // thread that starts late or runs slow does not stretch the others' time:
                    // the figure is the fastest window's sum of the threads' own rates, the
                    // spread how far the windows differ.
                    std::vector<double> windows;
                    bool ok = team.Round(timings, kAllThreadsWindowSeconds); // warms the sets
                    for (int t = 0; ok && t < options.trials; ++t) {
                        ok = team.Round(timings, kAllThreadsWindowSeconds);
                        windows.push_back(SumOfThreads(timings));
                    }
                    if (!ok) {
                        curve.message = "a thread had no memory for its working set";
                        break;
                    }
                    const auto [low, high] = std::minmax_element(windows.begin(), windows.end());
                    point.allMbPerSecond = *high;
                    point.allSpread = (*high - *low) / MedianOf(windows);
                    if (options.measured)
                        options.measured(curve);
                }
            }
        }
    }
    curve.plateaus = PlateausOf(curve.points, curve.caches);
    curve.ran = true;
    curve.seconds = Seconds(began, std::chrono::steady_clock::now());
    return curve;
}

} // namespace kinetra
