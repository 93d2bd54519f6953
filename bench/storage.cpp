#include "bench/storage.h"

#include "platform/linux/interrupt.h"
#include "platform/linux/io_engine.h"
#include "platform/linux/memory_facts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

namespace kinetra {

namespace {

// What one thread of a profile measured, and the kernel's counters at its window's ends (the
// first thread's only).
struct QueueFigures {
    StorageFigures f;
    double inFlight = 0;
    long long sectorsAt[2] = {-1, -1}, ownMsAt[2] = {-1, -1};
    std::uint64_t countedAt[2] = {0, 0};
    int sampled = 0;
};

// A queue's buffers: one an I/O in flight, in whole huge pages (a part of one is not given as
// one).
std::size_t QueueBuffersBytes(std::size_t bytes, unsigned depth) {
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    return (bytes * depth + kHuge - 1) / kHuge * kHuge;
}

// What one thread's queue does: `profile.depth` I/Os of `bytes` on `fd` (of `blocks` such
// blocks), reads or writes, kept full until `to` and counted from `from` (monotonic ns); a
// sequential profile starts at block `first`; `seed` picks its random blocks and its written
// bytes; `counters` (the first queue's only) are read at the window's ends.
struct QueueJob {
    int fd;
    long long blocks;
    std::size_t bytes;
    const StorageProfile& profile;
    bool write;
    std::uint64_t from, to;
    long long first;
    std::uint64_t seed;
    const DriveCounters* counters;
};

void RunQueue(const QueueJob& job, QueueFigures& out, std::string& engineName) {
    const auto& [fd, blocks, bytes, profile, write, from, to, first, seed, counters] = job;
    StorageFigures& f = out.f;
    std::string refused;
    std::unique_ptr<platform::IoEngine> engine = platform::OpenIoEngine(fd, profile.depth, refused);
    engineName =
        refused.empty() ? engine->Name() : std::string(engine->Name()) + " (" + refused + ")";
    // A buffer an I/O in flight, aligned for direct I/O, in huge pages where the system gives
    // them: a large I/O over scattered small pages has more segments than a device takes in
    // one request, and the kernel, splitting it, can no longer issue it without waiting, so
    // hands it to a worker thread.
    const platform::HugePageBuffer buffers(QueueBuffersBytes(bytes, profile.depth));
    void* const memory = buffers.Block();
    if (!memory) {
        f.failure = "no memory for the buffers";
        return;
    }
    // What writes write: bytes no device could compress or leave out as zeros.
    std::uint64_t x = 0x2545f4914f6cdd1dull ^ seed;
    for (std::size_t i = 0; i < bytes * profile.depth / 8; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        static_cast<std::uint64_t*>(memory)[i] = x;
    }
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<long long> at(0, blocks - 1);
    std::uniform_int_distribution<unsigned> percent(0, 99);
    // Whether each I/O in flight, by its tag, writes.
    std::vector<char> writing(profile.depth, write);
    long long next = first;
    std::vector<platform::IoCompletion> done(profile.depth);
    // Each I/O in flight has a buffer of its own: its tag is the buffer's number.
    std::vector<std::uint64_t> idle;
    for (unsigned b = 0; b < profile.depth; ++b)
        idle.push_back(b);
    InFlightClock inFlight(from, to);
    // The kernel's counters at the window's ends (read between submissions, at the first
    // moment past each end).
    const auto sample = [&] {
        if (counters) {
            out.sectorsAt[out.sampled] = counters->sectorsRead ? counters->sectorsRead() : -1;
            out.ownMsAt[out.sampled] = counters->own ? counters->own().second : -1;
        }
        out.countedAt[out.sampled] = platform::MonotonicNs();
        ++out.sampled;
    };
    for (bool stopping = false;;) {
        if (out.sampled == 0 && platform::MonotonicNs() >= from)
            sample();
        while (!stopping && !idle.empty()) {
            const long long block = profile.random ? at(random) : next++ % blocks;
            char* buffer = static_cast<char*>(memory) + idle.back() * bytes;
            const bool writes = profile.Mixed() ? percent(random) >= profile.readPercent : write;
            if (!engine->Queue(writes, buffer, bytes, block * (long long)bytes, idle.back()))
                break;
            writing[idle.back()] = writes;
            idle.pop_back();
        }
        engine->Submit();
        const int n = engine->Reap(done.data(), int(done.size()));
        if (n < 0) {
            f.failure = "the kernel refused to wait for the I/Os";
            break;
        }
        for (int i = 0; i < n; ++i) {
            const platform::IoCompletion& c = done[std::size_t(i)];
            const char* what = writing[c.tag] ? "write" : "read";
            if (c.result != (long long)bytes && f.failure.empty())
                f.failure = c.result < 0 ? std::string("a ") + what +
                                               " failed: " + std::strerror(int(-c.result))
                                         : std::string("a ") + what + " came back short";
            idle.push_back(c.tag);
            // Counted: the I/Os wholly within the measured time; in flight: every I/O's part
            // of it.
            inFlight.Add(c.startNs, c.endNs);
            if (c.startNs >= from && c.endNs <= to && !platform::Interrupted()) {
                f.latency.Record(c.endNs - c.startNs);
                ++f.ios;
                f.writes += writing[c.tag] ? 1 : 0;
                f.bytes += bytes;
            }
            if (c.endNs >= to && !stopping) {
                stopping = true;
                if (out.sampled == 1)
                    sample();
            }
        }
        if (platform::Interrupted() && f.failure.empty())
            f.failure = "interrupted";
        if (!f.failure.empty())
            stopping = true;
        if (stopping && engine->InFlight() == 0)
            break;
    }
    out.inFlight = inFlight.Mean();
}

} // namespace

std::size_t StorageBuffersBytes(const StorageProfile& profile, int threads) {
    return QueueBuffersBytes(profile.bytes, profile.depth) * std::size_t(std::max(threads, 1));
}

std::string StorageProfileName(const StorageProfile& profile, int threads) {
    return threads > 1 ? std::string(profile.name) + "T" + std::to_string(threads)
                       : std::string(profile.name);
}

StorageFigures RunStorageProfile(int fd, long long size, std::size_t alignment,
                                 const StorageProfile& profile, double seconds, double warmup,
                                 std::string& engineName, const DriveCounters& counters, bool write,
                                 int threads) {
    StorageFigures f;
    threads = std::max(threads, 1);
    f.profile = StorageProfileName(profile, threads);
    f.direction = profile.Mixed() ? "mixed" : write ? "write" : "read";
    f.threads = threads;
    const std::size_t bytes = std::max(profile.bytes, alignment);
    const long long blocks = size / (long long)bytes;
    if (blocks < 1) {
        f.failure = "the drive is smaller than one I/O of " + std::to_string(bytes) + " bytes";
        return f;
    }
    // Every thread counts the same window; a sequential one starts its own part of the drive.
    const std::uint64_t begin = platform::MonotonicNs();
    const std::uint64_t from = begin + std::uint64_t(warmup * 1e9);
    const std::uint64_t to = from + std::uint64_t(seconds * 1e9);
    std::vector<QueueFigures> queues(static_cast<std::size_t>(threads));
    std::vector<std::string> engines(static_cast<std::size_t>(threads));
    for (QueueFigures& q : queues)
        q.f.direction = f.direction;
    {
        std::vector<std::thread> others;
        const auto job = [&](int t) {
            return QueueJob{fd,
                            blocks,
                            bytes,
                            profile,
                            write,
                            from,
                            to,
                            blocks / threads * t,
                            20261221u + std::uint64_t(t),
                            t == 0 ? &counters : nullptr};
        };
        for (int t = 1; t < threads; ++t)
            others.emplace_back(RunQueue, job(t), std::ref(queues[std::size_t(t)]),
                                std::ref(engines[std::size_t(t)]));
        RunQueue(job(0), queues[0], engines[0]);
        for (std::thread& t : others)
            t.join();
    }
    engineName = engines[0];
    for (const QueueFigures& q : queues) {
        f.latency.Add(q.f.latency);
        f.ios += q.f.ios;
        f.writes += q.f.writes;
        f.bytes += q.f.bytes;
        f.inFlight += q.inFlight;
        if (f.failure.empty())
            f.failure = q.f.failure;
    }
    f.seconds = double(to - from) / 1e9;
    // Asked to stop (Ctrl-C): the I/Os under way ended, and the figures of a window cut short
    // are not kept.
    if (f.failure == "interrupted") {
        f.latency = LatencyHistogram();
        f.ios = f.writes = f.bytes = 0;
        f.inFlight = 0;
        f.seconds = 0; // nothing of it is counted
    }
    const QueueFigures& q = queues[0];
    if (q.sampled == 2 && f.ios > 0) {
        if (q.ownMsAt[0] >= 0 && q.ownMsAt[1] >= q.ownMsAt[0] && q.countedAt[1] > q.countedAt[0])
            f.deviceInFlight =
                double(q.ownMsAt[1] - q.ownMsAt[0]) * 1e6 / double(q.countedAt[1] - q.countedAt[0]);
        if (q.sectorsAt[0] >= 0 && q.sectorsAt[1] >= q.sectorsAt[0]) {
            // The window's reads against what the devices underneath read meanwhile.
            const double share = double(q.sectorsAt[1] - q.sectorsAt[0]) * 512 / double(f.bytes);
            f.readsFrom = share >= 0.9 ? "device" : share < 0.1 ? "page cache" : "cache?";
        }
    }
    if (f.failure != "interrupted")
        f.windows.push_back({f.seconds, f.ios, f.bytes, f.latency.PercentileNs(0.5) / 1e9,
                             f.latency.PercentileNs(0.99) / 1e9});
    return f;
}

namespace {

double MedianOfWindows(const std::vector<StorageWindow>& windows,
                       double (StorageWindow::*rate)() const) {
    std::vector<double> v;
    for (const StorageWindow& w : windows)
        v.push_back((w.*rate)());
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

double StorageFigures::MibPerSecond() const {
    if (windows.empty())
        return seconds > 0 ? double(bytes) / 1048576.0 / seconds : 0;
    return MedianOfWindows(windows, &StorageWindow::MibPerSecond);
}

double StorageFigures::Iops() const {
    if (windows.empty())
        return seconds > 0 ? double(ios) / seconds : 0;
    return MedianOfWindows(windows, &StorageWindow::Iops);
}

double StorageFigures::Range() const {
    if (windows.size() < 2)
        return 0;
    const auto rate = QuotedInIops(profile) ? &StorageWindow::Iops : &StorageWindow::MibPerSecond;
    const auto [low, high] = std::minmax_element(
        windows.begin(), windows.end(), [rate](const StorageWindow& a, const StorageWindow& b) {
            return (a.*rate)() < (b.*rate)();
        });
    const double median = MedianOfWindows(windows, rate);
    return median > 0 ? (((*high).*rate)() - ((*low).*rate)()) / median : 0;
}

void AddWindow(StorageFigures& total, const StorageFigures& window) {
    if (total.profile.empty()) {
        total = window;
        return;
    }
    // The depths, the programs' and the device's, over all the windows' time.
    const double t = total.seconds, w = window.seconds;
    if (t + w > 0) {
        total.inFlight = (total.inFlight * t + window.inFlight * w) / (t + w);
        if (std::isfinite(total.deviceInFlight) && std::isfinite(window.deviceInFlight))
            total.deviceInFlight = (total.deviceInFlight * t + window.deviceInFlight * w) / (t + w);
    }
    total.seconds += w;
    total.ios += window.ios;
    total.writes += window.writes;
    total.bytes += window.bytes;
    total.latency.Add(window.latency);
    // Where any window's reads came from a cache, the profile's did.
    if (window.readsFrom != total.readsFrom && total.readsFrom == "device")
        total.readsFrom = window.readsFrom;
    if (total.failure.empty())
        total.failure = window.failure;
    total.windows.insert(total.windows.end(), window.windows.begin(), window.windows.end());
}

} // namespace kinetra
