// The metrics file a run writes for the node exporter's textfile collector.
#pragma once

#include <cstddef>

namespace kinetra {

// The largest metrics file read back (for the last successes) or published: a run's metrics
// are a few kilobytes, those of the memory test's curve on many threads some tens.
inline constexpr std::size_t kMaxMetricsBytes = std::size_t(1) << 20;

} // namespace kinetra
