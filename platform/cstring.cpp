/*
 * Formats text by walking the format string one conversion at a time. Plain fixed-point doubles go
 * through a decimal rounding done on their digits, the other supported types through snprintf, and
 * text outside conversions is copied as it is. Strings can also be loaded by number from the
 * resource table.
 */
#include "platform/cstring.h"

#include "platform/resources.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace platform {

std::string FormatFixed(double value, int precision) {
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // The exact decimal expansion of the double (it is finite; 1100 digits hold any of them),
    // rounded by hand: glibc rounds exact ties to even, the program's texts round them up.
    std::vector<char> exact(1500);
    // The largest double has 309 digits before the point, so with the point, the decimals and the
    // terminator the text takes at most 1411 of the 1500 characters.
    const int n = std::snprintf(exact.data(), exact.size(), "%.1100f", std::fabs(value));
    std::string digits(exact.data(), std::size_t(n));
    const std::size_t point = digits.find('.');
    std::string whole = digits.substr(0, point);
    std::string fraction = digits.substr(point + 1, std::size_t(precision));
    // The first dropped digit alone decides, because the expansion is exact: 0.125 with two
    // decimals drops a 5 and becomes 0.13. That digit must exist, so precision may be at most
    // 1099.
    const bool up = digits[point + 1 + std::size_t(precision)] >= '5';
    std::string kept = whole + fraction;
    if (up) {
        // The carry runs leftwards through the nines. 9.96 with one decimal keeps "99", which
        // turns into "00" and leaves i at -1.
        int i = int(kept.size()) - 1;
        for (; i >= 0; --i) {
            if (kept[std::size_t(i)] == '9') {
                kept[std::size_t(i)] = '0';
            } else {
                ++kept[std::size_t(i)];
                break;
            }
        }
        // The carry left the first digit, so "00" becomes "100". Only the length of whole matters
        // from here on: it places the point, giving "10.0".
        if (i < 0) {
            kept = "1" + kept;
            whole = "1" + whole;
        }
    }
    std::string out = kept.substr(0, whole.size());
    if (precision > 0) {
        out += '.';
        out.append(kept, whole.size(), std::string::npos);
    }
    bool zero = true;
    for (char c : kept)
        zero = zero && c == '0';
    if (std::signbit(value) && !zero)
        out = "-" + out;
    return out;
}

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
        // A format that ends inside a conversion gives NUL here; the default case copies the
        // unfinished text and the loop then stops at the terminator.
        const char type = *p ? *p++ : '\0';
        const std::string conversion(start, p);
        char buffer[512];
        switch (type) {
        case '%':
            out += '%';
            break;
        case 'f':
        case 'F':
            // Matches only without flags, width or length modifier: "%.2f" is formatted here,
            // while "%6.2f" falls through to snprintf, which does the padding.
            if (conversion == "%f" || conversion == "%." + std::to_string(precision) + type) {
                out += platform::FormatFixed(va_arg(args, double), precision < 0 ? 6 : precision);
                break;
            }
            [[fallthrough]];
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            std::snprintf(buffer, sizeof buffer, conversion.c_str(), va_arg(args, double));
            out += buffer;
            break;
        case 's':
            std::snprintf(buffer, sizeof buffer, conversion.c_str(), va_arg(args, const char*));
            out += buffer;
            break;
        case 'c':
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
            // Arguments are taken in order, so the type read must be the one passed; char and
            // short arrive promoted to int.
            if (conversion.find('l') != std::string::npos)
                std::snprintf(buffer, sizeof buffer, conversion.c_str(), va_arg(args, long));
            else
                std::snprintf(buffer, sizeof buffer, conversion.c_str(), va_arg(args, int));
            out += buffer;
            break;
        default:
            out += conversion;
        }
    }
    va_end(args);
    // The text is replaced only now, so an argument may point into this string's old text.
    m_text = std::move(out);
}

// An unknown number also empties the string.
BOOL CString::LoadString(UINT id) {
    const char* text = platform::FindString(id);
    m_text = text ? text : "";
    return text != nullptr;
}
