// The catalogue of the five tests: what each test is, in one table that the window, the results
// file and kinetra-cli all walk. Entries are in run order, which is also the order of the
// results file: CPU, FPU, Cache, Disk, Svga. How the window shows them is the window's own
// (app/test_rows.h).
#pragma once

namespace kinetra {

enum class TestKind { Cpu, Fpu, Cache, Disk, Svga };

struct TestInfo {
    TestKind kind;
    const char* key;    // as the command line names it
    const char* label;  // the chart's row label
    const char* unit;   // of the results
    const char* format; // how an average or reference is shown
    double reference;   // the reference machine's result, until a results file gives another
};

inline constexpr TestInfo kTestInfo[5] = {
    {TestKind::Cpu, "cpu", "CPU:", "rating", "P%.0f", 133.0},
    {TestKind::Fpu, "fpu", "FPU:", "MFlops", "%.1f MFlops", 38.2},
    {TestKind::Cache, "cache", "Cache:", "MB/s", "%.0f MB/s", 155.0},
    {TestKind::Disk, "disk", "Disk:", "MB/s", "%.1f MB/s", 3.0},
    {TestKind::Svga, "svga", "Svga:", "FPS", "%.0f FPS", 53.0},
};
inline constexpr int kTestCount = 5;

// The entry of a kind.
constexpr const TestInfo& InfoOf(TestKind kind) {
    return kTestInfo[int(kind)];
}

} // namespace kinetra
