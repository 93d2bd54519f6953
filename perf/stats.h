// Summary figures of a series of measurements, printed side by side.
#pragma once

#include "stats/result_stats.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

using Summary = kinetra::ResultStats;
inline Summary Summarise(std::vector<double> v) {
    return kinetra::StatsOf(std::move(v));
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
