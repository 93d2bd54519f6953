#include "bench/cache_kernel.h"

namespace kinetra {

void CacheKernel(const void* block) {
    const auto* bytes = static_cast<const volatile unsigned char*>(block);
    CacheWalk([bytes](std::uint32_t offset) {
        // The value is thrown away; the load itself is the measurement.
        (void)*reinterpret_cast<const volatile std::uint32_t*>(bytes + offset);
    });
}

} // namespace kinetra
