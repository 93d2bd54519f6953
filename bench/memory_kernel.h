// The timed work of the memory test: streaming reads over a working set with the widest loads
// the processor has, and a dependent chase of pointers through its cache lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kinetra {

constexpr std::size_t kLineBytes = 64;
// Working sets are whole multiples of this: one iteration of the widest read loop.
constexpr std::size_t kReadStepBytes = 512;

// Reads the `bytes` of `block` (aligned to 64 bytes, a multiple of kReadStepBytes) `passes`
// times, front to back, with eight independent accumulators so that the loads, not a chain
// of additions, set the pace; returns a value of every load, so none is left out.
using ReadKernel = std::uint64_t (*)(const void* block, std::size_t bytes, std::size_t passes);

struct ReadKernelInfo {
    ReadKernel kernel;
    int loadBits; // the width of each load: 512, 256 or 128
};
// The kernel of the widest loads this processor and system have (AVX-512, AVX2, SSE2).
ReadKernelInfo WidestReadKernel();
// Each width's kernel where the processor has it, widest first.
std::vector<ReadKernelInfo> ReadKernels();

// Follows `loads` pointers from `start`, each load's address the value of the one before;
// returns where it ended.
const void* ChaseKernel(const void* start, std::size_t loads);

// A random cyclic permutation of 0..n-1 (Sattolo's algorithm): next[i] is the element after i,
// and following it from any element visits all n before coming back. Seeded, so repeatable.
std::vector<std::uint32_t> RandomCycle(std::size_t n, std::uint64_t seed);

// Links the first `lines` cache lines of `block` into one such cycle: the first word of each
// line points to the next line's. Returns the first line.
const void* LinkLines(void* block, std::size_t lines, std::uint64_t seed);

} // namespace kinetra
