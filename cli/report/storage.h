// The storage test's report: its table and its JSON object (the report's and the record's).
#pragma once

#include "bench/storage.h"
#include "cli/record/fields.h"

#include <string>

namespace kinetra {

std::string StorageTable(const StorageRun& run);
// Its object in the JSON report or the run record.
Json StorageJson(const StorageRun& run, record::Documents document);
// The latency distribution of each profile as an SVG picture (svg::kPlotWidth by
// svg::kPlotHeight):
// the share of its I/Os against their latency (log scale); `title` names the machine.
std::string StoragePlot(const StorageRun& run, const std::string& title);

} // namespace kinetra
