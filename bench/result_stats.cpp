/*
 * Sorts its own copy, so the caller's order survives; an empty series gives zeros.
 */
#include "bench/result_stats.h"

#include <algorithm>
#include <cmath>

ResultStats StatsOf(std::vector<double> v) {
    ResultStats s;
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
    // A single value or zero mean gives 0; 2 and 4 give 1.414 / 3 = 0.471.
    s.cv = n > 1 && mean != 0 ? std::sqrt(var / double(n - 1)) / mean : 0;
    return s;
}
