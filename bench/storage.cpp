#include "bench/storage.h"

#include "platform/linux/interrupt.h"
#include "platform/linux/io_engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

namespace kinetra {

StorageFigures RunStorageProfile(int fd, long long size, std::size_t alignment,
                                 const StorageProfile& profile, double seconds, double warmup,
                                 std::string& engineName, const DriveCounters& counters,
                                 bool write) {
    StorageFigures f;
    f.profile = profile.name;
    f.direction = write ? "write" : "read";
    const std::size_t bytes = std::max(profile.bytes, alignment);
    const long long blocks = size / (long long)bytes;
    if (blocks < 1) {
        f.failure = "the drive is smaller than one read of " + std::to_string(bytes) + " bytes";
        return f;
    }
    std::string refused;
    std::unique_ptr<platform::IoEngine> engine = platform::OpenIoEngine(fd, profile.depth, refused);
    engineName =
        refused.empty() ? engine->Name() : std::string(engine->Name()) + " (" + refused + ")";
    // A buffer a read in flight, aligned for direct I/O.
    void* memory = nullptr;
    if (posix_memalign(&memory, 4096, bytes * profile.depth) != 0) {
        f.failure = "no memory for the reads' buffers";
        return f;
    }
    const std::unique_ptr<void, decltype(&std::free)> buffers(memory, &std::free);
    // What writes write: bytes no device could compress or leave out as zeros.
    std::uint64_t x = 0x2545f4914f6cdd1dull;
    for (std::size_t i = 0; i < bytes * profile.depth / 8; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        static_cast<std::uint64_t*>(memory)[i] = x;
    }
    std::mt19937_64 random(20261221);
    std::uniform_int_distribution<long long> at(0, blocks - 1);
    long long next = 0;
    std::vector<platform::IoCompletion> done(profile.depth);
    // Each read in flight has a buffer of its own: its tag is the buffer's number.
    std::vector<std::uint64_t> idle;
    for (unsigned b = 0; b < profile.depth; ++b)
        idle.push_back(b);
    const std::uint64_t begin = platform::MonotonicNs();
    const std::uint64_t from = begin + std::uint64_t(warmup * 1e9);
    const std::uint64_t to = from + std::uint64_t(seconds * 1e9);
    InFlightClock inFlight(from, to);
    // The kernel's counters at the window's ends (read between submissions, at the first
    // moment past each end).
    long long sectorsAt[2] = {-1, -1}, ownMsAt[2] = {-1, -1};
    std::uint64_t countedAt[2] = {0, 0};
    int sampled = 0;
    const auto sample = [&] {
        sectorsAt[sampled] = counters.sectorsRead ? counters.sectorsRead() : -1;
        ownMsAt[sampled] = counters.own ? counters.own().second : -1;
        countedAt[sampled] = platform::MonotonicNs();
        ++sampled;
    };
    for (bool stopping = false;;) {
        if (sampled == 0 && platform::MonotonicNs() >= from)
            sample();
        while (!stopping && !idle.empty()) {
            const long long block = profile.random ? at(random) : next++ % blocks;
            char* buffer = static_cast<char*>(memory) + idle.back() * bytes;
            if (!engine->Queue(write, buffer, bytes, block * (long long)bytes, idle.back()))
                break;
            idle.pop_back();
        }
        engine->Submit();
        const int n = engine->Reap(done.data(), int(done.size()));
        if (n < 0) {
            f.failure = "the kernel refused to wait for the reads";
            break;
        }
        for (int i = 0; i < n; ++i) {
            const platform::IoCompletion& c = done[std::size_t(i)];
            if (c.result != (long long)bytes && f.failure.empty())
                f.failure = c.result < 0
                                ? "a " + f.direction +
                                      " failed: " + std::string(std::strerror(int(-c.result)))
                                : "a " + f.direction + " came back short";
            idle.push_back(c.tag);
            // Counted: the reads wholly within the measured time; in flight: every read's part
            // of it.
            inFlight.Add(c.startNs, c.endNs);
            if (c.startNs >= from && c.endNs <= to && !platform::Interrupted()) {
                f.latency.Record(c.endNs - c.startNs);
                ++f.reads;
                f.bytes += bytes;
            }
            if (c.endNs >= to && !stopping) {
                stopping = true;
                if (sampled == 1)
                    sample();
            }
        }
        // Asked to stop (Ctrl-C): the reads under way end, and the profile's figures, of a
        // window cut short, are not kept.
        if (platform::Interrupted() && f.failure.empty()) {
            f.failure = "interrupted";
            f.latency = LatencyHistogram();
            f.reads = f.bytes = 0;
        }
        if (!f.failure.empty())
            stopping = true;
        if (stopping && engine->InFlight() == 0)
            break;
    }
    f.seconds = double(to - from) / 1e9;
    f.inFlight = f.failure == "interrupted" ? 0 : inFlight.Mean();
    if (sampled == 2 && f.reads > 0) {
        if (ownMsAt[0] >= 0 && ownMsAt[1] >= ownMsAt[0] && countedAt[1] > countedAt[0])
            f.deviceInFlight =
                double(ownMsAt[1] - ownMsAt[0]) * 1e6 / double(countedAt[1] - countedAt[0]);
        if (sectorsAt[0] >= 0 && sectorsAt[1] >= sectorsAt[0]) {
            // The window's reads against what the devices underneath read meanwhile.
            const double share = double(sectorsAt[1] - sectorsAt[0]) * 512 / double(f.bytes);
            f.readsFrom = share >= 0.9 ? "device" : share < 0.1 ? "page cache" : "cache?";
        }
    }
    return f;
}

} // namespace kinetra
