// How the window shows each test of the catalogue: its chart row (picture, place) and its step
// in a pass (the progress window's line, whether its box is cleared after it).
#pragma once

#include "bench/catalogue.h"
#include "platform/core/wintypes.h"
#include "res/resource.h"

namespace kinetra {

struct TestRow {
    const char* status; // the progress window's line while it runs
    UINT bitmap;        // the chart row's picture
    int top;            // the chart row's top: rows in display order, 45 pixels apart
    bool oncePerTick;   // measured once per selection: its box is cleared after the pass
};

// In catalogue (run) order.
inline constexpr TestRow kTestRows[kTestCount] = {
    {"Testing: CPU", IDB_CPU, 35, false},      {"Testing: FPU", IDB_FPU, 80, false},
    {"Testing: CACHE", IDB_CACHE, 125, false}, {"Testing: DISK", IDB_DISK, 215, true},
    {"Testing: SVGA", IDB_SVGA, 170, true},
};

constexpr const TestRow& RowOf(const TestInfo& info) {
    return kTestRows[&info - kTestInfo];
}

// The chart's rows, top to bottom, as indexes into kTestInfo: CPU, FPU, Cache, Svga, Disk.
inline constexpr int kDisplayOrder[kTestCount] = {0, 1, 2, 4, 3};

// A row's results line (the result bar and the average), which a pass invalidates when the
// test has run: x 149 to 548, y top to top + 14 (right and bottom exclusive).
constexpr RECT ResultsLine(const TestInfo& info) {
    return {149, RowOf(info).top, 549, RowOf(info).top + 15};
}
// The whole row's bars, average and reference: where the Disk row's tool tip answers.
constexpr RECT RowBars(const TestInfo& info) {
    return {149, RowOf(info).top, 549, RowOf(info).top + 30};
}

} // namespace kinetra
