// Work buffers from the general heap. Failure is reported by returning nothing: never by an
// exception, never by ending the program, so that a test can show its own message.
#pragma once

#include <cstddef>
#include <functional>

// A block of `bytes` aligned to `alignment` (a power of two), or nullptr.
void* HeapAlloc(std::size_t bytes, std::size_t alignment = alignof(std::max_align_t)) noexcept;
void HeapFree(void* block) noexcept; // nullptr is fine

namespace platform {
// For tests: the filter is asked before each allocation and makes it fail by returning true.
using AllocationFilter = std::function<bool(std::size_t bytes)>;
void SetAllocationFilter(AllocationFilter filter);
} // namespace platform
