// The gate (run --against): this machine measured in batches of fresh processes and compared
// with the baseline's records after each, until every test is decided or the processes or the
// time run out.
#pragma once

#include "cli/model/run.h"

#include <string>

namespace kinetra {

// The comparison, as compare writes it, and compare's exit status. `started` (UTC, ISO 8601)
// and `startedSeconds` are when the run began.
int RunGate(const CliOptions& options, MachineInfo& machine, const std::string& started,
            double startedSeconds);

} // namespace kinetra
