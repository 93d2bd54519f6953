#include "bench/disk_test.h"

CDiskTest::CDiskTest() { SetReference(3.0); }
