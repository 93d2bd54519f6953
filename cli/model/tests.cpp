/*
 * Looks up and lists tests by walking kCliTests in row order, so a selection's keys come out in
 * table order however it was built.
 */
#include "cli/model/tests.h"

namespace kinetra {

const CliTestEntry* TestNamed(std::string_view key) {
    for (const CliTestEntry& e : kCliTests)
        if (key == e.key)
            return &e;
    return nullptr;
}

std::string TestSelection::Keys() const {
    std::string keys;
    for (const CliTestEntry& e : kCliTests)
        if (Has(e.test)) {
            if (!keys.empty())
                keys += ',';
            keys += e.key;
        }
    return keys;
}

} // namespace kinetra
