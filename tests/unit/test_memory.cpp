#include "bench/memory.h"
#include "bench/memory_kernel.h"
#include "platform/linux/machine.h"
#include "stats/plateaus.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

using namespace kinetra;

namespace {

TEST(MemoryChase, TheCycleVisitsEveryLineOnceBeforeComingBack) {
    for (std::size_t n : {1u, 2u, 3u, 64u, 1000u, 65536u}) {
        const std::vector<std::uint32_t> next = RandomCycle(n, 7 + n);
        ASSERT_EQ(next.size(), n);
        std::vector<bool> seen(n);
        std::uint32_t at = 0;
        for (std::size_t step = 0; step < n; ++step) {
            ASSERT_LT(at, n);
            ASSERT_FALSE(seen[at]) << n << " lines: line " << at << " twice";
            seen[at] = true;
            at = next[at];
        }
        EXPECT_EQ(at, 0u) << n << " lines: not back at the start after all of them";
    }
    // Seeded: the same cycle again, another with another seed.
    EXPECT_EQ(RandomCycle(1000, 1), RandomCycle(1000, 1));
    EXPECT_NE(RandomCycle(1000, 1), RandomCycle(1000, 2));
    // Random: a line's successor is not the line after it, as a prefetcher would guess.
    const std::vector<std::uint32_t> next = RandomCycle(65536, 3);
    int sequential = 0;
    for (std::uint32_t i = 0; i < next.size(); ++i)
        sequential += next[i] == i + 1;
    EXPECT_LT(sequential, 10);

    // Linked into lines: the chase from the first line comes back to it after every line.
    const std::size_t lines = 4096;
    std::vector<unsigned char> block(lines * kLineBytes + kLineBytes);
    void* aligned =
        block.data() +
        (kLineBytes - reinterpret_cast<std::uintptr_t>(block.data()) % kLineBytes) % kLineBytes;
    const void* first = LinkLines(aligned, lines, 11);
    std::set<const void*> visited;
    const void* p = first;
    for (std::size_t i = 0; i < lines; ++i) {
        visited.insert(p);
        p = ChaseKernel(p, 1);
    }
    EXPECT_EQ(p, first);
    EXPECT_EQ(visited.size(), lines);
    EXPECT_EQ(ChaseKernel(first, lines * 3), first);
    EXPECT_EQ(ChaseKernel(first, 13), [&] {
        const void* q = first;
        for (int i = 0; i < 13; ++i)
            q = *static_cast<const void* const*>(q);
        return q;
    }());
}

TEST(MemoryReads, EveryWidthReadsEveryWordOfTheSet) {
    // Words 1..n: the sum tells whether each was read exactly `passes` times.
    const std::size_t bytes = 4 * kReadStepBytes;
    std::vector<std::uint64_t> words(bytes / 8 + 8);
    std::uint64_t* aligned =
        words.data() + (64 - reinterpret_cast<std::uintptr_t>(words.data()) % 64) % 64 / 8;
    for (std::size_t i = 0; i < bytes / 8; ++i)
        aligned[i] = i + 1;
    const std::uint64_t sum = (bytes / 8) * (bytes / 8 + 1) / 2;
    for (const ReadKernelInfo& k : ReadKernels())
        EXPECT_EQ(k.kernel(aligned, bytes, 3), 3 * sum) << k.loadBits << "-bit loads";
    EXPECT_EQ(WidestReadKernel().loadBits, ReadKernels().front().loadBits);
}

TEST(MemorySizes, FourADoublingFromTheSmallestToTheLargest) {
    const std::vector<std::size_t> sizes = WorkingSetSizes(4096, std::size_t(256) << 20);
    EXPECT_EQ(sizes.front(), 4096u);
    EXPECT_EQ(sizes.back(), std::size_t(256) << 20);
    EXPECT_EQ(sizes.size(), 16u * 4 + 1); // 16 doublings
    for (std::size_t i = 1; i < sizes.size(); ++i) {
        EXPECT_EQ(sizes[i] % kReadStepBytes, 0u);
        // a quarter of a doubling, rounded to the step (which the smallest sets feel most)
        EXPECT_NEAR(double(sizes[i]) / double(sizes[i - 1]), std::exp2(0.25), 0.09) << sizes[i];
        if (sizes[i] >= 65536) {
            EXPECT_NEAR(double(sizes[i]) / double(sizes[i - 1]), std::exp2(0.25), 0.01) << sizes[i];
        }
    }
}

// A curve of levels: `points` working sets at each level, noise of up to `noise` (relative).
std::vector<double> Steps(const std::vector<std::pair<double, int>>& levels, double noise,
                          unsigned seed, int rampPoints = 0) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-noise, noise);
    std::vector<double> curve;
    for (std::size_t l = 0; l < levels.size(); ++l) {
        for (int i = 0; i < levels[l].second; ++i)
            curve.push_back(levels[l].first * (1 + jitter(random)));
        // A step over several points: on the way from this level to the next.
        if (l + 1 < levels.size())
            for (int r = 1; r <= rampPoints; ++r)
                curve.push_back(levels[l].first * std::pow(levels[l + 1].first / levels[l].first,
                                                           double(r) / (rampPoints + 1)));
    }
    return curve;
}

