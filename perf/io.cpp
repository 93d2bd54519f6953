// The cache and disk tests' own figures against independent measurements in the same run:
// the identical cache loop under another clock, and the machine's load limit from its
// measured clock and loads per cycle; the disk test against an independent program making
// the same eight opens, direct 1 MiB reads and closes in one process; and a hot re-read of the
// same area, which must not come out faster if the page cache is bypassed.
#include "bench/cache.h"
#include "bench/cache_kernel.h"
#include "bench/disk.h"
#include "perf/stats.h"
#include "platform/core/heap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using namespace kinetra;

namespace {

// The core's clock, measured: a chain of dependent adds retires one add a cycle.
double MeasuredMHz() {
    double best = 0;
    for (int i = 0; i < 5; ++i) {
        const long adds = 200'000'000;
        const double seconds = TimeIndependently([&] {
            long n = adds / 10;
            long x = 0;
            asm volatile("1:\n"
                         " add $1, %0\n add $1, %0\n add $1, %0\n add $1, %0\n add $1, %0\n"
                         " add $1, %0\n add $1, %0\n add $1, %0\n add $1, %0\n add $1, %0\n"
                         " dec %1\n jnz 1b\n"
                         : "+r"(x), "+r"(n));
        });
        best = std::max(best, double(adds) / seconds / 1e6);
    }
    return best;
}

// 32-bit loads from the first-level cache a cycle, measured: sixteen independent loads an
// iteration, each from its own line into one of eight registers, at the measured clock.
double MeasuredLoadsPerCycle(double mhz) {
    alignas(64) static volatile std::uint32_t block[256];
    double best = 0;
    for (int i = 0; i < 5; ++i) {
        const long iterations = 20'000'000;
        const double seconds = TimeIndependently([&] {
            long n = iterations;
            const volatile std::uint32_t* p = block;
            asm volatile("1:\n"
                         " mov (%1), %%eax\n mov 64(%1), %%ecx\n mov 128(%1), %%edx\n"
                         " mov 192(%1), %%esi\n mov 256(%1), %%edi\n mov 320(%1), %%r8d\n"
                         " mov 384(%1), %%r9d\n mov 448(%1), %%r10d\n mov 512(%1), %%eax\n"
                         " mov 576(%1), %%ecx\n mov 640(%1), %%edx\n mov 704(%1), %%esi\n"
                         " mov 768(%1), %%edi\n mov 832(%1), %%r8d\n mov 896(%1), %%r9d\n"
                         " mov 960(%1), %%r10d\n"
                         " dec %0\n jnz 1b\n"
                         : "+r"(n)
                         : "r"(p)
                         : "eax", "ecx", "edx", "esi", "edi", "r8", "r9", "r10", "memory");
        });
        best = std::max(best, 16.0 * double(iterations) / seconds / (mhz * 1e6));
    }
    return best;
}

void Cache(int runs) {
    std::vector<double> own, independent;
    void* block = HeapAlloc(kCacheBufferBytes);
    for (int i = 0; i < runs; ++i) {
        CCacheTest t;
        t.Run();
        own.push_back(t.Average());
        independent.push_back(31.25 / TimeIndependently([&] { CacheKernel(block); }));
    }
    HeapFree(block);
    const Summary a = Summarise(own), b = Summarise(independent);
    PrintRow("Cache test's own (MB/s)", a);
    PrintRow("Cache independent (MB/s)", b);
    std::printf("%-28s %12.4f  (target: within 3 %%)\n", "  ratio own / independent",
                a.median / b.median);
    // What this core can load at most: its measured clock times its measured loads a cycle.
    const double mhz = MeasuredMHz(), loads = MeasuredLoadsPerCycle(mhz);
    const double limit = loads * 4 * mhz * 1e6 / 1048576.0;
    std::printf("%-28s %12.1f  (%.2f loads/cycle x 4 bytes x %.0f MHz, measured)\n",
                "  machine limit (MB/s)", limit, loads, mhz);
    std::printf("%-28s %12.4f\n", "  ratio own / limit", a.median / limit);
}

// The independent program's seconds for the eight reads of the area at `startSector`.
double PlainSeconds(const std::string& device, int startSector) {
    const std::string cmd =
        std::string(KINETRA_PLAIN_READS) + " " + device + " " + std::to_string(startSector);
    FILE* p = popen(cmd.c_str(), "r");
    double seconds = 0;
    if (p && std::fscanf(p, "%lf", &seconds) != 1)
        seconds = 0;
    if (p)
        pclose(p);
    return seconds;
}

void Disk(const std::string& device, int runs) {
    setenv("KINETRA_DRIVE_K", device.c_str(), 1);
    std::vector<double> own, plain, hot;
    for (int i = 0; i < runs; ++i) {
        const int area = CDiskTest::StartSector();
        CDiskTest cold;
        cold.RunOnDrive('K');
        own.push_back(cold.Average() * (cold.Average() > 4.0 ? 2 : 1));
        CDiskTest::SetStartSector(area);
        CDiskTest again;
        again.RunOnDrive('K');
        hot.push_back(again.Average() * (again.Average() > 4.0 ? 2 : 1));
        plain.push_back(8.0 / PlainSeconds(device, area));
    }
    const Summary a = Summarise(own), b = Summarise(plain), h = Summarise(hot);
    PrintRow("Disk test's own (MB/s)", a);
    PrintRow("Disk hot re-read (MB/s)", h);
    PrintRow("plain program (MB/s)", b);
    std::printf("%-28s %12.4f  (target: at least 0.95)\n", "  ratio own / plain",
                a.median / b.median);
    std::printf("%-28s %12.4f  (about 1: the cache is bypassed)\n", "  ratio hot / cold",
                h.median / a.median);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = 31;
    PrintHeader();
    Cache(runs);
    if (argc > 1)
        Disk(argv[1], 21);
    else
        std::printf(
            "(give a block device to measure the disk test, e.g. a loop device made with\n"
            " losetup --direct-io=on, so that its backing file is not read through the cache)\n");
    return 0;
}
