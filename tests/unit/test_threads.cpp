#include "bench/threads.h"
#include "platform/core/perf_counter.h"
#include "platform/linux/cpus.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

using namespace kinetra;

namespace {

// The CPUs this test may pin threads to: at most `n`.
std::vector<int> SomeCpus(std::size_t n) {
    std::vector<int> cpus = platform::ThreadCpus(platform::ProbeCpus());
    cpus.resize(std::min(cpus.size(), n));
    return cpus;
}

// A run that starts its clock, then waits until every thread of the round has started its own
// before stopping: it can only end when all threads run at once.
struct Rendezvous : CBenchTest {
    static inline std::atomic<int> started{0}, runs{0};
    static inline int threads = 0;
    static inline std::atomic<bool> timedOut{false};
    void Run() override {
        Start();
        const int round = runs.fetch_add(1) / threads;
        started.fetch_add(1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (started.load() < (round + 1) * threads)
            if (std::chrono::steady_clock::now() > deadline) {
                timedOut = true;
                break;
            }
        Stop();
        AddResult(1);
    }
};

TEST(ThreadTeam, ReleasesEveryThreadTogetherOnItsOwnCpuOnceARound) {
    const std::vector<int> cpus = SomeCpus(4);
    if (cpus.size() < 2)
        GTEST_SKIP() << "one CPU";
    Rendezvous::threads = int(cpus.size());
    ThreadTeam team(cpus, MakerOf<Rendezvous>(), 1.0);
    ASSERT_EQ(team.PinFailure(), "");
    std::vector<ThreadTiming> timings;
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(team.Round(timings));
        EXPECT_FALSE(Rendezvous::timedOut)
            << "the threads of round " << round << " did not all run";
        EXPECT_EQ(Rendezvous::runs, round * int(cpus.size())); // once per thread a round
        ASSERT_EQ(timings.size(), cpus.size());
        for (std::size_t i = 0; i < cpus.size(); ++i)
            EXPECT_EQ(timings[i].cpu, cpus[i]) << "thread " << i;
        // All started before any stopped.
        std::int64_t lastStart = 0, firstStop = INT64_MAX;
        for (const ThreadTiming& t : timings)
            lastStart = std::max(lastStart, t.start), firstStop = std::min(firstStop, t.stop);
        EXPECT_LE(lastStart, firstStop);
    }
}

// Where each thread's test lives.
struct Placed : CBenchTest {
    static inline std::mutex lock;
    static inline std::vector<std::pair<std::uintptr_t, std::size_t>> places;
    Placed() {
        const std::lock_guard<std::mutex> hold(lock);
        places.push_back({reinterpret_cast<std::uintptr_t>(this), sizeof *this});
    }
    void Run() override {
        Start();
        Stop();
        AddResult(1);
    }
};

TEST(ThreadTeam, NoTwoThreadsWriteOneCacheLine) {
    const std::vector<int> cpus = SomeCpus(8);
    if (cpus.size() < 2)
        GTEST_SKIP() << "one CPU";
    ThreadTeam team(cpus, MakerOf<Placed>(), 1.0);
    std::vector<ThreadTiming> timings;
    ASSERT_TRUE(team.Round(timings));
    ASSERT_EQ(Placed::places.size(), cpus.size());
    std::set<std::uintptr_t> lines;
    for (const auto& [at, bytes] : Placed::places)
        for (std::uintptr_t line = at / 64; line <= (at + bytes - 1) / 64; ++line)
            EXPECT_TRUE(lines.insert(line).second) << "two tests on the line at " << line * 64;
}

// Each run's interval and result, given by the test: no clock is read.
struct Scripted : CBenchTest {
    static inline std::atomic<int> next{0};
    static inline std::vector<std::pair<std::int64_t, std::int64_t>> intervals;
    static inline std::vector<double> results;
    void Run() override {
        const int i = next.fetch_add(1);
        m_liStart.QuadPart = intervals[std::size_t(i)].first;
        m_liStop.QuadPart = intervals[std::size_t(i)].second;
        AddResult(results[std::size_t(i)]);
    }
};

TEST(ThreadTeam, TheAggregateIsAllWorkOverTheCommonInterval) {
    // At 10 MHz: 100 over 1 s (from 0) and 50 over 2 s (from 0.1 s): the work is 100 x 1 +
    // 50 x 2, the common interval 0 to 2.1 s.
    EXPECT_DOUBLE_EQ(
        AggregateOf({{0, 10'000'000, 100, 0}, {1'000'000, 21'000'000, 50, 1}}, 10'000'000),
        200 / 2.1);
    // Equal threads at once: N times one; one thread late by its whole interval halves it.
    EXPECT_DOUBLE_EQ(AggregateOf({{5, 105, 7, 0}, {5, 105, 7, 1}, {5, 105, 7, 2}}, 100), 21);
    EXPECT_DOUBLE_EQ(AggregateOf({{0, 100, 7, 0}, {100, 200, 7, 1}}, 100), 7);

    // The same through a team's round, whichever thread takes which script.
    const std::vector<int> cpus = SomeCpus(2);
    if (cpus.size() < 2)
        GTEST_SKIP() << "one CPU";
    Scripted::intervals = {{0, 10'000'000}, {1'000'000, 21'000'000}};
    Scripted::results = {100, 50};
    ThreadTeam team(cpus, MakerOf<Scripted>(), 1.0);
    std::vector<ThreadTiming> timings;
    ASSERT_TRUE(team.Round(timings));
    EXPECT_DOUBLE_EQ(AggregateOf(timings, 10'000'000), 200 / 2.1);
}

// A run of a fixed pace: 5 ms on the first test made, 1 ms on the others; its result is runs a
// second.
struct Paced : CBenchTest {
    static inline std::atomic<int> made{0};
    const int id = made.fetch_add(1);
    void Run() override {
        Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(id == 0 ? 5 : 1));
        Stop();
        AddResult(1 / Elapsed());
    }
};

