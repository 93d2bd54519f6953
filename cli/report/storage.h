// The storage test's report: its table and its JSON object (the report's and the record's).
#pragma once

#include "bench/storage.h"
#include "cli/record/json_text.h"

#include <string>

namespace kinetra {

std::string StorageTable(const StorageRun& run);
Json StorageJson(const StorageRun& run);
// The latency distribution of each profile as an SVG picture (svg::kPlotWidth by
// svg::kPlotHeight):
// the share of its I/Os against their latency (log scale); `title` names the machine.
std::string StoragePlot(const StorageRun& run, const std::string& title);

} // namespace kinetra
