// The German locale, whose decimal separator is a comma, for the scope of the object. The
// build makes it into the build tree (KINETRA_LOCPATH) where the system has none, so the
// tests that need it run everywhere instead of being skipped.
#pragma once

#include <clocale>
#include <cstdlib>
#include <string>

inline constexpr const char* kCommaLocale = "de_DE.UTF-8";

class CommaLocale {
public:
    CommaLocale() : m_previous(std::setlocale(LC_ALL, nullptr)) {
        setenv("LOCPATH", KINETRA_LOCPATH, 1);
        m_active = std::setlocale(LC_ALL, kCommaLocale) != nullptr &&
                   std::string(std::localeconv()->decimal_point) == ",";
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, m_previous.c_str());
        unsetenv("LOCPATH");
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // False when the locale could not be set (then the test must fail, not pass unseen).
    bool Active() const { return m_active; }

private:
    std::string m_previous;
    bool m_active = false;
};
