// Summary figures of a series of measurements, printed side by side.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

struct Summary {
    double median, min, max, cv;
};

inline Summary Summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    double mean = 0;
    for (double x : v)
        mean += x;
    mean /= double(n);
    double var = 0;
    for (double x : v)
        var += (x - mean) * (x - mean);
    const double sd = n > 1 ? std::sqrt(var / double(n - 1)) : 0.0;
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back(), mean != 0 ? sd / mean : 0.0};
}

inline void PrintHeader() {
    std::printf("%-28s %12s %12s %12s %7s\n", "figure", "median", "min", "max", "CV");
}

inline void PrintRow(const char* name, const Summary& s) {
    std::printf("%-28s %12.3f %12.3f %12.3f %6.2f%%\n", name, s.median, s.min, s.max, s.cv * 100.0);
}

// Seconds taken by f, on a clock independent of the program's own counter.
template <class F> double TimeIndependently(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}
