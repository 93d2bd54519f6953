// The storage test's report: its table and its JSON object (the report's and the record's).
#pragma once

#include "bench/storage.h"
#include "cli/report/json_writer.h"

#include <string>

namespace kinetra {

std::string StorageTable(const StorageRun& run);
void StorageJson(JsonWriter& json, const StorageRun& run);

} // namespace kinetra
