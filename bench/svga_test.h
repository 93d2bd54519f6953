/*
 * Declares a benchmark test that adds only a constructor to its base.
 */
#pragma once

#include "bench/bench_test.h"

class CSvgaTest : public CBenchTest {
public:
    CSvgaTest();
};
