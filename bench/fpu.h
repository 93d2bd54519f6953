// Floating-point test: the escape-time walk over a fixed grid, reported in MFlops.
#pragma once

#include "bench/measurement.h"

class CFpuTest : public CBenchTest {
public:
    CFpuTest();
    void Run() override; // operations / seconds * 1e-6
};
