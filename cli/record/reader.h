// Reading a run record (kinetra-cli --record) strictly: any document that is not one, in
// syntax, in the types of its members or in their values, is refused with where and why.
#pragma once

#include "cli/record/record.h"

#include <cstddef>
#include <string>

namespace kinetra {

// The largest record read, and the deepest nesting a record has reason for.
inline constexpr std::size_t kMaxRecordBytes = std::size_t(64) << 20;
inline constexpr int kMaxRecordDepth = 16;

// REQUIRES: `text` at most kMaxRecordBytes. Throws RecordError.
RunRecord ParseRunRecord(const std::string& text);

} // namespace kinetra