TEST(MemoryPlateaus, FoundOnCurvesOfEveryShape) {
    struct Case {
        const char* shape;
        std::vector<double> curve;
        std::vector<double> levels; // expected, within 10 %
    };
    const std::vector<std::pair<double, int>> four = {{1.5, 12}, {4.5, 14}, {18, 20}, {150, 10}};
    for (const Case& c : {
             Case{"clean steps", Steps(four, 0, 1), {1.5, 4.5, 18, 150}},
             Case{"noisy steps", Steps(four, 0.08, 2), {1.5, 4.5, 18, 150}},
             Case{"steps over three points", Steps(four, 0.03, 3, 3), {1.5, 4.5, 18, 150}},
             Case{"no L3", Steps({{1.2, 12}, {5, 16}, {90, 12}}, 0.05, 4), {1.2, 5, 90}},
             Case{"one level", Steps({{100, 10}}, 0.05, 5), {100}},
             Case{"a point out of line",
                  [] {
                      std::vector<double> v = Steps({{2, 10}, {10, 10}}, 0, 6);
                      v[4] = 3.5;
                      return v;
                  }(),
                  {2, 10}},
         }) {
        const std::vector<PlateauSpan> found = FindPlateaus(c.curve);
        ASSERT_EQ(found.size(), c.levels.size()) << c.shape;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_NEAR(found[i].level, c.levels[i], 0.1 * c.levels[i])
                << c.shape << " level " << i;
            EXPECT_GE(found[i].last - found[i].first + 1, 3u) << c.shape;
            if (i > 0) {
                EXPECT_GT(found[i].first, found[i - 1].last) << c.shape;
            }
        }
    }
    EXPECT_TRUE(FindPlateaus({}).empty());
    EXPECT_TRUE(FindPlateaus({1, 10}).empty()); // too short to be level
    // A steady ramp of 10 % a point is level nowhere: every point of a plateau lies within the
    // tolerance of the plateau's median, not merely of the point before it.
    std::vector<double> ramp;
    for (int i = 0; i < 30; ++i)
        ramp.push_back(std::pow(1.1, i));
    for (const PlateauSpan& p : FindPlateaus(ramp))
        EXPECT_LE(ramp[p.last] / ramp[p.first], 1.25 * 1.25)
            << "a plateau of the ramp from point " << p.first << " to " << p.last;
}

