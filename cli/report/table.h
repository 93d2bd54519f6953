// The run's report as an aligned table, for a terminal (--format table).
#pragma once

#include "cli/model/run.h"

#include <string>

namespace kinetra {

std::string FormatTable(const RunDescription& run);

} // namespace kinetra
