/*
 * Declares a benchmark that adds only a constructor to CBenchTest.
 */
#pragma once

#include "bench/bench_test.h"

class CCacheTest : public CBenchTest {
public:
    CCacheTest();
};
