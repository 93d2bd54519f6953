// The framework's string: 8-bit text in the system code page.
#pragma once

#include "platform/core/wintypes.h"

#include <string>

class CString {
public:
    CString() = default;
    CString(const char* text) : m_text(text ? text : "") {}
    CString(std::string text) : m_text(std::move(text)) {}

    int GetLength() const { return int(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    char GetAt(int i) const { return m_text[std::size_t(i)]; }
    // The character at `i`, or NUL at the end, like the terminator of a C string.
    char operator[](int i) const {
        return std::size_t(i) < m_text.size() ? m_text[std::size_t(i)] : '\0';
    }
    operator LPCSTR() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }

    // printf-style formatting in the C locale, whatever the user's. Fixed-point conversions of
    // doubles round an exact halfway value away from zero (132.5 with "%.0f" is 133) and keep
    // the sign of a negative value that rounds to zero ("P-0"); infinities and not-a-numbers
    // read "inf", "-inf" and "nan".
    void Format(LPCSTR format, ...);
    BOOL LoadString(UINT id); // from the program's string table; FALSE when there is none

    bool operator==(const CString& o) const { return m_text == o.m_text; }
    bool operator==(const char* o) const { return m_text == o; }

private:
    std::string m_text;
};

namespace platform {
// One double in fixed notation with `precision` decimals, rounding halves away from zero; a
// '.' before the decimals in every locale.
std::string FormatFixed(double value, int precision);
// The shortest text that reads back as the same double ("3174.55", "1e+300"), locale-free.
std::string FormatShortest(double value);
} // namespace platform
