// Built with -fno-tree-vectorize: the test measures scalar integer work, one pass at a time.
#include "bench/kernels.h"

namespace kinetra {

std::uint32_t CpuKernel() {
    std::uint32_t sum = 0;
    for (std::int32_t i = 0; i < 4'000'000; ++i) {
        const std::uint32_t v = std::uint32_t(i);
        sum += ((v & 0x80) >> 7) + ((v & 0x02) << 5) + ((v & 0x04) << 3) + ((v & 0x08) << 1) +
               ((v & 0x01) << 7) + ((v & 0x10) >> 1) + ((v & 0x20) >> 3) + ((v & 0x40) >> 5);
    }
    return sum;
}

} // namespace kinetra
