// The five tests as the program names and shows them, in run order (which is also the order
// of the results file): CPU, FPU, Cache, Disk, Svga.
#pragma once

struct TestInfo {
    const char* key;    // as the command line names it
    const char* label;  // the chart's row label
    const char* unit;   // of the results
    const char* format; // how an average or reference is shown
};

inline constexpr TestInfo kTestInfo[5] = {
    {"cpu", "CPU:", "rating", "P%.0f"},       {"fpu", "FPU:", "MFlops", "%.1f MFlops"},
    {"cache", "Cache:", "MB/s", "%.0f MB/s"}, {"disk", "Disk:", "MB/s", "%.1f MB/s"},
    {"svga", "Svga:", "FPS", "%.0f FPS"},
};
