/*
 * Turns a bit mask of tests into comma-separated keys: catalogue bits first, then the memory bit,
 * then storage.
 */
#include "cli/model/settings.h"

namespace kinetra {

std::string TestKeys(unsigned mask) {
    std::string keys;
    for (int t = 0; t <= kTestCount + 1; ++t)
        if (mask & (1u << t)) {
            if (!keys.empty())
                keys += ',';
            keys += t < kTestCount ? kTestInfo[t].key : t == kTestCount ? "memory" : "storage";
        }
    return keys;
}

} // namespace kinetra
