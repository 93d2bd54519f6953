#include "bench/cpu_test.h"
#include "bench/fpu_test.h"

#include <cstdio>

int main() {
    CCpuTest cpu;
    CFpuTest fpu;
    cpu.Run();
    fpu.Run();
    std::printf("CPU: P%.0f\nFPU: %.1f MFlops\n", cpu.Average(), fpu.Average());
    return 0;
}
