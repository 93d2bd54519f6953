/*
 * Sets 155.0 as the reference when a cache test is constructed.
 */
#include "bench/cache_test.h"

CCacheTest::CCacheTest() { SetReference(155.0); }
