#pragma once

#include "bench/bench_test.h"

class CDiskTest : public CBenchTest {
public:
    CDiskTest();
};
