#include "cli/record/json_text.h"

#include "platform/core/cstring.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kinetra {

namespace {

// The library writes a string as it reads one back; a byte that is no part of well-formed
// UTF-8 (a host name or path in another encoding) becomes U+FFFD.
std::string Quoted(const std::string& text) {
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct Layout {
    std::initializer_list<std::string_view> onLines;
    std::string out;

    void Break(int depth) {
        out += '\n';
        out.append(std::size_t(2 * depth), ' ');
    }

    // Between the elements or members of a container at `depth`, before each of them.
    void Before(bool first, bool lines, int depth) {
        if (!first)
            out += ',';
        if (lines)
            Break(depth + 1);
        else if (!first)
            out += ' ';
    }

    void Put(const Json& v, bool lines, int depth) {
        switch (v.type()) {
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : v.items()) {
                Before(first, lines, depth);
                first = false;
                out += Quoted(key) + ": ";
                Put(member, std::find(onLines.begin(), onLines.end(), key) != onLines.end(),
                    depth + 1);
            }
            if (lines && !first)
                Break(depth);
            out += '}';
            break;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const Json& element : v) {
                Before(first, lines, depth);
                first = false;
                Put(element, false, depth + 1);
            }
            if (lines && !first)
                Break(depth);
            out += ']';
            break;
        }
        case Json::value_t::number_float: {
            const double d = v.get<double>();
            out += std::isfinite(d) ? platform::FormatShortest(d) : "null";
            break;
        }
        case Json::value_t::number_integer:
            out += std::to_string(v.get<long long>());
            break;
        case Json::value_t::number_unsigned:
            out += std::to_string(v.get<unsigned long long>());
            break;
        case Json::value_t::string:
            out += Quoted(v.get<std::string>());
            break;
        default: // null, true, false
            out += v.dump();
        }
    }
};

} // namespace

std::string JsonText(const Json& document, std::initializer_list<std::string_view> onLines) {
    Layout layout{onLines, {}};
    layout.Put(document, true, 0);
    return layout.out + "\n";
}

} // namespace kinetra
