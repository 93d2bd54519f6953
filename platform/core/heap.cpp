/*
 * Allocates with posix_memalign after asking an optional filter; a refusal and a failed allocation
 * both come back as nullptr.
 */
#include "platform/core/heap.h"

#include <cstdlib>
#include <utility>

namespace platform {
namespace {
AllocationFilter* g_filter = nullptr;
} // namespace

AllocationFilter* SetAllocationFilter(AllocationFilter* filter) {
    return std::exchange(g_filter, filter);
}
} // namespace platform

void* HeapAlloc(std::size_t bytes, std::size_t alignment) noexcept {
    if (platform::g_filter && platform::g_filter->Refuse(bytes))
        return nullptr;
    // posix_memalign accepts only powers of two that are multiples of the pointer size, so 4
    // becomes 8 on a 64-bit system.
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    void* block = nullptr;
    if (posix_memalign(&block, alignment, bytes) != 0)
        return nullptr;
    return block;
}

void HeapFree(void* block) noexcept {
    std::free(block);
}
