// Summary figures of a series of single results.
#pragma once

#include <vector>

namespace kinetra {

struct ResultStats {
    double median = 0, min = 0, max = 0;
    double cv = 0; // coefficient of variation: sample standard deviation over the mean
    // A 95 % confidence interval of the median, from the order statistics (distribution-free:
    // the ranks whose binomial(n, 1/2) coverage is at least 95 %). Not a number with fewer
    // than 6 results, where no two ranks cover 95 %. Always ciLow <= median <= ciHigh.
    double ciLow = 0, ciHigh = 0;
};

// REQUIRES: every value finite (throws std::domain_error otherwise).
ResultStats StatsOf(std::vector<double> values);

// The rank k of the median's interval for n results: the largest k with P(B < k) <= 2.5 %
// for B ~ binomial(n, 1/2), so that the k-th smallest and the k-th largest of n results
// bracket the median with at least 95 %; 0 when no k does (n < 6). Summed in log space, so
// it holds at any n.
std::size_t MedianIntervalRank(std::size_t n);

// Throws std::domain_error naming `what` when a value is not finite.
void RequireFinite(const std::vector<double>& values, const char* what);

} // namespace kinetra
