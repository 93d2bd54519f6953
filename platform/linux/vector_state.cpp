#include "platform/linux/vector_state.h"

#include <immintrin.h>

namespace platform {
namespace {

__attribute__((target("avx"))) void ZeroUpper() {
    _mm256_zeroupper();
}

// Asked once, before any test runs: no lookup remains where the clock is read.
const bool g_hasAvx = [] {
    __builtin_cpu_init(); // this runs among the static constructors
    return __builtin_cpu_supports("avx") != 0;
}();

} // namespace

void ClearUpperVectorState() {
    if (g_hasAvx)
        ZeroUpper();
}

} // namespace platform
