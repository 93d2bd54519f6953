/*
 * Turns values and names into the text that the reports share, so that a number, a test's name or
 * a quoted string looks the same wherever it is written. Each function depends on its arguments
 * alone.
 */
#include "cli/report_common.h"

#include "platform/core/cstring.h"

#include <cmath>
#include <cstdio>

namespace kinetra {

std::string ShownValue(const TestInfo& info, double value) {
    // The format comes from the test's own description and is given one double, so it must hold
    // exactly one floating-point conversion.
    CString s;
    s.Format(info.format, value);
    return s.str();
}

namespace report {

std::string Number(double v, int decimals) {
    return platform::FormatFixed(v, decimals);
}

std::string JsonNumber(double v) {
    // JSON has no way to write NaN or infinity.
    return std::isfinite(v) ? platform::FormatShortest(v) : "null";
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos)
        return s;
    std::string out = "\"";
    // Inside quotes a quote is doubled: a "b" becomes "a ""b""".
    for (char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string Name(const TestReport& t) {
    std::string label = t.info->label;
    label = label.substr(0, label.size() - 1); // without the colon
    return t.threads > 1 ? label + " x" + std::to_string(t.threads) : label;
}

std::string CpuList(const std::vector<int>& cpus) {
    std::string out;
    for (std::size_t i = 0; i < cpus.size();) {
        // j goes to the last CPU of an unbroken sequence, which needs ascending numbers. Three or
        // more become a range and two stay a pair: 0, 1, 2, 3, 6, 8, 9 gives "0-3,6,8,9".
        std::size_t j = i;
        while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1)
            ++j;
        if (!out.empty())
            out += ',';
        out += std::to_string(cpus[i]);
        if (j > i) {
            out += j == i + 1 ? ',' : '-';
            out += std::to_string(cpus[j]);
        }
        i = j + 1;
    }
    return out;
}

} // namespace report

} // namespace kinetra