// In a windowed round every thread runs back to back for the whole window, and the figure is
// the sum of each one's own: a slow thread counts for what it did, and does not hold the
// others' figures down to its pace (a round of one run each would have ended with
// it). Alone, the first thread runs and the others sit it out.
TEST(ThreadTeam, AWindowedRoundIsTheSumOfWhatEachThreadDid) {
    const std::vector<int> cpus = SomeCpus(3);
    if (cpus.size() < 2)
        GTEST_SKIP() << "one CPU";
    ThreadTeam team(cpus, MakerOf<Paced>(), 1.0);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::vector<ThreadTiming> timings;
    constexpr double kWindow = 0.06;
    ASSERT_TRUE(team.Round(timings, kWindow));
    double sum = 0;
    int fewest = INT_MAX, most = 0;
    for (const ThreadTiming& t : timings) {
        // Busy for the whole window, however long a loaded host made each run: its runs span
        // most of it (one run each would span 1 or 5 ms of its 60).
        const double span = ElapsedSeconds(t.start, t.stop, frequency.QuadPart);
        EXPECT_GE(span, 0.5 * kWindow) << t.runs << " runs";
        // Its figure is the median of its runs: never faster than its sleep lets a run be,
        // and not below its work over its own time (which runs that the host stretched pull
        // down, the median not).
        const double own = t.runs / span;
        EXPECT_LE(t.result, 1000 * 1.02); // a run of 1 ms at the fastest
        EXPECT_GE(t.result, 0.9 * own);
        sum += t.result;
        fewest = std::min(fewest, t.runs);
        most = std::max(most, t.runs);
    }
    EXPECT_DOUBLE_EQ(SumOfThreads(timings), sum);
    EXPECT_GT(most, fewest); // the slow one did not set the others' pace
    ASSERT_TRUE(team.Round(timings, 0.02, true));
    EXPECT_GE(timings[0].runs, 1);
    for (std::size_t i = 1; i < timings.size(); ++i)
        EXPECT_EQ(timings[i].runs, 0);
    EXPECT_DOUBLE_EQ(SumOfThreads(timings), timings[0].result);
}

// Runs of a scripted pattern: four of 10 in 1 tick, then one of 1 in 100 ticks (a run the
// host's other work stretched), again and again.
struct Stretched : CBenchTest {
    int next = 0; // each thread's test its own pattern
    void Run() override {
        const bool slow = next++ % 5 == 4;
        m_liStart.QuadPart = 0;
        m_liStop.QuadPart = slow ? 100 : 1;
        AddResult(slow ? 1 : 10);
    }
};

// A thread's figure in a windowed round is the median of its runs, as a series on one thread
// is: the stretched run is one of five, not the 100 ticks of 104 its time would make it (work
// over time would give 1.35); the round's aggregate is the sum of those medians.
TEST(ThreadTeam, AThreadsFigureIsTheMedianOfItsRuns) {
    const std::vector<int> cpus = SomeCpus(3);
    if (cpus.size() < 2)
        GTEST_SKIP() << "one CPU";
    ThreadTeam team(cpus, MakerOf<Stretched>(), 1.0);
    std::vector<ThreadTiming> timings;
    ASSERT_TRUE(team.Round(timings, 0.02));
    for (const ThreadTiming& t : timings) {
        ASSERT_GE(t.runs, 10);
        EXPECT_EQ(t.result, 10) << t.runs << " runs";
    }
    EXPECT_EQ(SumOfThreads(timings), 10.0 * double(cpus.size()));
}

