// The run's report for a CI job's summary (--format markdown): the tests as a pipe table, their
// notes as a list, the memory curve and the storage profiles as the table has them.
#pragma once

#include "cli/model/run.h"

#include <string>

namespace kinetra {

std::string FormatMarkdown(const RunDescription& run);

} // namespace kinetra
