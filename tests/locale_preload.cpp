// Preloaded into a program under test (LD_PRELOAD): puts it in the environment's locale
// before main, as a library the program loads might, and says on standard error which
// decimal point that gave, so that a test sees the locale was in force.
#include <clocale>
#include <cstdio>

namespace {

__attribute__((constructor)) void UseTheEnvironmentsLocale() {
    if (std::setlocale(LC_ALL, ""))
        std::fprintf(stderr, "preload: decimal point '%s'\n", std::localeconv()->decimal_point);
}

} // namespace
