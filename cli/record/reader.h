// Reading a run record (kinetra-cli --record) strictly: any document that is not one, in
// syntax, in the types of its members or in their values, is refused with where and why.
#pragma once

#include "cli/record/record.h"

#include <cstddef>
#include <optional>
#include <string>

namespace kinetra {

// The largest record read, and the deepest nesting a record has reason for.
inline constexpr std::size_t kMaxRecordBytes = std::size_t(64) << 20;
inline constexpr int kMaxRecordDepth = 16;

// REQUIRES: `text` at most kMaxRecordBytes. Throws RecordError.
RunRecord ParseRunRecord(const std::string& text);

// A process of the run that measures the memory or the storage test writes, as it goes, a
// record of what it has measured so far, and at its end its whole record, each begun by
// kRecordSeparator (as JSON text sequences are): a process killed on the way leaves the
// records before. What such output holds: the last record that reads, and whether it is the
// last written (the whole record of a process that ended); no record where none reads, with
// why the last did not in `error`.
inline constexpr char kRecordSeparator = '\x1e';
struct ProcessOutput {
    std::optional<RunRecord> record;
    bool whole = false;
    std::string error;
};
ProcessOutput ParseProcessOutput(const std::string& out);

} // namespace kinetra
