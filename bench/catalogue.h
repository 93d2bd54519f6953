// The catalogue of the five tests: everything the program knows of each, in one table that the
// chart, the run steps, the results file and kinetra-cli all walk. Entries are in run order,
// which is also the order of the results file: CPU, FPU, Cache, Disk, Svga.
#pragma once

#include "platform/core/wintypes.h"
#include "res/resource.h"

namespace kinetra {

enum class TestKind { Cpu, Fpu, Cache, Disk, Svga };

struct TestInfo {
    TestKind kind;
    const char* key;    // as the command line names it
    const char* label;  // the chart's row label
    const char* unit;   // of the results
    const char* format; // how an average or reference is shown
    const char* status; // the progress window's line while it runs
    UINT bitmap;        // the chart row's picture
    int rowTop;         // the chart row's top: rows in display order, 45 pixels apart
    bool oncePerTick;   // measured once per selection: its box is cleared after the pass
};

inline constexpr TestInfo kTestInfo[5] = {
    {TestKind::Cpu, "cpu", "CPU:", "rating", "P%.0f", "Testing: CPU", IDB_CPU, 35, false},
    {TestKind::Fpu, "fpu", "FPU:", "MFlops", "%.1f MFlops", "Testing: FPU", IDB_FPU, 80, false},
    {TestKind::Cache, "cache", "Cache:", "MB/s", "%.0f MB/s", "Testing: CACHE", IDB_CACHE, 125,
     false},
    {TestKind::Disk, "disk", "Disk:", "MB/s", "%.1f MB/s", "Testing: DISK", IDB_DISK, 215, true},
    {TestKind::Svga, "svga", "Svga:", "FPS", "%.0f FPS", "Testing: SVGA", IDB_SVGA, 170, true},
};
inline constexpr int kTestCount = 5;

// The chart's rows, top to bottom, as indexes into kTestInfo: CPU, FPU, Cache, Svga, Disk.
inline constexpr int kDisplayOrder[kTestCount] = {0, 1, 2, 4, 3};

// The entry of a kind.
constexpr const TestInfo& InfoOf(TestKind kind) {
    return kTestInfo[int(kind)];
}

// A row's results line (the result bar and the average), which a pass invalidates when the
// test has run: x 149 to 548, y top to top + 14 (right and bottom exclusive).
constexpr RECT ResultsLine(const TestInfo& info) {
    return {149, info.rowTop, 549, info.rowTop + 15};
}
// The whole row's bars, average and reference: where the Disk row's tool tip answers.
constexpr RECT RowBars(const TestInfo& info) {
    return {149, info.rowTop, 549, info.rowTop + 30};
}

} // namespace kinetra
