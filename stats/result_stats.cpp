#include "stats/result_stats.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

namespace kinetra {

void RequireFinite(const std::vector<double>& values, const char* what) {
    for (double x : values)
        if (!std::isfinite(x))
            throw std::domain_error(std::string(what) + ": a result is not a finite number");
}

std::size_t MedianIntervalRank(std::size_t n) {
    // P(B = k) as a logarithm, from log P(B = 0) = n log(1/2) on: at n = 1075 and above
    // 0.5^n itself is below the smallest double, and a sum started from it never moves.
    const double logHalf = std::log(0.5);
    double logTerm = double(n) * logHalf;
    double below = 0; // P(B < k)
    std::size_t k = 0;
    while (k < n) {
        const double term = std::exp(logTerm);
        if (below + term > 0.025)
            break;
        below += term;
        logTerm += std::log(double(n - k)) - std::log(double(k + 1));
        ++k;
    }
    return k;
}

ResultStats StatsOf(std::vector<double> v) {
    RequireFinite(v, "the statistics of a series");
    ResultStats s;
    s.ciLow = s.ciHigh = std::nan(""); // no interval until there are results enough
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    // A midpoint and sums that cannot leave the double's range: (a + b) / 2 of two results
    // near the largest double would be infinite. The spread is taken of the results scaled by
    // a power of two that brings the largest below 1: exact, so that it is the very same
    // figure wherever the plain sums would not overflow.
    s.median = n % 2 ? v[n / 2] : std::midpoint(v[n / 2 - 1], v[n / 2]);
    s.min = v.front();
    s.max = v.back();
    int exponent = 0;
    std::frexp(std::max(std::fabs(s.min), std::fabs(s.max)), &exponent);
    const double scale = std::ldexp(1.0, -exponent);
    double mean = 0;
    for (double x : v)
        mean += x * scale;
    mean /= double(n);
    double var = 0;
    for (double x : v)
        var += (x * scale - mean) * (x * scale - mean);
    s.cv = n > 1 && mean != 0 ? std::sqrt(var / double(n - 1)) / mean : 0;
    if (const std::size_t k = MedianIntervalRank(n); k >= 1) {
        s.ciLow = v[k - 1];
        s.ciHigh = v[n - k];
    }
    return s;
}

} // namespace kinetra
