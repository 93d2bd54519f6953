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
    std::size_t bytes; // an I/O's size
    unsigned depth;    // I/Os kept in flight
    bool random;       // at random aligned offsets, else one after another
    // A mixed profile's share of reads in percent, each I/O drawn at random (on a test file
    // only: it writes); 0 for one that reads, or writes, only.
    unsigned readPercent = 0;
    int threads = 0; // each with its own queue; 0: as many as the run gives every profile
    bool Mixed() const { return readPercent > 0; }
};
// The sets of profiles a run measures (--storage-preset): what drives are quoted by, the most a
// drive can do (deep queues on several threads), and a desktop's day (one I/O at a time, or few).
struct StoragePreset {
    const char* name;
    std::vector<StorageProfile> profiles;
};
inline const std::vector<StoragePreset>& StoragePresets() {
    static const std::vector<StoragePreset> presets = {
        {"default",
         {{"SEQ1M Q8", 1u << 20, 8, false},
          {"SEQ1M Q1", 1u << 20, 1, false},
          {"RND4K Q32", 4096, 32, true},
          {"RND4K Q1", 4096, 1, true},
          {"MIX4K Q32", 4096, 32, true, 70}}},
        {"peak",
         {{"SEQ1M Q32", 1u << 20, 32, false, 0, 4},
          {"RND4K Q64", 4096, 64, true, 0, 4},
          {"MIX4K Q64", 4096, 64, true, 70, 4}}},
        {"desktop",
         {{"SEQ1M Q1", 1u << 20, 1, false},
          {"RND4K Q4", 4096, 4, true},
          {"RND4K Q1", 4096, 1, true},
          {"MIX4K Q1", 4096, 1, true, 70}}},
    };
    return presets;
}
// The preset of that name; null when none is.
inline const StoragePreset* FindStoragePreset(const std::string& name) {
    for (const StoragePreset& p : StoragePresets())
        if (name == p.name)
            return &p;
    return nullptr;
}

// The profile a name is of, on any number of threads ("RND4K Q32T4"); null when none is.
inline const StorageProfile* FindStorageProfile(const std::string& name) {
    for (const StoragePreset& preset : StoragePresets())
        for (const StorageProfile& p : preset.profiles) {
            const std::string own = p.name;
            if (name == own || (name.size() > own.size() + 1 &&
                                name.compare(0, own.size(), own) == 0 && name[own.size()] == 'T'))
                return &p;
        }
    return nullptr;
}

// One measured window of a profile: its I/Os done within it and their latency's median and
// 99th percentile (in seconds).
struct StorageWindow {
    double seconds = 0;
    std::uint64_t ios = 0, bytes = 0;
    double latencyP50 = 0, latencyP99 = 0;
    double MibPerSecond() const { return seconds > 0 ? double(bytes) / 1048576.0 / seconds : 0; }
    double Iops() const { return seconds > 0 ? double(ios) / seconds : 0; }
};

// A profile's figures over all its windows: their sums, every I/O's latency, and the windows
// themselves, whose median is the profile's rate.
struct StorageFigures {
    std::string profile;
    std::string direction = "read"; // "write", or "mixed" (reads and writes)
    double seconds = 0;             // measured, over all windows
    std::uint64_t ios = 0;          // completed within them
    std::uint64_t writes = 0;       // of those, the writes
    std::uint64_t bytes = 0;
    LatencyHistogram latency;
    double inFlight = 0; // the mean number of I/Os in flight over the measured time
    // The same as the device's own counters say it (its requests' time in flight over the
    // window), not a number where it has none (an image file).
    double deviceInFlight = std::nan("");
    // Where the reads came from, as the Disk test says it: "device", "page cache", "cache?"
    // (fewer sectors than asked), or "n/a" where it is not known.
    std::string readsFrom = "n/a";
    std::string failure;                // why the profile stopped, empty when it ran its time
    int threads = 1;                    // each keeping the profile's depth in flight
    std::vector<StorageWindow> windows; // in the order measured
    std::uint64_t Reads() const { return ios - writes; }
    // False where no I/O completed (the profile failed at its start): it has no figures.
    bool Measured() const { return ios > 0; }
    // The median of the windows' (or, where none is kept, of the whole time's): MB/s of 2^20
    // bytes (MiB/s), of 10^6 bytes (decimal MB/s, as drives are sold by), I/Os a second.
    double MibPerSecond() const;
    double DecimalMbPerSecond() const { return MibPerSecond() * 1.048576; }
    double Iops() const;
    // The windows' range of their rate (IOPS for a random profile, else MiB/s) over its
    // median: 0 with one window.
    double Range() const;
};
// The rate a profile is quoted by: IOPS of small random I/Os, MiB/s of large ones.
inline bool QuotedInIops(const std::string& profile) {
    const StorageProfile* known = FindStorageProfile(profile);
    return known && known->random;
}
// The memory a profile's buffers take on `threads` threads: each queue's I/Os in flight, in
// whole huge pages; and what the process needs besides while it runs one.
std::size_t StorageBuffersBytes(const StorageProfile& profile, int threads);
inline constexpr std::size_t kStorageMemoryMargin = std::size_t(16) << 20;
// Adds one window's figures (a profile measured once more) to `total`.
void AddWindow(StorageFigures& total, const StorageFigures& window);

struct StorageRun {
    bool ran = false;
    std::string message;       // why it did not run, or what went wrong
    std::string note;          // what the figures are to be read with
    std::string drive, device; // or, for a test file, its folder and a description
    bool testFile = false;     // the profiles ran on a test file, writes too
    long long deviceBytes = 0;
    std::string engine;     // "io_uring", or "psync" with why io_uring was refused
    double secondsEach = 0; // a window's
    int windows = 1;        // a profile's, asked for
    std::string preset = "default";
    std::vector<StorageFigures> profiles;
};

// What the kernel counts of the drive, read at the measured window's ends: the sectors the
// devices holding its data read (-1: not known), and the drive's own block counters.
struct DriveCounters {
    std::function<long long()> sectorsRead;
    std::function<std::pair<long long, long long>()> own; // sectors read, ms in flight
};

// A window of a profile on `fd` (opened with O_DIRECT, `size` bytes from 0, aligned to
// `alignment`): reads, or writes where `write` (only ever on a test file of the program's
// own; a mixed profile writes its share whatever `write` says), `warmup` seconds not counted,
// then `seconds` counted; on `threads` threads, each with its own queue of the profile's depth
// (the figures are their sums). The result holds that one window.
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