TEST(ThreadCpus, PhysicalCoresFirstWithinTheMaskAndTheQuota) {
    // Four cores of two threads each, numbered as Linux does: CPU n and n + 4 share a core.
    platform::CpuFacts smt;
    for (int c = 0; c < 8; ++c) {
        smt.allowed.push_back(c);
        smt.siblings.push_back({c % 4, c % 4 + 4});
    }
    struct Case {
        const char* what;
        std::vector<int> allowed;
        double quota;
        std::vector<int> expected;
    };
    for (const Case& c : {
             Case{"all", {0, 1, 2, 3, 4, 5, 6, 7}, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
             Case{"a mask of one core's second thread", {1, 2, 5, 6}, 0, {1, 2, 5, 6}},
             Case{"a mask of second threads only", {4, 5, 6}, 0, {4, 5, 6}},
             Case{"a mask of both threads of a core and one of another", {0, 4, 1}, 0, {0, 1, 4}},
             // Core 1's first thread is outside the mask: its second (5) still comes before
             // the second thread of core 0 (4).
             Case{"a core whose first thread is masked out", {0, 2, 4, 5}, 0, {0, 2, 5, 4}},
             Case{"a quota of four CPUs", {0, 1, 2, 3, 4, 5, 6, 7}, 4, {0, 1, 2, 3}},
             Case{"a quota of 2.5 CPUs", {0, 1, 2, 3, 4, 5, 6, 7}, 2.5, {0, 1, 2}},
             Case{"a quota under one CPU", {0, 1, 2, 3, 4, 5, 6, 7}, 0.2, {0}},
         }) {
        platform::CpuFacts f;
        f.quotaCpus = c.quota;
        for (int cpu : c.allowed) {
            f.allowed.push_back(cpu);
            f.siblings.push_back(smt.siblings[std::size_t(cpu)]);
        }
        std::sort(f.allowed.begin(), f.allowed.end()); // the mask is in CPU order
        std::vector<std::vector<int>> siblings;
        for (int cpu : f.allowed)
            siblings.push_back(smt.siblings[std::size_t(cpu)]);
        f.siblings = siblings;
        EXPECT_EQ(platform::ThreadCpus(f), c.expected) << c.what;
    }
    // Without topology every CPU is a core of its own.
    EXPECT_EQ(platform::ThreadCpus({{0, 1, 2}, {}, 0}), (std::vector<int>{0, 1, 2}));
}

TEST(ThreadCpus, TheCgroupLimitIsFoundUpTheHierarchy) {
    EXPECT_EQ(platform::CpuMaxLimit("max 100000"), 0);
    EXPECT_EQ(platform::CpuMaxLimit("400000 100000"), 4);
    EXPECT_EQ(platform::CpuMaxLimit("150000 100000"), 1.5);
    EXPECT_EQ(platform::CpuMaxLimit("400000"), 0);
    EXPECT_EQ(platform::CpuMaxLimit("x 100000"), 0);
    EXPECT_EQ(platform::CfsQuotaLimit(-1, 100000), 0);
    EXPECT_EQ(platform::ParseCpuList("0-3,8,10-11"), (std::vector<int>{0, 1, 2, 3, 8, 10, 11}));
    EXPECT_TRUE(platform::ParseCpuList("0-").empty());
    EXPECT_TRUE(platform::ParseCpuList("3-1").empty());

    // A process in /a/b of a v2 hierarchy whose parent /a is limited to 4 CPUs, its own group
    // to none; and a v1 hierarchy limiting /c to 2.
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / "cgroups";
    const auto write = [&root](const std::string& path, const std::string& text) {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text << "\n";
    };
    write("proc/self/cgroup", "0::/a/b");
    write("sys/fs/cgroup/cpu.max", "max 100000");
    write("sys/fs/cgroup/a/cpu.max", "400000 100000");
    write("sys/fs/cgroup/a/b/cpu.max", "max 100000");
    EXPECT_EQ(platform::ProbeCpus(root.string()).quotaCpus, 4);
    write("sys/fs/cgroup/a/b/cpu.max", "300000 100000");
    EXPECT_EQ(platform::ProbeCpus(root.string()).quotaCpus, 3);
    write("proc/self/cgroup", "4:cpu,cpuacct:/c\n3:memory:/c");
    write("sys/fs/cgroup/cpu,cpuacct/c/cpu.cfs_quota_us", "200000");
    write("sys/fs/cgroup/cpu,cpuacct/c/cpu.cfs_period_us", "100000");
    EXPECT_EQ(platform::ProbeCpus(root.string()).quotaCpus, 2);
    fs::remove_all(root);
    // The affinity mask is this process's own.
    cpu_set_t mask;
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    EXPECT_EQ(int(platform::ProbeCpus().allowed.size()), CPU_COUNT(&mask));
}

} // namespace
