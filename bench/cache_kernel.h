// The timed work of the cache test, written once over the way a word is read, so that tests
// can follow the addresses while the test itself makes real 32-bit loads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kinetra {

constexpr std::size_t kCacheBufferBytes = 131072; // 128 KB asked for; 32 KB + 32 bytes read
constexpr int kCachePasses = 1000;

// 1000 passes; each reads the eight 32-bit words of every 32-byte line at offsets 0 to 32,768
// (the last included), from the word at +28 down to the one at +0.
template <class Load> inline void CacheWalk(Load&& load) {
    for (int pass = kCachePasses; pass != 0; --pass) {
        for (std::uint32_t offset = 0; offset <= 32768; offset += 32) {
            load(offset + 28);
            load(offset + 24);
            load(offset + 20);
            load(offset + 16);
            load(offset + 12);
            load(offset + 8);
            load(offset + 4);
            load(offset + 0);
        }
    }
}

// The walk over `block` with volatile loads: none of them may be merged, widened or dropped.
void CacheKernel(const void* block);

} // namespace kinetra
