// Cache test: repeated reads of a 32 KB block, reported in MB/s.
#pragma once

#include "bench/measurement.h"

class CCacheTest : public CBenchTest {
public:
    CCacheTest();
    // 31.25 / seconds; without its 128 KB buffer it shows a message and adds nothing.
    void Run() override;
};
