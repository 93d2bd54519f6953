/*
 * Supplies two independent kinds of timed work. ReadKernels tests the processor at run time and
 * lists the streaming loops it can execute, all stamped from one macro that differs only in vector
 * type and intrinsics. For latency, LinkLines must first write a ring of pointers into the block,
 * using the order RandomCycle gives; ChaseKernel then walks that ring from the returned address.
 * Nothing here keeps state between calls.
 */
#include "bench/memory_kernel.h"

#include <immintrin.h>

#include <random>

namespace kinetra {

namespace {

// One kernel over a vector type V: eight loads of V a step, each added into its own
// accumulator. The loads are aligned; the sum is folded into one word at the end.
#define KINETRA_READ_KERNEL(Name, Target, V, Load, Add, Step)                                      \
    __attribute__((target(Target))) std::uint64_t Name(const void* block, std::size_t bytes,       \
                                                       std::size_t passes) {                       \
        const V* const begin = static_cast<const V*>(block);                                       \
        const V* const end = begin + bytes / sizeof(V);                                            \
        V a0 = {}, a1 = {}, a2 = {}, a3 = {}, a4 = {}, a5 = {}, a6 = {}, a7 = {};                  \
        for (std::size_t pass = 0; pass < passes; ++pass)                                          \
            for (const V* p = begin; p < end; p += Step) {                                         \
                a0 = Add(a0, Load(p + 0));                                                         \
                a1 = Add(a1, Load(p + 1));                                                         \
                a2 = Add(a2, Load(p + 2));                                                         \
                a3 = Add(a3, Load(p + 3));                                                         \
                a4 = Add(a4, Load(p + 4));                                                         \
                a5 = Add(a5, Load(p + 5));                                                         \
                a6 = Add(a6, Load(p + 6));                                                         \
                a7 = Add(a7, Load(p + 7));                                                         \
            }                                                                                      \
        const V sum = Add(Add(Add(a0, a1), Add(a2, a3)), Add(Add(a4, a5), Add(a6, a7)));           \
        std::uint64_t words[sizeof(V) / 8];                                                        \
        __builtin_memcpy(words, &sum, sizeof sum);                                                 \
        std::uint64_t folded = 0;                                                                  \
        for (std::uint64_t w : words)                                                              \
            folded += w;                                                                           \
        return folded;                                                                             \
    }

// The last argument counts vectors, not bytes: 8 vectors make a step of 512, 256 or 128 bytes. A
// block that is a multiple of 512 therefore ends exactly on a step for all three; any other length
// could make the last step load past the end.
KINETRA_READ_KERNEL(Read512, "avx512f", __m512i, _mm512_load_si512, _mm512_add_epi64, 8)
KINETRA_READ_KERNEL(Read256, "avx2", __m256i, _mm256_load_si256, _mm256_add_epi64, 8)
KINETRA_READ_KERNEL(Read128, "sse2", __m128i, _mm_load_si128, _mm_add_epi64, 8)

#undef KINETRA_READ_KERNEL

} // namespace

std::vector<ReadKernelInfo> ReadKernels() {
    __builtin_cpu_init();
    std::vector<ReadKernelInfo> kernels;
    // The target attribute lets each kernel compile whatever the build's flags, so this check is
    // what keeps unsupported instructions from being executed.
    if (__builtin_cpu_supports("avx512f"))
        kernels.push_back({Read512, 512});
    if (__builtin_cpu_supports("avx2"))
        kernels.push_back({Read256, 256});
    kernels.push_back({Read128, 128}); // every x86-64 processor has SSE2
    return kernels;
}

ReadKernelInfo WidestReadKernel() {
    // The list is never empty, as the 128-bit kernel is added unconditionally.
    return ReadKernels().front();
}

const void* ChaseKernel(const void* start, std::size_t loads) {
    const void* p = start;
    // Unrolled by eight so that loop counting adds little to the chain of loads; 20 loads make two
    // rounds here and four in the loop below.
    for (std::size_t n = loads / 8; n != 0; --n) {
        p = *static_cast<const void* const*>(p);
        p = *static_cast<const void* const*>(p);
        p = *static_cast<const void* const*>(p);
        p = *static_cast<const void* const*>(p);
        p = *static_cast<const void* const*>(p);
        p = *static_cast<const void* const*>(p);
        p = *static_cast<const void* const*>(p);
        p = *static_cast<const void* const*>(p);
    }
    for (std::size_t n = loads % 8; n != 0; --n)
        p = *static_cast<const void* const*>(p);
    // The end pointer depends on every load, so a caller that uses it keeps the chain from being
    // optimised away.
    return p;
}

std::vector<std::uint32_t> RandomCycle(std::size_t n, std::uint64_t seed) {
    // Sattolo: from the identity, each element swaps only with one before it, which leaves a
    // single cycle of all n, every such cycle as likely as any other.
    std::vector<std::uint32_t> next(n);
    for (std::size_t i = 0; i < n; ++i)
        next[i] = std::uint32_t(i);
    std::mt19937_64 random(seed);
    for (std::size_t i = n; i > 1; --i) {
        // The upper bound i - 2 keeps j below i - 1, so no element swaps with itself. With n = 3,
        // drawing 0 and then 0 turns 0,1,2 into 2,1,0 and then 1,2,0: the cycle 0, 1, 2, 0. An n
        // of 0 or 1 skips the loop.
        const std::size_t j = std::uniform_int_distribution<std::size_t>(0, i - 2)(random);
        std::swap(next[i - 1], next[j]);
    }
    return next;
}

const void* LinkLines(void* block, std::size_t lines, std::uint64_t seed) {
    auto* bytes = static_cast<unsigned char*>(block);
    const std::vector<std::uint32_t> next = RandomCycle(lines, seed);
    // Only the first pointer-sized word of each line is overwritten. If next[3] is 5, the word at
    // byte 192 points to byte 320. The block must hold lines * 64 writable bytes.
    for (std::size_t i = 0; i < lines; ++i)
        *reinterpret_cast<void**>(bytes + i * kLineBytes) = bytes + next[i] * kLineBytes;
    return block;
}

} // namespace kinetra
