// The timed work of the processor and floating-point tests, callable without a stopwatch so
// that its exact work can be checked and timed independently.
#pragma once

#include <cstdint>

namespace kinetra {

// 4,000,000 passes of the eight mask-and-shift terms that bit-reverse the low byte of the
// pass number; returns their sum (510,000,000 every time).
std::uint32_t CpuKernel();

struct FpuWalk {
    std::int32_t escapeSum;  // sum of the escape counts of the 320 x 240 points
    std::int32_t operations; // nine counted operations per escape count
};

// The escape-time walk over the grid x -2.0 .. 0.4921875, y -1.25 .. 1.2396 (320 x 240).
FpuWalk FpuKernel();

// Escape count (1 to 256) of the point (x, y), given its squares.
inline std::int32_t EscapeCount(double x, double x2, double y, double y2) {
    std::int32_t count = 1;
    if (x2 + y2 < 4.0) {
        double zr = x, zi = y, zr2 = x2, zi2 = y2;
        while (count < 256) {
            const double nzr = (zr2 - zi2) + x;
            const double nzi = (zi * zr) * 2.0 + y;
            ++count;
            zr = nzr;
            zi = nzi;
            zr2 = nzr * nzr;
            zi2 = nzi * nzi;
            if (zi2 + zr2 >= 4.0)
                break;
        }
    }
    return count;
}

} // namespace kinetra
