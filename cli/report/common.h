// What the reports share: numbers and texts as every format writes them, locale-free.
#pragma once

#include "cli/model/run.h"

#include <string>
#include <vector>

namespace kinetra::report {
std::string Number(double v, int decimals = 3); // fixed, "nan" and "inf" as they are
std::string CsvField(const std::string& s);
// The row label without its colon, and on more threads how many: "CPU", "CPU x8".
std::string Name(const TestReport& t);
} // namespace kinetra::report
