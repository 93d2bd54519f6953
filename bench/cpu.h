// Processor test: a fixed loop of integer work, reported as a processor rating.
#pragma once

#include "bench/measurement.h"

class CCpuTest : public CBenchTest {
public:
    CCpuTest();
    void Run() override; // rating = 100.2 / seconds of the loop

    // The loop's sum from the last run, kept so that no pass can be optimised away.
    static std::uint32_t LastSum();
};