TEST(MemoryPlateaus, NamedByTheCachesThatHoldThem) {
    // Four sizes a doubling from 4 KiB; levels up to 32 KiB, 512 KiB, 16 MiB, then memory.
    std::vector<MemoryPoint> points;
    for (std::size_t bytes : WorkingSetSizes(4096, std::size_t(256) << 20)) {
        const double ns = bytes <= (32u << 10)    ? 1.5
                          : bytes <= (512u << 10) ? 4.5
                          : bytes <= (16u << 20)  ? 18
                                                  : 150;
        points.push_back({bytes, 1000 / ns, ns});
    }
    const std::vector<CacheLevel> caches = {
        {1, "Data", 32u << 10, 1}, {2, "Unified", 512u << 10, 1}, {3, "Unified", 16u << 20, 8}};
    std::vector<std::string> names;
    for (const MemoryPlateau& p : PlateausOf(points, caches))
        names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"L1", "L2", "L3", "memory"}));
    const std::vector<MemoryPlateau> plateaus = PlateausOf(points, caches);
    EXPECT_EQ(plateaus[1].fromBytes, 38912u); // the first set beyond L1
    EXPECT_DOUBLE_EQ(plateaus[1].nsPerLoad, 4.5);
    EXPECT_NEAR(plateaus[1].mbPerSecond, 1000 / 4.5, 1e-9);
    // A busy machine's other work fills a 32 MiB last cache: memory's plateau starts at 3 MiB,
    // its middle within the cache's size, and is still memory's, beside the cache's own.
    std::vector<MemoryPoint> busy = points;
    for (MemoryPoint& p : busy)
        if (p.bytes > (512u << 10))
            p.nsPerLoad = p.bytes <= (3u << 20) ? 18 : 150;
    std::vector<CacheLevel> large = caches;
    large[2].bytes = 32u << 20;
    names.clear();
    for (const MemoryPlateau& p : PlateausOf(busy, large))
        names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"L1", "L2", "L3", "memory"}));
    // Each level's time holds for one set past its cache's size (the step comes a set late):
    // a plateau is named by its middle, not its last set.
    std::vector<MemoryPoint> late = points;
    for (std::size_t i = late.size() - 1; i > 0; --i)
        if (late[i].nsPerLoad != late[i - 1].nsPerLoad && late[i - 1].nsPerLoad < 100)
            late[i].nsPerLoad = late[i - 1].nsPerLoad, --i;
    names.clear();
    for (const MemoryPlateau& p : PlateausOf(late, caches))
        names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"L1", "L2", "L3", "memory"}));
    // Without the kernel's sizes: in order, the last one memory.
    names.clear();
    for (const MemoryPlateau& p : PlateausOf(points, {}))
        names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"L1", "L2", "L3", "memory"}));
}

TEST(MemoryCaches, ReadFromTheKernelsFolders) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / "sys-root";
    const auto index = [&root](int i, const char* level, const char* type, const char* size,
                               const char* shared) {
        const fs::path folder =
            root / ("sys/devices/system/cpu/cpu0/cache/index" + std::to_string(i));
        fs::create_directories(folder);
        std::ofstream(folder / "level") << level << "\n";
        std::ofstream(folder / "type") << type << "\n";
        std::ofstream(folder / "size") << size << "\n";
        std::ofstream(folder / "shared_cpu_list") << shared << "\n";
    };
    index(0, "1", "Data", "48K", "0,8");
    index(1, "1", "Instruction", "32K", "0,8");
    index(2, "2", "Unified", "2048K", "0,8");
    index(3, "3", "Unified", "36864K", "0-15");
    const std::vector<CacheLevel> caches = platform::KernelCaches(root.string());
    fs::remove_all(root);
    ASSERT_EQ(caches.size(), 3u); // no instruction cache
    EXPECT_EQ(caches[0].bytes, 48u << 10);
    EXPECT_EQ(caches[0].sharedBy, 2);
    EXPECT_EQ(caches[1].bytes, 2u << 20);
    EXPECT_EQ(caches[2].bytes, 36u << 20);
    EXPECT_EQ(caches[2].sharedBy, 16);
    EXPECT_EQ(caches[2].type, "Unified");
}

// Each set's bandwidth is of the loads that read it fastest, whichever width they are: a
// width made four times slower (it reads each set four times a pass) is never chosen, the
// other always; and the curve says which.
TEST(MemoryReads, EachSetIsReadWithTheFastestLoads) {
    static ReadKernel plain = ReadKernels().back().kernel;
    const ReadKernel slow = [](const void* block, std::size_t bytes, std::size_t passes) {
        return plain(block, bytes, 4 * passes);
    };
    MemoryOptions options;
    options.largest = std::size_t(1) << 20;
    options.trialSeconds = 0.0005;
    options.kernels = {{slow, 512}, {plain, 256}};
    const MemoryCurve curve = MeasureMemory(options);
    ASSERT_TRUE(curve.ran) << curve.message;
    for (const MemoryPoint& p : curve.points)
        EXPECT_EQ(p.loadBits, 256) << p.bytes << " bytes";
    options.kernels = {{plain, 512}, {slow, 256}};
    for (const MemoryPoint& p : MeasureMemory(options).points)
        EXPECT_EQ(p.loadBits, 512) << p.bytes << " bytes";
}

