// The storage test's figures from scripted reads: the latency histogram's percentiles and the
// mean number in flight, without a drive.
#include "bench/storage.h"
#include "stats/latency_histogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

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
