/* An independent measure of what kinetra-cli's memory test measures, written apart from it in
 * plain C: for each working set named on the command line (in bytes), the fastest of five
 * streaming reads of about 2 ms into eight accumulators, with 256-bit loads and, where the
 * processor has them, 512-bit ones (the faster at each set counts), and the fastest of
 * five pointer chases through its 64-byte lines in a random cyclic order (its own generator),
 * each chase going on from where the last one ended. The memory is one mapping aligned to
 * 2 MiB with huge pages asked for. Prints "BYTES MB/s ns/load" a line (MB of 1048576 bytes);
 * with --clock first, also the core's clock measured by a chain of dependent adds. */
#include <immintrin.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

__attribute__((target("avx2"), noinline)) static uint64_t stream(const __m256i* p, size_t bytes,
                                                                 size_t passes) {
    __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a, e = a, f = a, g = a, h = a;
    const __m256i* end = p + bytes / 32;
    for (size_t n = 0; n < passes; ++n)
        for (const __m256i* q = p; q < end; q += 8) {
            a = _mm256_add_epi64(a, _mm256_load_si256(q));
            b = _mm256_add_epi64(b, _mm256_load_si256(q + 1));
            c = _mm256_add_epi64(c, _mm256_load_si256(q + 2));
            d = _mm256_add_epi64(d, _mm256_load_si256(q + 3));
            e = _mm256_add_epi64(e, _mm256_load_si256(q + 4));
            f = _mm256_add_epi64(f, _mm256_load_si256(q + 5));
            g = _mm256_add_epi64(g, _mm256_load_si256(q + 6));
            h = _mm256_add_epi64(h, _mm256_load_si256(q + 7));
        }
    __m256i t = _mm256_add_epi64(_mm256_add_epi64(_mm256_add_epi64(a, b), _mm256_add_epi64(c, d)),
                                 _mm256_add_epi64(_mm256_add_epi64(e, f), _mm256_add_epi64(g, h)));
    uint64_t w[4];
    memcpy(w, &t, sizeof w);
    return w[0] + w[1] + w[2] + w[3];
}

/* The same reads with 512-bit loads, where the processor has them: the better of the two
 * widths at each set is the anchor's figure. */
__attribute__((target("avx512f"), noinline)) static uint64_t
stream512(const __m512i* p, size_t bytes, size_t passes) {
    __m512i a = _mm512_setzero_si512(), b = a, c = a, d = a, e = a, f = a, g = a, h = a;
    const __m512i* end = p + bytes / 64;
    for (size_t n = 0; n < passes; ++n)
        for (const __m512i* q = p; q < end; q += 8) {
            a = _mm512_add_epi64(a, _mm512_load_si512(q));
            b = _mm512_add_epi64(b, _mm512_load_si512(q + 1));
            c = _mm512_add_epi64(c, _mm512_load_si512(q + 2));
            d = _mm512_add_epi64(d, _mm512_load_si512(q + 3));
            e = _mm512_add_epi64(e, _mm512_load_si512(q + 4));
            f = _mm512_add_epi64(f, _mm512_load_si512(q + 5));
            g = _mm512_add_epi64(g, _mm512_load_si512(q + 6));
            h = _mm512_add_epi64(h, _mm512_load_si512(q + 7));
        }
    const __m512i t =
        _mm512_add_epi64(_mm512_add_epi64(_mm512_add_epi64(a, b), _mm512_add_epi64(c, d)),
                         _mm512_add_epi64(_mm512_add_epi64(e, f), _mm512_add_epi64(g, h)));
    uint64_t w[8];
    memcpy(w, &t, sizeof w);
    return w[0] + w[1] + w[2] + w[3] + w[4] + w[5] + w[6] + w[7];
}

static uint64_t read_set(int wide, const void* block, size_t bytes, size_t passes) {
    return wide ? stream512((const __m512i*)block, bytes, passes)
                : stream((const __m256i*)block, bytes, passes);
}

