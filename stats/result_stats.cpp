#include "stats/result_stats.h"

#include <algorithm>
#include <cmath>

namespace kinetra {

ResultStats StatsOf(std::vector<double> v) {
    ResultStats s;
    s.ciLow = s.ciHigh = std::nan(""); // no interval until there are results enough
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.min = v.front();
    s.max = v.back();
    double mean = 0;
    for (double x : v)
        mean += x;
    mean /= double(n);
    double var = 0;
    for (double x : v)
        var += (x - mean) * (x - mean);
    s.cv = n > 1 && mean != 0 ? std::sqrt(var / double(n - 1)) / mean : 0;
    // The largest k with P(B < k) <= 2.5 % for B ~ binomial(n, 1/2): then the k-th smallest
    // and the k-th largest results bracket the median with at least 95 % coverage.
    double below = 0;                       // P(B < k), summed term by term
    double term = std::pow(0.5, double(n)); // P(B = k), from k = 0
    std::size_t k = 0;
    while (k < n && below + term <= 0.025) {
        below += term;
        term = term * double(n - k) / double(k + 1);
        ++k;
    }
    if (k >= 1) {
        s.ciLow = v[k - 1];
        s.ciHigh = v[n - k];
    }
    return s;
}

} // namespace kinetra
