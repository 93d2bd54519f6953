#include "platform/core/cstring.h"

#include "platform/core/resources.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <locale.h>
#include <vector>

namespace platform {

std::string FormatFixed(double value, int precision) {
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // The exact decimal expansion of the double (1074 decimals hold any of them), then
    // rounded by hand: correct rounding takes exact ties to even, the program's texts round
    // them away from zero. std::to_chars, unlike printf, knows no locale.
    const int decimals = std::max(1074, precision + 1);
    std::vector<char> exact(std::size_t(decimals) + 320);
    const auto [end, error] = std::to_chars(exact.data(), exact.data() + exact.size(),
                                            std::fabs(value), std::chars_format::fixed, decimals);
    const std::string digits(exact.data(), error == std::errc{} ? end : exact.data());
    const std::size_t point = digits.find('.');
    std::string whole = digits.substr(0, point);
    std::string kept = whole + digits.substr(point + 1, std::size_t(precision));
    if (digits[point + 1 + std::size_t(precision)] >= '5') {
        int i = int(kept.size()) - 1;
        for (; i >= 0 && kept[std::size_t(i)] == '9'; --i)
            kept[std::size_t(i)] = '0';
        if (i >= 0) {
            ++kept[std::size_t(i)];
        } else {
            kept = "1" + kept;
            whole = "1" + whole;
        }
    }
    std::string out = kept.substr(0, whole.size());
    if (precision > 0) {
        out += '.';
        out.append(kept, whole.size(), std::string::npos);
    }
    // As C prints it: a negative value keeps its sign even where it rounds to zero ("-0.0").
    return std::signbit(value) ? "-" + out : out;
}

std::string FormatShortest(double value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, error == std::errc{} ? end : text);
}

namespace {

// printf in the C locale whatever the program's (the toolkit sets the user's at start-up):
// the program's texts read the same everywhere.
template <class T> void AppendC(std::string& out, const std::string& conversion, T value) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const locale_t previous = uselocale(c);
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, conversion.c_str(), value);
    uselocale(previous);
    out += buffer;
}

} // namespace

} // namespace platform

void CString::Format(LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    std::string out;
    for (const char* p = format; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        // One conversion: copy its flags, width and precision, then look at its type.
        const char* start = p++;
        while (*p && std::string("-+ #0").find(*p) != std::string::npos)
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        int precision = -1;
        if (*p == '.') {
            precision = 0;
            for (++p; *p >= '0' && *p <= '9'; ++p)
                precision = precision * 10 + (*p - '0');
        }
        while (*p && std::string("hlLqjzt").find(*p) != std::string::npos)
            ++p;
        const char type = *p ? *p++ : '\0';
        const std::string conversion(start, p);
        switch (type) {
        case '%':
            out += '%';
            break;
        case 'f':
        case 'F':
            if (conversion == "%f" || conversion == "%." + std::to_string(precision) + type) {
                out += platform::FormatFixed(va_arg(args, double), precision < 0 ? 6 : precision);
                break;
            }
            [[fallthrough]];
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            platform::AppendC(out, conversion, va_arg(args, double));
            break;
        case 's':
            platform::AppendC(out, conversion, va_arg(args, const char*));
            break;
        case 'c':
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
            if (conversion.find('l') != std::string::npos)
                platform::AppendC(out, conversion, va_arg(args, long));
            else
                platform::AppendC(out, conversion, va_arg(args, int));
            break;
        default:
            out += conversion;
        }
    }
    va_end(args);
    m_text = std::move(out);
}

BOOL CString::LoadString(UINT id) {
    const char* text = platform::FindString(id);
    m_text = text ? text : "";
    return text != nullptr;
}