__attribute__((noinline)) static void* chase(void* p, size_t loads) {
    while (loads--)
        p = *(void**)p;
    return p;
}

static uint64_t state = 88172645463325252ull;
static uint64_t xorshift(void) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

static volatile uint64_t sink;
static void* volatile where;

static double clock_mhz(void) {
    double best = 0;
    for (int i = 0; i < 5; ++i) {
        long n = 20000000, x = 0;
        const double t0 = now();
        __asm__ volatile("1:\n add $1, %0\n add $1, %0\n add $1, %0\n add $1, %0\n add $1, %0\n"
                         " add $1, %0\n add $1, %0\n add $1, %0\n add $1, %0\n add $1, %0\n"
                         " dec %1\n jnz 1b\n"
                         : "+r"(x), "+r"(n));
        const double mhz = 200000000.0 / (now() - t0) / 1e6;
        if (mhz > best)
            best = mhz;
    }
    return best;
}

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 1 && strcmp(argv[1], "--clock") == 0) {
        printf("clock %.1f MHz\n", clock_mhz());
        first = 2;
    }
    size_t largest = 0;
    for (int i = first; i < argc; ++i)
        if ((size_t)strtoull(argv[i], 0, 10) > largest)
            largest = (size_t)strtoull(argv[i], 0, 10);
    const size_t huge = (size_t)2 << 20;
    char* map = mmap(0, largest + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        return 1;
    char* block = (char*)(((uintptr_t)map + huge - 1) & ~(uintptr_t)(huge - 1));
    madvise(block, largest, MADV_HUGEPAGE);
    memset(block, 1, largest);
    uint32_t* order = malloc(largest / 64 * sizeof *order);
    const int widest = __builtin_cpu_supports("avx512f") ? 1 : 0;
    for (int i = first; i < argc; ++i) {
        const size_t bytes = (size_t)strtoull(argv[i], 0, 10) / 512 * 512;
        /* reads: a warm pass, then trials of about 2 ms at the rate it showed */
        size_t passes = (1u << 20) / bytes + 1;
        double t0 = now();
        sink = stream((const __m256i*)block, bytes, passes);
        double rate = (double)bytes * passes / (now() - t0);
        passes = (size_t)(rate * 0.002 / bytes) + 1;
        double best = 0;
        for (int t = 0; t < 5; ++t)
            for (int wide = 0; wide <= widest; ++wide) {
                t0 = now();
                sink = read_set(wide, block, bytes, passes);
                const double r = (double)bytes * passes / (now() - t0);
                if (r > best)
                    best = r;
            }
        /* the chase: a random visiting order of the lines, linked in a ring */
        const size_t lines = bytes / 64;
        for (size_t k = 0; k < lines; ++k)
            order[k] = (uint32_t)k;
        for (size_t k = lines - 1; k > 0; --k) {
            const size_t j = xorshift() % (k + 1);
            const uint32_t v = order[k];
            order[k] = order[j];
            order[j] = v;
        }
        for (size_t k = 0; k < lines; ++k)
            *(void**)(block + (size_t)order[k] * 64) = block + (size_t)order[(k + 1) % lines] * 64;
        void* p = block + (size_t)order[0] * 64;
        p = chase(p, lines < (1u << 20) ? lines : (1u << 20));
        t0 = now();
        p = chase(p, 16384);
        double ns = (now() - t0) * 1e9 / 16384;
        const size_t loads = (size_t)(0.002e9 / ns) > 16384 ? (size_t)(0.002e9 / ns) : 16384;
        double fastest = 1e30;
        for (int t = 0; t < 5; ++t) {
            t0 = now();
            p = chase(p, loads);
            const double v = (now() - t0) * 1e9 / (double)loads;
            if (v < fastest)
                fastest = v;
        }
        where = p;
        printf("%zu %.1f %.3f\n", bytes, best / 1048576.0, fastest);
    }
    free(order);
    return 0;
}
