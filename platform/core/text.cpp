#include "platform/core/text.h"

#include <cstdio>
#include <sstream>

namespace platform {

namespace {

// The length of the well-formed UTF-8 sequence at `i`, or 0 when the byte there starts none.
std::size_t SequenceAt(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80)
        return 1;
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xbf; // the second byte's range
    if (c >= 0xc2 && c <= 0xdf)
        n = 2;
    else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        low = c == 0xe0 ? 0xa0 : 0x80;  // no overlong form
        high = c == 0xed ? 0x9f : 0xbf; // no surrogate
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        low = c == 0xf0 ? 0x90 : 0x80;
        high = c == 0xf4 ? 0x8f : 0xbf; // nothing past U+10FFFF
    } else
        return 0;
    if (i + n > s.size() || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xbf)
            return 0;
    return n;
}

std::string Hex(unsigned char c) {
    char buffer[5];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
    return buffer;
}

} // namespace

bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0, n = 0; i < text.size(); i += n)
        if ((n = SequenceAt(text, i)) == 0)
            return false;
    return true;
}

std::string ValidUtf8(std::string_view text) {
    if (IsUtf8(text))
        return std::string(text);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = SequenceAt(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

std::string Printable(std::string_view text, bool lineBreaks) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = SequenceAt(text, i);
        const auto c = static_cast<unsigned char>(text[i]);
        const bool kept = lineBreaks && (c == '\n' || c == '\t');
        // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
        const bool c1 = n == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0;
        if (n == 0 || ((c < 0x20 || c == 0x7f) && !kept)) {
            out += Hex(c);
            ++i;
        } else if (c1) {
            out += Hex(c) + Hex(static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

std::size_t CharacterCut(std::string_view text, std::size_t at) {
    while (at < text.size() && at > 1 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

std::vector<std::string> Wrapped(const std::string& text, std::size_t width) {
    std::vector<std::string> lines(1);
    std::stringstream words(text);
    for (std::string word; words >> word;) {
        if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width)
            lines.emplace_back();
        // A word longer than a line (a long path) is cut where the line ends.
        while (width > 0 && lines.back().empty() && word.size() > width) {
            // After a slash where there is one (a path's folders stay whole), never inside a
            // character of several bytes.
            const std::size_t slash = word.find_last_of('/', width - 1);
            const std::size_t cut =
                CharacterCut(word, slash != std::string::npos && slash > 0 ? slash + 1 : width);
            lines.back() = word.substr(0, cut);
            word.erase(0, cut);
            lines.emplace_back();
        }
        lines.back() += (lines.back().empty() ? "" : " ") + word;
    }
    return lines;
}

} // namespace platform
