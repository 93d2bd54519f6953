// The run as JSON (--format json), and as a run record: the JSON document plus what a
// comparison needs (its format version, the date and time in UTC, more of the machine and how
// busy it was, the options the run used, which process made each result, the drive's device).
#pragma once

#include "cli/model/run.h"

#include <string>

namespace kinetra {

std::string FormatJson(const RunDescription& run);
std::string FormatRecord(const RunDescription& run);

} // namespace kinetra
