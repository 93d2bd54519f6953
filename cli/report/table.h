// The run's report as an aligned table, for a terminal (--format table), or in Markdown.
#pragma once

#include "cli/model/run.h"

#include <string>

namespace kinetra {

std::string FormatTable(const RunDescription& run);
// The same for a CI job's summary (--format markdown): the tests as a pipe table, their notes
// as a list, the memory curve and the storage profiles as the table has them.
std::string FormatMarkdown(const RunDescription& run);

} // namespace kinetra
