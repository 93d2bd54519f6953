// The run in the Prometheus text format (--format metrics), which OpenMetrics parsers read too,
// ending in "# EOF": per test that ran its median, lowest and highest result; the machine;
// when the run ended.
#pragma once

#include "cli/model/run.h"

#include <map>
#include <string>

namespace kinetra {

std::string FormatMetrics(const RunDescription& run);
// The times of kinetra_last_success_timestamp_seconds in metrics FormatMetrics wrote, per test
// series (SeriesKey); what is not such a line is passed over, and so is a time after
// `notAfter` (now: a success that has not happened yet is none).
std::map<std::string, double> LastSuccesses(const std::string& metrics, double notAfter);

} // namespace kinetra
