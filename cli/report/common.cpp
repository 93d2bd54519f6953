#include "cli/report/common.h"

#include "platform/core/cstring.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace kinetra {

namespace report {

std::string Number(double v, int decimals) {
    return platform::FormatFixed(v, decimals);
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
