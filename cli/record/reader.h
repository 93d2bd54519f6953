// Reading a run record (kinetra-cli --record) strictly: any document that is not one, in
// syntax, in the types of its members or in their values, is refused with where and why.
#pragma once

#include "cli/model/run.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace kinetra {

// Why a document is no run record: "line 3, column 14: ..." for its syntax, or the member's
// path for what it holds ("tests[1].average: a number expected, found a string").
struct RecordError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a run record keeps of a storage profile: its figures, not its histogram.
struct RecordedStorageProfile {
    std::string profile;   // "RND4K Q32", on more threads "RND4K Q32T4"
    std::string direction; // "read" or "write"
    double mbPerSecond = 0, iops = 0;
    // In seconds.
    double latencyMean = 0, latencyP50 = 0, latencyP99 = 0, latencyP999 = 0, latencyMax = 0;
    bool failed = false; // stopped early: its figures are of a window cut short
};

struct RunRecord {
    int formatVersion = 0; // keys::kOldestRecordFormatVersion .. keys::kRecordFormatVersion
    std::string date;
    MachineInfo machine;        // what the record tells of it; the rest left as it is
    bool hasConditions = false; // machine.atStart and .atEnd were recorded (version 2 on)
    // In the record's order, each test at most once; processRuns always set and summing to
    // the results (a version 1 record is one process).
    std::vector<TestReport> tests;
    // The storage test's profiles, each (profile, direction) at most once, when it ran.
    std::vector<RecordedStorageProfile> storage;
};

// The largest record read, and the deepest nesting a record has reason for.
inline constexpr std::size_t kMaxRecordBytes = std::size_t(64) << 20;
inline constexpr int kMaxRecordDepth = 16;

// REQUIRES: `text` at most kMaxRecordBytes. Throws RecordError.
RunRecord ParseRunRecord(const std::string& text);

} // namespace kinetra
