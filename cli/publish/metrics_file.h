// The metrics file a run writes for the node exporter's textfile collector.
#pragma once

#include <cstddef>
#include <string>

namespace kinetra {

// The largest metrics file read back (for the last successes) or published: a run's metrics
// are a few kilobytes, those of the memory test's curve on many threads some tens.
inline constexpr std::size_t kMaxMetricsBytes = std::size_t(1) << 20;

// Why `text` is not the metrics text a run writes, or "": UTF-8 in lines that end with a line
// feed, with no control character (a NUL, an escape) and no binary bytes, each of Kinetra's own
// families alone (names that start "kinetra_"): a sample, its name, its labels parsed
// (name="value", the value's quotes and backslashes escaped), its value a number and perhaps a
// timestamp; or a family's HELP, TYPE or UNIT; or the closing "# EOF".
std::string MetricsTextProblem(const std::string& text);

} // namespace kinetra
