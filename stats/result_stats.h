// Summary figures of a series of single results.
#pragma once

#include <vector>

namespace kinetra {

struct ResultStats {
    double median = 0, min = 0, max = 0;
    double cv = 0; // coefficient of variation: sample standard deviation over the mean
    // A 95 % confidence interval of the median, from the order statistics (distribution-free:
    // the ranks whose binomial(n, 1/2) coverage is at least 95 %). Not a number with fewer
    // than 6 results, where no two ranks cover 95 %.
    double ciLow = 0, ciHigh = 0;
};

ResultStats StatsOf(std::vector<double> values);

} // namespace kinetra
