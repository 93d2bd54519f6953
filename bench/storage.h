// The storage test (kinetra-cli's own): the read profiles people measure storage by today,
// each for a fixed time after a short start that is not counted, on a drive opened read-only
// with direct I/O. Per profile: bytes and reads a second, the latency of every read in a
// histogram, and the number of reads really in flight on average (Little's law: the sum of
// the reads' latencies over the time they took).
#pragma once

#include "stats/latency_histogram.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kinetra {

struct StorageProfile {
    const char* name;  // "SEQ1M Q8"
    std::size_t bytes; // a read's size
    unsigned depth;    // reads kept in flight
    bool random;       // at random aligned offsets, else one after another
};
inline constexpr StorageProfile kStorageProfiles[] = {
    {"SEQ1M Q8", 1u << 20, 8, false},
    {"SEQ1M Q1", 1u << 20, 1, false},
    {"RND4K Q32", 4096, 32, true},
    {"RND4K Q1", 4096, 1, true},
};

// The profile a name is of, on any number of threads ("RND4K Q32T4"); null when none is.
inline const StorageProfile* FindStorageProfile(const std::string& name) {
    for (const StorageProfile& p : kStorageProfiles) {
        const std::string own = p.name;
        if (name == own || (name.size() > own.size() + 1 && name.compare(0, own.size(), own) == 0 &&
                            name[own.size()] == 'T'))
            return &p;
    }
    return nullptr;
}

struct StorageFigures {
    std::string profile;
    std::string direction = "read"; // or "write"
    double seconds = 0;             // measured
    std::uint64_t reads = 0;        // completed within them
    std::uint64_t bytes = 0;
    LatencyHistogram latency;
    double inFlight = 0; // the mean number of reads in flight over the measured time
    // The same as the device's own counters say it (its requests' time in flight over the
    // window), not a number where it has none (an image file).
    double deviceInFlight = std::nan("");
    // Where the reads came from, as the Disk test says it: "device", "page cache", "cache?"
    // (fewer sectors than asked), or "n/a" where it is not known.
    std::string readsFrom = "n/a";
    std::string failure; // why the profile stopped, empty when it ran its time
    int threads = 1;     // each keeping the profile's depth in flight
    double MbPerSecond() const { return seconds > 0 ? double(bytes) / 1048576.0 / seconds : 0; }
    double Iops() const { return seconds > 0 ? double(reads) / seconds : 0; }
};

struct StorageRun {
    bool ran = false;
    std::string message;       // why it did not run, or what went wrong
    std::string note;          // what the figures are to be read with
    std::string drive, device; // or, for a test file, its folder and a description
    bool testFile = false;     // the profiles ran on a test file, writes too
    long long deviceBytes = 0;
    std::string engine; // "io_uring", or "psync" with why io_uring was refused
    double secondsEach = 0;
    std::vector<StorageFigures> profiles;
};

// What the kernel counts of the drive, read at the measured window's ends: the sectors the
// devices holding its data read (-1: not known), and the drive's own block counters.
struct DriveCounters {
    std::function<long long()> sectorsRead;
    std::function<std::pair<long long, long long>()> own; // sectors read, ms in flight
};

// A profile on `fd` (opened with O_DIRECT, `size` bytes from 0, aligned to `alignment`):
// reads, or writes where `write` (only ever on a test file of the program's own), `warmup`
// seconds not counted, then `seconds` counted; on `threads` threads, each with its own queue
// of the profile's depth (the figures are their sums).
StorageFigures RunStorageProfile(int fd, long long size, std::size_t alignment,
                                 const StorageProfile& profile, double seconds, double warmup,
                                 std::string& engine, const DriveCounters& counters = {},
                                 bool write = false, int threads = 1);
// A profile's name on `threads` threads: "RND4K Q32", and on 4 threads "RND4K Q32T4".
std::string StorageProfileName(const StorageProfile& profile, int threads);

// The mean number of reads in flight over a window [from, to): the time each read spent in
// flight within it, summed, over its length. Added to read by read: its memory does not grow
// with their number.
class InFlightClock {
public:
    InFlightClock(std::uint64_t fromNs, std::uint64_t toNs) : m_from(fromNs), m_to(toNs) {}
    void Add(std::uint64_t startNs, std::uint64_t endNs) {
        const std::uint64_t a = startNs > m_from ? startNs : m_from;
        const std::uint64_t b = endNs < m_to ? endNs : m_to;
        if (b > a)
            m_busy += b - a;
    }
    double Mean() const { return m_to > m_from ? double(m_busy / (m_to - m_from)) : 0; }

private:
    std::uint64_t m_from, m_to;
    long double m_busy = 0;
};

} // namespace kinetra
