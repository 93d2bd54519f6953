#include "cli/report/common.h"

#include "platform/core/cstring.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace kinetra {

namespace report {

std::string Number(double v, int decimals) {
    return platform::FormatFixed(v, decimals);
}

std::string JsonNumber(double v) {
    return std::isfinite(v) ? platform::FormatShortest(v) : "null";
}

std::string JsonString(const std::string& s) {
    // The reader's own library writes it: what it writes, it reads back. A byte that is no
    // part of well-formed UTF-8 (a host name or path in another encoding) becomes U+FFFD.
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string Name(const TestReport& t) {
    std::string label = t.info->label;
    label = label.substr(0, label.size() - 1); // without the colon
    return t.threads > 1 ? label + " x" + std::to_string(t.threads) : label;
}

} // namespace report

} // namespace kinetra
