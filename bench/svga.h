// Video test: 500 frames of a picture copied to a window, reported in frames per second.
#pragma once

#include "bench/measurement.h"

class CSvgaTest : public CBenchTest {
public:
    CSvgaTest();
    // 500 / seconds of the window's whole life, from creation to its closing itself.
    void Run() override;
};
