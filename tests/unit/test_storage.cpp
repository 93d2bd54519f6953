// The storage test's figures from scripted reads: the latency histogram's percentiles, the
// mean number in flight, and a profile's window over a scripted engine, without a drive.
#include "bench/storage.h"
#include "platform/core/seam.h"
#include "platform/linux/io_engine.h"
#include "stats/latency_histogram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using kinetra::InFlightClock;
using kinetra::LatencyHistogram;

// 1 to 100,000 ns, each once, in a shuffled order: every percentile within the buckets' 0.8 %,
// the mean and the extremes exact; a second histogram added gives the same figures of the
// doubled counts; the memory does not grow with the values.
TEST(LatencyHistogram, PercentilesOfScriptedLatencies) {
    LatencyHistogram h;
    for (std::uint64_t i = 0; i < 100000; ++i)
        h.Record((i * 7919) % 100000 + 1); // a permutation of 1 .. 100,000
    EXPECT_EQ(h.Count(), 100000u);
    EXPECT_EQ(h.MinNs(), 1u);
    EXPECT_EQ(h.MaxNs(), 100000u);
    EXPECT_DOUBLE_EQ(h.MeanNs(), 50000.5);
    for (const double q : {0.001, 0.01, 0.5, 0.9, 0.99, 0.999}) {
        const double want = std::ceil(q * 100000);
        EXPECT_NEAR(h.PercentileNs(q), want, want * 0.008 + 0.5) << q;
    }
    EXPECT_EQ(h.PercentileNs(1.0), 100000.0); // never beyond the largest
    LatencyHistogram twice = h;
    twice.Add(h);
    EXPECT_EQ(twice.Count(), 200000u);
    EXPECT_EQ(twice.PercentileNs(0.99), h.PercentileNs(0.99));
    static_assert(sizeof(LatencyHistogram) < 22 * 1024);
    // Small values have a bucket each; none, no figures.
    LatencyHistogram small;
    for (std::uint64_t v : {3u, 3u, 5u, 90u})
        small.Record(v);
    EXPECT_EQ(small.PercentileNs(0.5), 3.0);
    EXPECT_EQ(small.PercentileNs(0.75), 5.0);
    EXPECT_EQ(LatencyHistogram().PercentileNs(0.5), 0.0);
    EXPECT_EQ(LatencyHistogram().MeanNs(), 0.0);
}

// Reads in flight over a window, from their starts and ends: parts outside it do not count.
TEST(InFlightClock, TheMeanNumberInFlightOfScriptedReads) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;
        double mean;
    };
    const Case cases[] = {
        {"one after another", {{100, 150}, {150, 200}}, 1.0},
        {"two at once", {{100, 200}, {100, 200}}, 2.0},
        {"half the time one", {{100, 150}}, 0.5},
        {"beyond the window on both sides", {{0, 300}, {50, 120}}, 1.2},
        {"none", {}, 0.0},
    };
    for (const Case& c : cases) {
        InFlightClock clock(100, 200);
        for (const auto& [start, end] : c.reads)
            clock.Add(start, end);
        EXPECT_DOUBLE_EQ(clock.Mean(), c.mean) << c.name;
    }
}

namespace {

// An engine whose every I/O takes `latency` of real time from its submission, all of them in
// parallel: it keeps a record of every I/O it completed, in any thread.
class Scripted : public platform::IoEngine {
public:
    Scripted(unsigned depth, std::uint64_t latency, std::vector<platform::IoCompletion>& all,
             std::mutex& lock)
        : m_depth(depth), m_latency(latency), m_all(all), m_lock(lock) {}
    const char* Name() const override { return "scripted"; }
    bool Queue(bool, void*, std::size_t bytes, long long, std::uint64_t tag) override {
        if (m_queued.size() + m_flying.size() >= m_depth)
            return false;
        m_queued.push_back({tag, (long long)bytes, 0, 0});
        return true;
    }
    void Submit() override {
        const std::uint64_t now = platform::MonotonicNs();
        for (platform::IoCompletion c : m_queued) {
            c.startNs = now;
            c.endNs = now + m_latency;
            m_flying.push_back(c);
        }
        m_queued.clear();
    }
    int Reap(platform::IoCompletion* out, int max) override {
        if (m_flying.empty())
            return 0;
        while (platform::MonotonicNs() < m_flying.front().endNs)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        int n = 0;
        const std::uint64_t now = platform::MonotonicNs();
        while (n < max && !m_flying.empty() && m_flying.front().endNs <= now) {
            platform::IoCompletion c = m_flying.front();
            c.endNs = now; // seen done now, however late the thread woke
            m_flying.erase(m_flying.begin());
            out[n++] = c;
            const std::lock_guard<std::mutex> held(m_lock);
            m_all.push_back(c);
        }
        return n;
    }
    unsigned InFlight() const override { return unsigned(m_flying.size()); }

private:
    unsigned m_depth;
    std::uint64_t m_latency;
    std::vector<platform::IoCompletion> m_queued, m_flying;
    std::vector<platform::IoCompletion>& m_all;
    std::mutex& m_lock;
};

class ScriptedEngines : public platform::IoEngines {
public:
    std::unique_ptr<platform::IoEngine> Open(int, unsigned depth, std::string& refused) override {
        refused.clear();
        return std::make_unique<Scripted>(depth, 1000000, all, lock); // 1 ms each
    }
    std::vector<platform::IoCompletion> all;
    std::mutex lock;
};

} // namespace

// A profile's figures are of its window alone, on every thread: the I/Os that began in the
// warm-up or ended after the window are not counted, the window is the seconds asked for, its
// IOPS the counted I/Os over them, and on three threads the sum of all three queues'.
TEST(StorageProfile, TheWindowCountsItsOwnIosOnEveryThread) {
    const kinetra::StorageProfile& q4 = kinetra::StoragePresets().front().profiles[0]; // SEQ1M Q8
    struct Case {
        int threads;
    };
    for (const Case c : {Case{1}, Case{3}}) {
        SCOPED_TRACE(c.threads);
        ScriptedEngines engines;
        const platform::Installed<platform::IoEngines> installed(platform::InstallIoEngines,
                                                                 &engines);
        std::string engine;
        const std::uint64_t before = platform::MonotonicNs();
        const kinetra::StorageFigures f = kinetra::RunStorageProfile(
            -1, 1ll << 30, 4096, q4, 0.2, 0.1, engine, {}, false, c.threads);
        EXPECT_EQ(engine, "scripted");
        EXPECT_EQ(f.failure, "");
        EXPECT_DOUBLE_EQ(f.seconds, 0.2);
        EXPECT_DOUBLE_EQ(f.Iops(), double(f.ios) / 0.2);
        // Every I/O wholly inside the window, the window taken from just before the call (so
        // a few I/Os at its edges may fall either way, a queue's depth a thread at most).
        const std::uint64_t from = before + 100000000, to = from + 200000000;
        std::uint64_t inside = 0, all = 0;
        for (const platform::IoCompletion& io : engines.all) {
            ++all;
            inside += io.startNs >= from && io.endNs <= to;
        }
        const double edge = double(q4.depth) * c.threads;
        EXPECT_NEAR(double(f.ios), double(inside), edge) << all << " I/Os in all";
        EXPECT_LT(double(f.ios), double(all) - edge) << "the warm-up's I/Os are not counted";
        EXPECT_EQ(f.bytes, f.ios * q4.bytes);
        EXPECT_LE(f.inFlight, double(q4.depth) * c.threads + 1e-9);
        EXPECT_GT(f.inFlight, double(q4.depth) * (c.threads - 1)) << "every thread's queue counts";
    }
}
