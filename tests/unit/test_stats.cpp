#include "stats/compare.h"
#include "stats/result_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

using namespace kinetra;

namespace {

TEST(ResultStats, MedianSpreadAndTheMediansInterval) {
    const ResultStats s = StatsOf({4, 1, 3, 2});
    EXPECT_EQ(s.median, 2.5);
    EXPECT_EQ(s.min, 1);
    EXPECT_EQ(s.max, 4);
    EXPECT_NEAR(s.cv, 0.5164, 1e-4);
    EXPECT_TRUE(std::isnan(s.ciLow)); // four results bracket the median with less than 95 %

    // The median's interval from the order statistics, against the ranks of published tables
    // (n = 6: 1st and 6th, n = 10: 2nd and 9th, n = 20: 6th and 15th, n = 100: 40th and 61st).
    struct Ranks {
        int n, low, high;
    };
    for (const Ranks& c :
         {Ranks{5, 0, 0}, Ranks{6, 1, 6}, Ranks{10, 2, 9}, Ranks{20, 6, 15}, Ranks{100, 40, 61}}) {
        std::vector<double> v;
        for (int i = c.n; i >= 1; --i)
            v.push_back(i); // the k-th smallest is k
        const ResultStats r = StatsOf(v);
        if (c.low == 0) {
            EXPECT_TRUE(std::isnan(r.ciLow) && std::isnan(r.ciHigh)) << c.n;
            continue;
        }
        EXPECT_EQ(r.ciLow, c.low) << c.n;
        EXPECT_EQ(r.ciHigh, c.high) << c.n;
    }
}

TEST(ResultStats, TheMediansIntervalHoldsAtEveryCount) {
    // From 1075 results on, 0.5^n is below the smallest double: the interval must not turn
    // round there. Its rank follows the normal approximation n/2 - 0.98 sqrt(n) closely.
    for (const std::size_t n : {1074u, 1075u, 1076u, 5000u, 100000u}) {
        const std::size_t k = kinetra::MedianIntervalRank(n);
        const double expected = double(n) / 2 - 0.98 * std::sqrt(double(n));
        EXPECT_NEAR(double(k), expected, 2.0) << n;
        std::vector<double> v;
        for (std::size_t i = 0; i < n; ++i)
            v.push_back(double((i * 7919) % n)); // 0 .. n-1 in a scrambled order
        const ResultStats r = StatsOf(v);
        EXPECT_LE(r.ciLow, r.median) << n;
        EXPECT_GE(r.ciHigh, r.median) << n;
        EXPECT_EQ(r.ciLow, double(k - 1)) << n; // the k-th smallest of 0 .. n-1
        EXPECT_EQ(r.ciHigh, double(n - k)) << n;
    }
}

} // namespace

