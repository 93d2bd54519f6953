// Comparing two series of single results: pure functions of their inputs.
#pragma once

#include <string>
#include <vector>

namespace kinetra {

// Two-sided p-value of the Mann-Whitney U test that the two samples come from one
// distribution: exact where there are no ties and the samples are small (m * n <= 2500),
// else the normal approximation with tie and continuity corrections. 1 when a sample is empty.
double MannWhitneyP(const std::vector<double>& a, const std::vector<double>& b);

// The median of a sample (0 when it is empty).
double MedianOf(std::vector<double> values);

// A 95 % percentile-bootstrap interval of median(contender) / median(baseline), from
// `resamples` resamplings of each side with a fixed seed (the same inputs give the same
// interval every time).
struct Interval {
    double low, high;
};
Interval BootstrapRatioInterval(const std::vector<double>& baseline,
                                const std::vector<double>& contender, int resamples = 2000);

enum class Verdict { Faster, Slower, Same, Unknown };
const char* VerdictName(Verdict v); // "faster", "slower", "same", "unknown"

struct Comparison {
    double ratio = 0;             // contender / baseline: medians, or averages when unknown
    double ciLow = 0, ciHigh = 0; // not a number when unknown
    double pValue = 0;            // not a number when unknown
    Verdict verdict = Verdict::Unknown;
};
inline constexpr int kMinResultsToCompare = 5;

// Larger is better for every figure here, so a ratio above 1 is faster. Faster or slower
// only when the rank test is significant at 0.05 and the ratio lies outside 1 +- threshold;
// unknown when either side has fewer than kMinResultsToCompare results (then the ratio is
// that of `baselineAverage` and `contenderAverage`).
Comparison Compare(const std::vector<double>& baseline, const std::vector<double>& contender,
                   double baselineAverage, double contenderAverage, double threshold);

} // namespace kinetra
