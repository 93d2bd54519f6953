// The CPU and FPU tests' kernels run the way kinetra-cli runs the tests in one of its
// processes (one warm-up run, then runs until there are 5 and 0.5 seconds of them), timed on
// the C++ library's steady clock instead of the tests' own counter: an independent figure
// of the same work done the same way. Prints "cpu MEDIAN" and "fpu MEDIAN" of the runs.
#include "bench/kernels.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

volatile std::uint32_t g_sink;

template <class Kernel> double MedianRate(double numerator, Kernel kernel) {
    using Clock = std::chrono::steady_clock;
    kernel(); // the warm-up, not counted
    std::vector<double> rates;
    double measured = 0;
    while (rates.size() < 5 || measured < 0.5) {
        const auto t0 = Clock::now();
        kernel();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        measured += seconds;
        rates.push_back(numerator / seconds);
    }
    std::sort(rates.begin(), rates.end());
    const std::size_t n = rates.size();
    return n % 2 ? rates[n / 2] : (rates[n / 2 - 1] + rates[n / 2]) / 2;
}

} // namespace

int main() {
    const double cpu = MedianRate(100.2, [] { g_sink = kinetra::CpuKernel(); });
    const double fpu = MedianRate(46'653'858 * 1e-6,
                                  [] { g_sink = std::uint32_t(kinetra::FpuKernel().operations); });
    std::printf("cpu %.6f\nfpu %.6f\n", cpu, fpu);
    return 0;
}
