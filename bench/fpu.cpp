/*
 * Times one FpuKernel walk and adds its operations per second, in millions, as the result.
 */
#include "bench/fpu.h"

#include "bench/catalogue.h"

#include "bench/kernels.h"

using namespace kinetra;

CFpuTest::CFpuTest() {
    SetReference(kinetra::InfoOf(kinetra::TestKind::Fpu).reference);
}

void CFpuTest::Run() {
    Start();
    const FpuWalk walk = FpuKernel();
    Stop();
    AddResult(double(walk.operations) / Elapsed() * 0.000001);
}
