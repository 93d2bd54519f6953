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