// The memory a process may still take: the least of what is free and what each cgroup on the
// way to the root leaves under its limit, the inactive file cache not counted as used.
TEST(MemoryRoom, TheLeastOfFreeMemoryAndEveryCgroupsLimit) {
    namespace fs = std::filesystem;
    constexpr std::size_t MiB = std::size_t(1) << 20;
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> files;
        std::size_t bytes, limit;
    };
    const std::string free = "MemTotal: 8388608 kB\nMemAvailable: 4194304 kB\n"; // 4 GiB
    const Case cases[] = {
        {"no cgroup limit",
         {{"proc/self/cgroup", "0::/a"}, {"sys/fs/cgroup/a/memory.max", "max"}},
         4096 * MiB,
         0},
        {"v2: the parent's limit binds, less its use and not its cache",
         {{"proc/self/cgroup", "0::/a/b"},
          {"sys/fs/cgroup/a/memory.max", std::to_string(256 * MiB)},
          {"sys/fs/cgroup/a/memory.current", std::to_string(100 * MiB)},
          {"sys/fs/cgroup/a/memory.stat", "anon 1\ninactive_file " + std::to_string(36 * MiB)},
          {"sys/fs/cgroup/a/b/memory.max", "max"},
          {"sys/fs/cgroup/a/b/memory.current", std::to_string(90 * MiB)}},
         192 * MiB,
         256 * MiB},
        {"v2: memory.high below memory.max",
         {{"proc/self/cgroup", "0::/a"},
          {"sys/fs/cgroup/a/memory.max", std::to_string(512 * MiB)},
          {"sys/fs/cgroup/a/memory.high", std::to_string(128 * MiB)},
          {"sys/fs/cgroup/a/memory.current", std::to_string(28 * MiB)}},
         100 * MiB,
         128 * MiB},
        {"v1: the limit, less the use without the inactive cache",
         {{"proc/self/cgroup", "5:memory:/c\n4:cpu,cpuacct:/c\n0::/"},
          {"sys/fs/cgroup/memory/c/memory.limit_in_bytes", std::to_string(64 * MiB)},
          {"sys/fs/cgroup/memory/c/memory.usage_in_bytes", std::to_string(20 * MiB)},
          {"sys/fs/cgroup/memory/c/memory.stat",
           "cache 1\ninactive_file 1\ntotal_inactive_file " + std::to_string(8 * MiB)},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712"}},
         52 * MiB,
         64 * MiB},
        {"v1: used past the limit leaves nothing",
         {{"proc/self/cgroup", "5:memory:/c"},
          {"sys/fs/cgroup/memory/c/memory.limit_in_bytes", std::to_string(64 * MiB)},
          {"sys/fs/cgroup/memory/c/memory.usage_in_bytes", std::to_string(70 * MiB)}},
         0,
         64 * MiB},
        {"a limit above what is free",
         {{"proc/self/cgroup", "0::/a"},
          {"sys/fs/cgroup/a/memory.max", std::to_string(8192 * MiB)}},
         4096 * MiB,
         0},
    };
    for (const Case& c : cases) {
        const fs::path root = fs::temp_directory_path() / "memory-root";
        fs::remove_all(root);
        const auto write = [&root](const std::string& path, const std::string& text) {
            fs::create_directories((root / path).parent_path());
            std::ofstream(root / path) << text << "\n";
        };
        write("proc/meminfo", free);
        for (const auto& [path, text] : c.files)
            write(path, text);
        const platform::MemoryRoom room = platform::ProbeMemoryRoom(root.string());
        fs::remove_all(root);
        EXPECT_EQ(room.bytes / MiB, c.bytes / MiB) << c.name;
        EXPECT_EQ(room.cgroupLimit / MiB, c.limit / MiB) << c.name;
    }
}

// How a process of the program ended, in the words the run says it with.
TEST(EndedWords, SayHowAProcessEnded) {
    const std::pair<int, const char*> cases[] = {
        {0, ""},
        {-1, "could not be started"},
        {3, "ended with status 3"},
        {128 + 9, "killed by signal 9 (Killed)"},
    };
    for (const auto& [status, words] : cases)
        EXPECT_EQ(platform::EndedWords(status), words) << status;
}

} // namespace
