// The processor and floating-point tests' own results against the identical kernels timed
// by an independent clock, in the same run, and the cost of one Start + Stop pair.
#include "bench/kernels.h"
#include "bench/cpu.h"
#include "bench/fpu.h"
#include "perf/stats.h"

using namespace kinetra;

namespace {

// The volatile store makes each kernel's result observable, so the optimiser can't drop the work
// being timed.
volatile std::uint32_t g_sink;

template <class Test, class Kernel>
void Compare(const char* name, double numerator, Kernel kernel, int runs) {
    std::vector<double> own, independent;
    // The two measurements alternate within each pass, so slow drift in clock speed or machine
    // load falls on both series and mostly cancels in the ratio.
    for (int i = 0; i < runs; ++i) {
        Test t;
        t.Run();
        own.push_back(t.Average());
        const double seconds = TimeIndependently(kernel);
        // The numerator is the work in one kernel call, scaled to the test's unit: 46.653858
        // million operations in 0.05 s give about 933 MFlops.
        independent.push_back(numerator / seconds);
    }
    const Summary a = Summarise(own), b = Summarise(independent);
    char label[64];
    std::snprintf(label, sizeof label, "%s test's own", name);
    PrintRow(label, a);
    std::snprintf(label, sizeof label, "%s independent", name);
    PrintRow(label, b);
    std::printf("%-28s %12.4f  (target: within 3 %%)\n", "  ratio own / independent",
                a.median / b.median);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 31;
    std::printf("%d runs each\n", runs);
    PrintHeader();
    Compare<CCpuTest>(
        "CPU (rating)", 100.2, [] { g_sink = CpuKernel(); }, runs);
    Compare<CFpuTest>(
        "FPU (MFlops)", 46'653'858 * 1e-6, [] { g_sink = std::uint32_t(FpuKernel().operations); },
        runs);

    std::vector<double> pair;
    for (int r = 0; r < runs; ++r) {
        CBenchTest t;
        // One pair is too short to time alone, so a batch shares a single pair of clock reads; the
        // loop's own small cost stays in the figure.
        constexpr int kPairs = 100000;
        const double s = TimeIndependently([&] {
            for (int i = 0; i < kPairs; ++i) {
                t.Start();
                t.Stop();
            }
        });
        // Seconds per batch become nanoseconds per pair: 0.004 s / 100000 * 1e9 = 40 ns.
        pair.push_back(s / kPairs * 1e9);
    }
    PrintRow("Start + Stop pair (ns)", Summarise(pair));
    return 0;
}
