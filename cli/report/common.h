// What the reports share: numbers and texts as every format writes them, locale-free.
#pragma once

#include "cli/model/run.h"
#include "stats/result_stats.h"

#include <string>
#include <vector>

namespace kinetra::report {
std::string Number(double v, int decimals = 3); // fixed, "nan" and "inf" as they are
std::string CsvField(const std::string& s);
// A number in a CSV field, or the field empty where there is none (not finite).
std::string CsvNumber(double v, int decimals = 6);
// The row label without its colon, and on more threads how many: "CPU", "CPU x8".
std::string Name(const TestReport& t);
// A figure of a test as the tables write every figure of it: with the decimals its shown
// value has ("P133" and "38.2 MFlops" give 133 and 38.2), without the unit.
std::string Figure(const TestInfo& info, double v);
// A test's 95 % interval as the tables write it: "8968-9184", or "-" where there is none.
std::string IntervalText(const TestInfo& info, const ResultStats& stats);
// A Markdown table cell: its pipes escaped, on one line.
std::string MarkdownCell(const std::string& text);
} // namespace kinetra::report
