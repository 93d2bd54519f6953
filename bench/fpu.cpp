#include "bench/fpu.h"

#include "bench/kernels.h"

using namespace kinetra;

CFpuTest::CFpuTest() {
    SetReference(38.2);
}

void CFpuTest::Run() {
    Start();
    const FpuWalk walk = FpuKernel();
    Stop();
    AddResult(double(walk.operations) / Elapsed() * 0.000001);
}
