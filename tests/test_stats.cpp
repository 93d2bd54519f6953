#include "stats/compare.h"
#include "stats/result_stats.h"

#include <gtest/gtest.h>

#include <cmath>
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
    EXPECT_GT(kinetra::MannWhitneyP(same, same), 0.99);
    EXPECT_EQ(kinetra::MannWhitneyP({}, {1, 2}), 1.0);
}

TEST(Compare, VerdictsOnSamplesWhoseAnswerIsKnown) {
    std::vector<double> base, doubled, halved, noisy, near;
    for (int i = 0; i < 20; ++i) {
        const double x = 100 + (i % 5) - 2; // 98 .. 102
        base.push_back(x);
        doubled.push_back(2 * x);
        halved.push_back(x / 2);
        noisy.push_back(100 + ((i * 7) % 5) - 2); // the same values in another order
        near.push_back(x * 1.02);                 // 2 % faster: real, inside the noise band
    }
    struct Case {
        const char* name;
        const std::vector<double>& contender;
        kinetra::Verdict verdict;
        double ratio;
    };
    const Case cases[] = {
        {"equal samples", base, kinetra::Verdict::Same, 1.0},
        {"overlapping noise", noisy, kinetra::Verdict::Same, 1.0},
        {"a 2x shift", doubled, kinetra::Verdict::Faster, 2.0},
        {"halved", halved, kinetra::Verdict::Slower, 0.5},
        {"2 % within a 5 % band", near, kinetra::Verdict::Same, 1.02},
    };
    for (const Case& c : cases) {
        const kinetra::Comparison r = kinetra::Compare(base, c.contender, 0, 0, 0.05);
        EXPECT_EQ(r.verdict, c.verdict) << c.name;
        EXPECT_NEAR(r.ratio, c.ratio, 1e-9) << c.name;
        EXPECT_LE(r.ciLow, r.ratio) << c.name;
        EXPECT_GE(r.ciHigh, r.ratio) << c.name;
    }
    // Fewer than five results on either side: unknown, with the ratio of the averages.
    const kinetra::Comparison few = kinetra::Compare(base, {200}, 100, 200, 0.05);
    EXPECT_EQ(few.verdict, kinetra::Verdict::Unknown);
    EXPECT_EQ(few.ratio, 2.0);
    EXPECT_TRUE(std::isnan(few.pValue));
    EXPECT_STREQ(kinetra::VerdictName(kinetra::Verdict::Slower), "slower");
    // The interval is the same every time for the same inputs.
    EXPECT_EQ(kinetra::BootstrapRatioInterval(base, doubled).low,
              kinetra::BootstrapRatioInterval(base, doubled).low);
}

} // namespace
