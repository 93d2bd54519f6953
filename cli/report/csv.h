// The run as CSV (--format csv): a row per test, the machine's columns after the test's.
#pragma once

#include "cli/model/run.h"

#include <string>

namespace kinetra {

std::string FormatCsv(const RunDescription& run);

} // namespace kinetra
