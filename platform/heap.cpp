/*
 * Allocates with posix_memalign unless the installed filter, a callable kept by value, refuses the
 * size.
 */
#include "platform/heap.h"

#include <cstdlib>

namespace platform {
namespace {
AllocationFilter& Filter() {
    static AllocationFilter filter;
    return filter;
}
} // namespace
void SetAllocationFilter(AllocationFilter filter) {
    Filter() = std::move(filter);
}
} // namespace platform

void* HeapAlloc(std::size_t bytes, std::size_t alignment) noexcept {
    // An empty filter tests false and is not called. A filter must not throw, because this
    // function is noexcept.
    if (const auto& filter = platform::Filter(); filter && filter(bytes))
        return nullptr;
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
