/*
 * Construction sets the reference result to a fixed 53.0.
 */
#include "bench/svga_test.h"

CSvgaTest::CSvgaTest() { SetReference(53.0); }
