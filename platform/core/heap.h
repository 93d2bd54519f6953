// Work buffers from the general heap. Failure is reported by returning nothing: never by an
// exception, never by ending the program, so that a test can show its own message.
#pragma once

#include <cstddef>

// A block of `bytes` aligned to `alignment` (a power of two), or nullptr.
void* HeapAlloc(std::size_t bytes, std::size_t alignment = alignof(std::max_align_t)) noexcept;
void HeapFree(void* block) noexcept; // nullptr is fine

namespace platform {
// For tests: asked before each allocation; makes it fail by returning true.
class AllocationFilter {
public:
    virtual ~AllocationFilter() = default;
    virtual bool Refuse(std::size_t bytes) = 0;
};
// Installs `filter` (not owned; nullptr: none) and returns the one it replaces.
AllocationFilter* SetAllocationFilter(AllocationFilter* filter);
} // namespace platform