namespace {

TEST(RankTest, PValuesAgainstPublishedOnes) {
    // Exact two-sided p-values as R's wilcox.test gives them (no ties).
    struct Case {
        const char* name;
        std::vector<double> a, b;
        double p;
    };
    const Case cases[] = {
        {"five below five", {1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, 0.0079365},
        {"three below three", {1, 2, 3}, {4, 5, 6}, 0.1},
        {"interleaved", {1, 3, 5, 7, 9}, {2, 4, 6, 8, 10}, 0.6905},
        {"R's own example (one-sided 0.1272)",
         {0.80, 0.83, 1.89, 1.04, 1.45, 1.38, 1.91, 1.64, 0.73, 1.46},
         {1.15, 0.88, 0.90, 0.74, 1.21},
         0.2544},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(kinetra::MannWhitneyP(c.a, c.b), c.p, 5e-5) << c.name;
        EXPECT_NEAR(kinetra::MannWhitneyP(c.b, c.a), c.p, 5e-5) << c.name << ", swapped";
    }
    // Large samples or ties: the normal approximation.
    std::vector<double> low, high, same;
    for (int i = 0; i < 60; ++i) {
        low.push_back(i);
        high.push_back(100 + i);
        same.push_back(i % 7);
    }
    EXPECT_LT(kinetra::MannWhitneyP(low, high), 1e-15);
    // Ties: their mean ranks and the variance's tie term (R's wilcox.test with correct=TRUE:
    // 0.022410; without the tie term it would be 0.024028).
    const std::vector<double> tiedA = {1.1, 2.2, 2.2, 3.3, 4.4, 4.4, 5.5},
                              tiedB = {2.2, 4.4, 5.5, 5.5, 6.6, 7.7, 8.8, 8.8};
    EXPECT_NEAR(kinetra::MannWhitneyP(tiedA, tiedB), 0.022410, 5e-6);
    EXPECT_GT(kinetra::MannWhitneyP(same, same), 0.99);
    EXPECT_EQ(kinetra::MannWhitneyP({}, {1, 2}), 1.0);
    // The exact distribution at its largest (50 against 50, 1e29 arrangements): complete
    // separation has p = 2 / C(100, 50); an interleaving matches the approximation.
    std::vector<double> a50, b50, odd, even;
    for (int i = 0; i < 50; ++i) {
        a50.push_back(i);
        b50.push_back(50 + i);
        odd.push_back(2 * i + 1);
        even.push_back(2 * i);
    }
    EXPECT_NEAR(kinetra::MannWhitneyP(a50, b50) / (2 / 1.0089134454556419e29), 1.0, 1e-9);
    EXPECT_NEAR(kinetra::MannWhitneyP(odd, even), 0.866471752, 1e-8); // counted exactly
}

// Welch's test of the logs, against a value computed apart (the t statistic, Satterthwaite's
// degrees of freedom and the t distribution's tail integrated numerically): p = 0.0046597,
// two-sided, so that it is significant at 0.005 and not at 0.004 (a one-sided p, or a test at
// twice its level, would be both).
TEST(Welch, PValueAgainstOneComputedApart) {
    const std::vector<double> baseline = {100, 102, 98, 101}, contender = {95, 97, 94, 96.5, 95.5};
    const kinetra::Comparison c = kinetra::CompareOnceEach(baseline, contender, 0.01, false);
    EXPECT_NEAR(c.pValue, 0.0046597022, 1e-8);
    EXPECT_NEAR(c.ciLow * c.ciHigh, 0.95366066578 * 0.95366066578, 1e-3); // about the estimate
    EXPECT_EQ(kinetra::CompareOnceEach(baseline, contender, 0, false, 0.005).verdict,
              Verdict::Slower);
    EXPECT_NE(kinetra::CompareOnceEach(baseline, contender, 0, false, 0.004).verdict,
              Verdict::Slower);
}

// A side of `processes` processes of `runs` results each: each process at its own level
// (spread evenly over level * (1 +- spread), in a shuffled order), its runs within +-0.5 %.
kinetra::ProcessResults Side(double level, double spread, int processes = 8, int runs = 20,
                             int order = 3) {
    kinetra::ProcessResults side;
    for (int p = 0; p < processes; ++p) {
        // A permutation of the levels: `order` steps through them when prime to their count.
        const int slot = std::gcd(order, processes) == 1 ? (p * order) % processes : p;
        const double at =
            level * (1 + spread * (processes > 1 ? 2.0 * slot / (processes - 1) - 1 : 0));
        std::vector<double> results;
        for (int r = 0; r < runs; ++r)
            results.push_back(at * (1 + 0.005 * ((r * 7 % 11) / 5.0 - 1)));
        side.push_back(results);
    }
    return side;
}

// One record a side: the drift between their time slots is not seen, and is taken to be what
// records of a shared host show (3 %), said as assumed. A machine 0.9 as fast never reads the
// same for tight processes; 0.8 is slower; the same machine, tight, is the same within 10 %.
TEST(Compare, OneRecordASideRestsOnAnAssumedDrift) {
    using kinetra::Verdict;
    const struct {
        double level;
        Verdict verdict;
    } cases[] = {{100, Verdict::Same},
                 {90, Verdict::Inconclusive},
                 {110, Verdict::Inconclusive},
                 {80, Verdict::Slower},
                 {125, Verdict::Faster}};
    for (const auto& c : cases) {
        const kinetra::Comparison r =
            kinetra::Compare(Side(100, 0.005), Side(c.level, 0.005, 8, 20, 5), 0, 0, 0.10);
        EXPECT_EQ(kinetra::VerdictName(r.verdict), std::string(kinetra::VerdictName(c.verdict)))
            << c.level;
        EXPECT_TRUE(r.driftAssumed) << c.level;
        // Wide by the drift of two slots: about 8 % either way at 95 %.
        EXPECT_GT(std::log(r.ciHigh / r.ciLow),
                  2 * 1.96 * kinetra::kAssumedSlotSpread * 1.41 * 0.95)
            << c.level;
    }
    // Several records a side measure the drift: nothing is assumed.
    kinetra::RecordResults three;
    for (double level : {99.0, 100.0, 101.0})
        three.push_back(Side(level, 0.005));
    EXPECT_FALSE(kinetra::Compare(three, three, 0, 0, 0.10).driftAssumed);
}

// The band --threshold=auto sets holds what it says: a further record of the machine lies
// within it 95 % of the time, with 3 records as with 10 (seeded simulation of log-normal
// records; 2 sd in place of Student's t held 81 % with 3).
TEST(Compare, ThePredictionBandHoldsAFurtherRecordNinetyFivePercentOfTheTime) {
    std::mt19937 random(20270105);
    std::normal_distribution<double> slot(0, 0.031);
    for (int n : {3, 5, 10}) {
        constexpr int kTrials = 20000;
        int held = 0;
        for (int trial = 0; trial < kTrials; ++trial) {
            std::vector<double> logs(static_cast<std::size_t>(n));
            for (double& l : logs)
                l = slot(random);
            const double mean = std::accumulate(logs.begin(), logs.end(), 0.0) / n;
            double squares = 0;
            for (double l : logs)
                squares += (l - mean) * (l - mean);
            const double band = kinetra::PredictionBand(std::sqrt(squares / (n - 1)), n);
            held += std::abs(slot(random) - mean) <= std::log1p(band);
        }
        EXPECT_NEAR(double(held) / kTrials, 0.95, 0.01) << n << " records";
    }
}

TEST(Compare, VerdictsOverProcessesOnSidesWhoseAnswerIsKnown) {
    using kinetra::Verdict;
    struct Case {
        const char* name;
        kinetra::ProcessResults baseline, contender;
        Verdict verdict;
        double ratio;
    };
    const Case cases[] = {
        // The same machine, its processes in another order: never faster or slower.
        {"A/A, tight", Side(100, 0.005), Side(100, 0.005, 8, 20, 5), Verdict::Same, 1.0},
        {"A/A, processes spread +-20 %", Side(100, 0.2), Side(100, 0.2, 8, 20, 5),
         Verdict::Inconclusive, 1.0},
        {"halved", Side(100, 0.1), Side(50, 0.1, 8, 20, 5), Verdict::Slower, 0.5},
        {"doubled", Side(100, 0.1), Side(200, 0.1), Verdict::Faster, 2.0},
        // Real and tight, but inside the 5 % band: same.
        {"2 % faster, tight", Side(100, 0.005), Side(102, 0.005), Verdict::Same, 1.02},
        // 8 % faster, but the processes spread +-30 %: cannot tell.
        {"8 % in wide noise", Side(100, 0.3), Side(108, 0.3, 8, 20, 5), Verdict::Inconclusive,
         1.08},
        // Beyond the band and beyond the noise: a verdict even for a modest difference.
        {"10 % slower, tight", Side(100, 0.01), Side(90, 0.01), Verdict::Slower, 0.9},
        // Either side of the band's edge at 0.95: the interval wholly beyond it, or inside.
        {"6 % slower, tight", Side(100, 0.005), Side(94, 0.005), Verdict::Slower, 0.94},
        {"4 % slower, tight", Side(100, 0.005), Side(96, 0.005), Verdict::Same, 0.96},
        // Beyond the edge, but the interval reaches over it: the noise does not tell.
        {"6 % slower, spread +-5 %", Side(100, 0.05), Side(94, 0.05, 8, 20, 5),
         Verdict::Inconclusive, 0.94},
        // One process a side: the noise between processes is not known, however many runs.
        {"one process each", Side(100, 0, 1, 400), Side(50, 0, 1, 400), Verdict::Unknown, 0.5},
        {"two against eight", Side(100, 0.1, 2), Side(50, 0.1), Verdict::Unknown, 0.5},
        {"eight against two", Side(100, 0.1), Side(50, 0.1, 2), Verdict::Unknown, 0.5},
        {"eight against one", Side(100, 0.1), Side(200, 0, 1, 400), Verdict::Unknown, 2},
        // Three processes tell their spread, but the rank test cannot reach 0.05 with three
        // against three (p = 2/20 at best) or four against three (2/35): no verdict, not even
        // same, which alone would pass whatever the figures.
        {"three against three", Side(100, 0.1, 3), Side(50, 0.1, 3), Verdict::Unknown, 0.5},
        {"three against three alike", Side(100, 0.01, 3), Side(100, 0.01, 3), Verdict::Unknown, 1},
        {"four against three", Side(100, 0.1, 4), Side(50, 0.1, 3), Verdict::Unknown, 0.5},
        {"four against four", Side(100, 0.1, 4), Side(50, 0.1, 4), Verdict::Slower, 0.5},
        {"five against three", Side(100, 0.1, 5), Side(50, 0.1, 3), Verdict::Slower, 0.5},
    };
    for (const Case& c : cases) {
        // Processes of one time slot, as simulated: no drift between the sides' slots.
        const kinetra::Comparison r =
            kinetra::Compare(c.baseline, c.contender, 0, 0, 0.05, 0.05, 0);
        EXPECT_EQ(kinetra::VerdictName(r.verdict), std::string(kinetra::VerdictName(c.verdict)))
            << c.name;
        EXPECT_NEAR(r.ratio, c.ratio, 0.02 * c.ratio) << c.name;
        if (r.verdict != Verdict::Unknown) {
            EXPECT_LE(r.ciLow, r.ratio) << c.name;
            EXPECT_GE(r.ciHigh, r.ratio) << c.name;
        } else {
            EXPECT_FALSE(r.reason.empty()) << c.name;
        }
    }
    // The interval is as wide as the processes spread, not as the runs inside them: with
    // +-20 % between processes it cannot be a few percent wide.
    const kinetra::Comparison wide = kinetra::Compare(Side(100, 0.2), Side(100, 0.2), 0, 0, 0.05);
    EXPECT_GT(wide.ciHigh / wide.ciLow, 1.1);
    EXPECT_NEAR(wide.spread, 0.4, 0.01);
    EXPECT_EQ(wide.baselineProcesses, 8);
    // The smallest p of the rank test: twice one order of C(n + m, n).
    EXPECT_DOUBLE_EQ(kinetra::SmallestRankP(3, 3), 0.1);
    EXPECT_DOUBLE_EQ(kinetra::SmallestRankP(4, 3), 2.0 / 35);
    EXPECT_DOUBLE_EQ(kinetra::SmallestRankP(4, 4), 2.0 / 70);
    EXPECT_DOUBLE_EQ(kinetra::SmallestRankP(1, 1), 1.0);
    // Fewer than five results on either side: unknown, with the ratio of the averages.
    const kinetra::Comparison few = kinetra::Compare(Side(100, 0.1), {{200}}, 100, 200, 0.05);
    EXPECT_EQ(few.verdict, Verdict::Unknown);
    EXPECT_EQ(few.ratio, 2.0);
    EXPECT_TRUE(std::isnan(few.pValue));
    // Both sides are resampled: against a side of one constant value the interval still
    // has the width of the other's processes.
    const kinetra::Interval oneSided =
        kinetra::BootstrapRatioInterval(Side(100, 0, 8), Side(100, 0.2, 8));
    EXPECT_GT(oneSided.high / oneSided.low, 1.1);
    const kinetra::Interval otherSided =
        kinetra::BootstrapRatioInterval(Side(100, 0.2, 8), Side(100, 0, 8));
    EXPECT_GT(otherSided.high / otherSided.low, 1.1);
    // The same inputs give the same interval every time.
    EXPECT_EQ(kinetra::BootstrapRatioInterval(Side(100, 0.1), Side(90, 0.1)).low,
              kinetra::BootstrapRatioInterval(Side(100, 0.1), Side(90, 0.1)).low);
}

// Records a minute apart: the machine's pace moved 10 % between them, its processes within
// each record are tight. Three records a side see it and give no verdict, with an interval
// at least as wide as the same processes give taken as one record a side.
TEST(Compare, RecordsOfOneSideShowTheirDrift) {
    const kinetra::RecordResults baseline = {Side(100, 0.005), Side(100, 0.005, 8, 20, 5),
                                             Side(110, 0.005)};
    const kinetra::RecordResults contender = {Side(110, 0.005), Side(110, 0.005, 8, 20, 5),
                                              Side(100, 0.005)};
    const kinetra::Comparison byRecords = kinetra::Compare(baseline, contender, 0, 0, 0.05);
    EXPECT_EQ(byRecords.verdict, kinetra::Verdict::Inconclusive);
    EXPECT_LE(byRecords.ciLow, 1.0);
    EXPECT_GE(byRecords.ciHigh, 1.1);
    const auto pooled = [](const kinetra::RecordResults& side) {
        kinetra::ProcessResults all;
        for (const kinetra::ProcessResults& record : side)
            all.insert(all.end(), record.begin(), record.end());
        return all;
    };
    const kinetra::Comparison asOne =
        kinetra::Compare(pooled(baseline), pooled(contender), 0, 0, 0.05);
    EXPECT_NE(asOne.verdict, kinetra::Verdict::Faster);
    EXPECT_EQ(asOne.baselineProcesses, byRecords.baselineProcesses);
    EXPECT_GE(byRecords.ciHigh / byRecords.ciLow, asOne.ciHigh / asOne.ciLow);

    // A record's figure is the median of its processes', whichever came first: each record
    // here starts with an outlier at 1.5 times its level.
    const auto withOutlier = [](double level) {
        kinetra::ProcessResults record = Side(level, 0.005, 6);
        record.insert(record.begin(), std::vector<double>(20, 1.5 * level));
        return record;
    };
    const kinetra::Comparison figures =
        kinetra::Compare({withOutlier(100), withOutlier(120), withOutlier(80)},
                         {withOutlier(50), withOutlier(60), withOutlier(40)}, 0, 0, 0.05);
    ASSERT_TRUE(figures.baselineRecordsDiffer);
    EXPECT_NEAR(figures.baselineFigure, std::cbrt(100.0 * 120 * 80), 0.5);
    EXPECT_NEAR(figures.contenderFigure, std::cbrt(50.0 * 60 * 40), 0.25);
}

TEST(Statistics, RefuseValuesThatAreNotFinite) {
    const double nan = std::nan(""), inf = HUGE_VAL;
    EXPECT_THROW(kinetra::StatsOf({1, nan, 2}), std::domain_error);
    EXPECT_THROW(kinetra::StatsOf({inf}), std::domain_error);
    EXPECT_THROW(kinetra::MannWhitneyP({1, 2, nan}, {3, 4}), std::domain_error);
    EXPECT_THROW(kinetra::MedianOf({-inf, 1}), std::domain_error);
    kinetra::ProcessResults withNan = Side(100, 0.1);
    withNan[3][5] = nan;
    EXPECT_THROW(kinetra::Compare(Side(100, 0.1), withNan, 0, 0, 0.05), std::domain_error);
    EXPECT_THROW(kinetra::BootstrapRatioInterval(withNan, Side(100, 0.1)), std::domain_error);
}

// The median of a resample drawn from the order statistics is as likely to be each value as
// the median of runs drawn one by one: the two frequencies agree within their Monte-Carlo
// error (4 standard errors) at odd and even counts; and an interval from it holds (above).
TEST(Bootstrap, TheMedianOfDrawsHasThePlainBootstrapsDistribution) {
    std::mt19937_64 random(7);
    constexpr int kDraws = 200000;
    for (const std::size_t n : {1u, 2u, 3u, 8u, 25u}) {
        std::vector<double> sorted;
        for (std::size_t i = 0; i < n; ++i)
            sorted.push_back(double(i * i)); // unevenly spaced: a midpoint is told from a value
        std::map<double, int> shortcut, plain;
        std::vector<double> runs(n);
        for (int d = 0; d < kDraws; ++d) {
            ++shortcut[MedianOfDraws(sorted, random)];
            for (double& x : runs)
                x = sorted[std::uniform_int_distribution<std::size_t>(0, n - 1)(random)];
            ++plain[MedianOf(runs)];
        }
        for (const auto& [value, count] : plain) {
            const double p = double(count) / kDraws, q = double(shortcut[value]) / kDraws;
            const double error = std::sqrt(2 * p * (1 - p) / kDraws);
            EXPECT_NEAR(q, p, 4 * error + 1e-4) << n << " results, median " << value;
        }
        for (const auto& [value, count] : shortcut)
            EXPECT_TRUE(plain.count(value)) << n << " results: never drawn plainly: " << value;
    }
    // Two results: the median is the first, the mean or the second, a quarter, half, a quarter.
    std::map<double, int> two;
    for (int d = 0; d < kDraws; ++d)
        ++two[MedianOfDraws({1, 3}, random)];
    EXPECT_NEAR(two[1] / double(kDraws), 0.25, 0.005);
    EXPECT_NEAR(two[2] / double(kDraws), 0.50, 0.005);
    EXPECT_NEAR(two[3] / double(kDraws), 0.25, 0.005);
}

// Results near the largest double: every median, mean and spread stays a finite number (a
// midpoint or a sum of two such results passes the double's range).
TEST(Statistics, StayFiniteAtTheEdgeOfTheDoubleRange) {
    const double big = std::numeric_limits<double>::max();
    const std::vector<std::vector<double>> series = {
        {big, big},
        {big * 0.9, big, big * 0.95, big},
        {1e308, 1e308, 1e308, 1e308, 1e308, 1e308, 1e308},
        {big, 0, big, 0},
    };
    for (const std::vector<double>& values : series) {
        const ResultStats s = StatsOf(values);
        for (double v : {s.median, s.min, s.max, s.cv})
            EXPECT_TRUE(std::isfinite(v)) << values.size() << " values, first " << values[0];
        EXPECT_TRUE(std::isfinite(MedianOf(values)));
        EXPECT_GE(s.median, s.min);
        EXPECT_LE(s.median, s.max);
    }
    EXPECT_EQ(MedianOf({big, big}), big);
    EXPECT_EQ(StatsOf({big, big}).cv, 0);
    // Two sides of such results compare as any others do.
    ProcessResults baseline = Side(1, 0.05), contender = Side(1, 0.05);
    for (ProcessResults* side : {&baseline, &contender})
        for (std::vector<double>& process : *side)
            for (double& x : process)
                x *= 1e308 / 1.2;
    const Comparison c = Compare(baseline, contender, 1e308, 1e308, 0.10, 0.05, 0);
    EXPECT_TRUE(std::isfinite(c.ratio) && std::isfinite(c.ciLow) && std::isfinite(c.ciHigh));
    EXPECT_EQ(c.verdict, Verdict::Same) << c.ratio;
}

} // namespace

namespace {

// Sides whose true ratio is known: processes at levels drawn from a log-normal spread (sd
// `sigma` in log), five tight runs each. Over many such pairs a 95 % interval holds the true
// ratio in about 95 of 100 (here 0.955 to 0.975 over seeds; a 90 % interval gives 0.92 to
// 0.935).
TEST(Compare, TheIntervalHoldsTheTrueRatioAsOftenAsItsLevelSays) {
    std::mt19937_64 random(20261220);
    std::normal_distribution<double> noise(0, 1);
    const auto side = [&](double level, double sigma, int processes) {
        kinetra::ProcessResults s;
        for (int p = 0; p < processes; ++p) {
            const double at = level * std::exp(sigma * noise(random));
            s.push_back({at, at * 1.001, at * 0.999, at * 1.002, at * 0.998});
        }
        return s;
    };
    int held = 0;
    const int pairs = 600;
    for (int i = 0; i < pairs; ++i) {
        const kinetra::Interval in =
            kinetra::BootstrapRatioInterval(side(100, 0.1, 12), side(80, 0.1, 12), 1000);
        held += in.low <= 0.8 && 0.8 <= in.high;
    }
    const double coverage = double(held) / pairs;
    EXPECT_GT(coverage, 0.945) << coverage;
    EXPECT_LT(coverage, 0.99) << coverage;
}

// Records of a simulated machine: each record's pace drawn with `between` (sd in log) around
// `level`, its processes with `within` around the record's, five tight runs each.
kinetra::RecordResults Records(std::mt19937_64& random, int records, double level, double between,
                               double within) {
    std::normal_distribution<double> z(0, 1);
    kinetra::RecordResults side;
    for (int r = 0; r < records; ++r) {
        const double pace = level * std::exp(between * z(random));
        kinetra::ProcessResults& processes = side.emplace_back();
        for (int p = 0; p < 8; ++p) {
            const double at = pace * std::exp(within * z(random));
            processes.push_back({at, at * 1.001, at * 0.999, at * 1.002, at * 0.998});
        }
    }
    return side;
}

// Several records a side add power as far as they agree, and no more: where the records
// differ only as their processes do, three a side find a 0.8 in wide process noise more
// often than one a side; where the records differ beyond their processes, three a side keep
// the level of their test (no band: only the test stands between noise and a verdict) and
// their interval holds the true ratio as often as it says, where one record a side cannot
// see that noise and is wrong most of the time.
TEST(Compare, SeveralRecordsAddPowerAsFarAsTheyAgree) {
    std::mt19937_64 random(20261221);
    const auto decided = [](const kinetra::Comparison& c) {
        return c.verdict == Verdict::Faster || c.verdict == Verdict::Slower;
    };
    constexpr int kPairs = 80;
    int slowerOne = 0, slowerThree = 0;
    for (int i = 0; i < kPairs; ++i) {
        const kinetra::RecordResults base = Records(random, 3, 100, 0, 0.15),
                                     slow = Records(random, 3, 80, 0, 0.15);
        slowerOne += kinetra::Compare({base[0]}, {slow[0]}, 0, 0, 0.1).verdict == Verdict::Slower;
        slowerThree += kinetra::Compare(base, slow, 0, 0, 0.1).verdict == Verdict::Slower;
    }
    EXPECT_GT(slowerThree, slowerOne + kPairs / 10) << "of " << kPairs;

    int wrongOne = 0, wrongThree = 0, held = 0, byRecords = 0;
    for (int i = 0; i < kPairs; ++i) {
        const kinetra::RecordResults a = Records(random, 3, 100, 0.1, 0.05),
                                     b = Records(random, 3, 100, 0.1, 0.05);
        wrongOne += decided(kinetra::Compare({a[0]}, {b[0]}, 0, 0, 0));
        const kinetra::Comparison three = kinetra::Compare(a, b, 0, 0, 0);
        wrongThree += decided(three);
        byRecords += three.baselineRecordsDiffer;
        const kinetra::Comparison slower =
            kinetra::Compare(a, Records(random, 3, 80, 0.1, 0.05), 0, 0, 0.1);
        held += slower.ciLow <= 0.8 && 0.8 <= slower.ciHigh;
    }
    EXPECT_GT(byRecords, kPairs * 3 / 4);
    // The printed ratio is the estimate the interval is of: always inside it, however the
    // records differ (the ratio of the process medians was not: 0.864 printed with an interval
    // of 0.917-1.036).
    std::mt19937_64 again(20270102);
    for (int i = 0; i < kPairs; ++i) {
        const kinetra::Comparison c = kinetra::Compare(Records(again, 3, 100, 0.1, 0.05),
                                                       Records(again, 3, 95, 0.1, 0.05), 0, 0, 0.1);
        EXPECT_LE(c.ciLow, c.ratio) << i;
        EXPECT_GE(c.ciHigh, c.ratio) << i;
    }
    // Records of unlike sizes: one of 14 processes at 110, four of 3 at about 100. Their
    // processes' median is 110, the records' is about 102: the ratio of medians, 0.91, lay
    // outside the records' interval.
    const kinetra::RecordResults unlike = {Side(110, 0.002, 14), Side(100, 0.002, 3),
                                           Side(101, 0.002, 3), Side(99, 0.002, 3),
                                           Side(100, 0.002, 3)};
    const kinetra::RecordResults even = {Side(100, 0.002, 3), Side(101, 0.002, 3),
                                         Side(99, 0.002, 3), Side(100, 0.002, 3),
                                         Side(100.5, 0.002, 3)};
    const kinetra::Comparison skewed = kinetra::Compare(unlike, even, 0, 0, 0.1);
    ASSERT_TRUE(skewed.baselineRecordsDiffer);
    EXPECT_LE(skewed.ciLow, skewed.ratio);
    EXPECT_GE(skewed.ciHigh, skewed.ratio);
    EXPECT_NEAR(skewed.contenderFigure / skewed.baselineFigure, skewed.ratio, 1e-12);
    EXPECT_LE(wrongThree, kPairs * 8 / 100) << "of " << kPairs;
    EXPECT_GT(wrongOne, kPairs / 2) << "of " << kPairs;
    EXPECT_GE(held, kPairs * 90 / 100) << "of " << kPairs;
}

// A side of one record is one time slot too: against several records that differ, its own
// slot's effect is in its figure as much as in any of theirs. Where its processes stood for
// it (as units beside the other side's records, or pooled after each side's own preliminary
// test), A/A pairs of three records against one with slots 0.02 apart and processes 0.03 gave
// wrong verdicts in 16 % at 0.05; with the one record's variance taken from the other side's
// spread between records, and one preliminary test of both sides' records, about 5 %.
TEST(Compare, ASideOfOneRecordIsOneTimeSlot) {
    std::mt19937_64 random(20270103);
    constexpr int kPairs = 150;
    int wrong = 0, held = 0;
    for (int i = 0; i < kPairs; ++i) {
        const kinetra::RecordResults three = Records(random, 3, 100, 0.02, 0.03),
                                     one = Records(random, 1, 100, 0.02, 0.03);
        const kinetra::Comparison c =
            i % 2 ? kinetra::Compare(three, one, 0, 0, 0) : kinetra::Compare(one, three, 0, 0, 0);
        wrong += c.verdict == Verdict::Faster || c.verdict == Verdict::Slower;
        held += c.ciLow <= 1 && 1 <= c.ciHigh;
        if (c.baselineRecordsDiffer) {
            EXPECT_TRUE(c.contenderRecordsDiffer) << "both sides by their slots";
            EXPECT_LE(c.ciLow, c.ratio);
            EXPECT_GE(c.ciHigh, c.ratio);
        }
    }
    EXPECT_LE(wrong, kPairs * 8 / 100) << "of " << kPairs;
    EXPECT_GE(held, kPairs * 92 / 100) << "of " << kPairs;
}

} // namespace

namespace {

// Processes of a simulated machine: each process's level drawn around `level` with `spread`
// (relative, normal) between processes, its runs 1 % around it.
kinetra::ProcessResults Drawn(std::mt19937& random, double level, double spread, int processes,
                              int runs = 5) {
    std::normal_distribution<double> between(1, spread), within(1, 0.01);
    kinetra::ProcessResults side;
    for (int p = 0; p < processes; ++p) {
        const double at = level * std::max(0.2, between(random));
        std::vector<double> results;
        for (int r = 0; r < runs; ++r)
            results.push_back(at * within(random));
        side.push_back(results);
    }
    return side;
}

// The gate's design on a seeded simulation: a baseline of 8 processes; the contender's
// processes come 8 a batch, compared again after each, up to 5 batches, each look at
// GateAlpha(5). A/A without a noise band: a wrong verdict at any look in at most 5 % of the
// gates, where 0.05 at every look gives more; a clear difference is found at the first look,
// a small one in wide noise is not.
TEST(Gate, LooksAgainWithoutMoreWrongVerdictsThanItPromises) {
    constexpr int kLooks = 5, kBatch = 8, kGates = 40;
    const double alpha = kinetra::GateAlpha(kLooks);
    EXPECT_DOUBLE_EQ(alpha, 0.01);
    std::mt19937 random(20261221);
    int wrong = 0, wrongUnadjusted = 0;
    for (int g = 0; g < kGates; ++g) {
        const kinetra::ProcessResults baseline = Drawn(random, 100, 0.1, 8);
        kinetra::ProcessResults contender;
        bool any = false, anyUnadjusted = false;
        for (int look = 1; look <= kLooks; ++look) {
            const kinetra::ProcessResults batch = Drawn(random, 100, 0.1, kBatch);
            contender.insert(contender.end(), batch.begin(), batch.end());
            const auto decided = [](const kinetra::Comparison& c) {
                return c.verdict == Verdict::Faster || c.verdict == Verdict::Slower;
            };
            // No band: only the test's level stands between noise and a verdict.
            // (The simulated processes share one time slot: no drift between the sides.)
            any = any || decided(kinetra::Compare(baseline, contender, 0, 0, 0, alpha, 0));
            anyUnadjusted =
                anyUnadjusted || decided(kinetra::Compare(baseline, contender, 0, 0, 0, 0.05, 0));
        }
        wrong += any;
        wrongUnadjusted += anyUnadjusted;
    }
    EXPECT_LE(wrong, kGates * 5 / 100) << "A/A gates with a wrong verdict";
    EXPECT_GT(wrongUnadjusted, wrong);

    // A halving: slower at the first look.
    const kinetra::ProcessResults baseline = Drawn(random, 100, 0.1, 8);
    EXPECT_EQ(kinetra::Compare(baseline, Drawn(random, 50, 0.1, kBatch), 0, 0, 0.05, alpha).verdict,
              Verdict::Slower);
    // 7 % in 10 % noise against a 5 % band: not decided after one batch.
    const kinetra::Comparison open =
        kinetra::Compare(baseline, Drawn(random, 107, 0.1, kBatch), 0, 0, 0.05, alpha);
    EXPECT_TRUE(open.verdict == Verdict::Inconclusive) << kinetra::VerdictName(open.verdict);
}

} // namespace
