#include "bench/cache.h"

#include "bench/catalogue.h"

#include "bench/cache_kernel.h"
#include "platform/core/heap.h"
#include "platform/core/message_box.h"

using namespace kinetra;

CCacheTest::CCacheTest() {
    SetReference(kinetra::InfoOf(kinetra::TestKind::Cache).reference);
}

void CCacheTest::Run() {
    void* buffer = HeapAlloc(kCacheBufferBytes);
    if (!buffer) {
        AfxMessageBox("There isn't enough memory to test cache. (128K)", MB_OK, 0);
        return;
    }
    // Untouched until the clock runs: the first pass, which fills the caches, is timed too.
    Start();
    CacheKernel(buffer);
    Stop();
    AddResult(31.25 / Elapsed());
    HeapFree(buffer);
}
