/*
 * Formats numbers and text for the reports: a test's figures take their decimals from its format
 * string, and text is escaped for CSV or Markdown.
 */
#include "cli/report/common.h"

#include "platform/core/cstring.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace kinetra {

namespace report {

std::string Number(double v, int decimals) {
    return platform::FormatFixed(v, decimals);
}

std::string CsvField(const std::string& s) {
    // Quotes are added only where needed: a,b becomes "a,b", and a quote inside is doubled.
    if (s.find_first_of(",\"\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string CsvNumber(double v, int decimals) {
    return std::isfinite(v) ? Number(v, decimals) : std::string();
}

std::string Name(const TestReport& t) {
    std::string label = t.info->label;
    label = label.substr(0, label.size() - 1); // without the colon
    return t.threads > 1 ? label + " x" + std::to_string(t.threads) : label;
}

std::string Figure(const TestInfo& info, double v) {
    // Takes the one digit after "%.", so "%.1f" gives 1 decimal; a format without "%." gives none.
    const char* at = std::strstr(info.format, "%.");
    return Number(v, at ? at[2] - '0' : 0);
}

std::string IntervalText(const TestInfo& info, const ResultStats& stats) {
    // A NaN low end means no interval; the high end is not looked at then.
    return std::isnan(stats.ciLow) ? std::string("-")
                                   : Figure(info, stats.ciLow) + "-" + Figure(info, stats.ciHigh);
}

std::string MarkdownCell(const std::string& text) {
    std::string out;
    for (const char c : text)
        if (c == '|')
            out += "\\|";
        else
            out += c == '\n' ? ' ' : c;
    return out;
}

} // namespace report

} // namespace kinetra
