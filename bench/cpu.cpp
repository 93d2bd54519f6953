#include "bench/cpu.h"

#include "bench/catalogue.h"

#include "bench/kernels.h"

using namespace kinetra;

namespace {
// The sum is never shown; storing it here keeps every pass of the loop real. One per thread:
// tests running at once on several threads write no line they share.
thread_local volatile std::uint32_t g_cpuSum = 0;
} // namespace

CCpuTest::CCpuTest() {
    SetReference(kinetra::InfoOf(kinetra::TestKind::Cpu).reference);
}

void CCpuTest::Run() {
    Start();
    g_cpuSum = CpuKernel();
    Stop();
    AddResult(100.2 / Elapsed());
}

std::uint32_t CCpuTest::LastSum() {
    return g_cpuSum;
}
