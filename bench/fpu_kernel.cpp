/*
 * Sums escape counts over a fixed 320 x 240 grid, charging nine operations per count.
 */
#include "bench/kernels.h"

namespace kinetra {

FpuWalk FpuKernel() {
    FpuWalk walk{0, 0};
    double y = -1.25;
    do {
        const double y2 = y * y;
        double x = -2.0;
        do {
            const double x2 = x * x;
            const std::int32_t count = EscapeCount(x, x2, y, y2);
            walk.escapeSum += count;
            walk.operations += 9 * count;
            // The step is 1/128, exact in binary, so x takes exactly 320 values.
            x = x + 0.0078125;
        } while (x < 0.5);
        y = y + 0.010416666666666666;
    } while (y < 1.25);
    return walk;
}

} // namespace kinetra
