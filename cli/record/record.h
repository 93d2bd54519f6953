// What a run record (kinetra-cli --record) holds once read, and the error of one refused.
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
    std::string direction; // "read", "write" or "mixed"
    int threads = 1;
    double seconds = 0; // its measured windows' time
    // Its I/Os done within it, reads and writes, and their bytes.
    long long reads = 0, writes = 0, bytes = 0;
    double mibPerSecond = 0, iops = 0; // the median of its windows'
    // In seconds.
    double latencyMean = 0, latencyP50 = 0, latencyP99 = 0, latencyP999 = 0, latencyMax = 0;
    double queueDepth = 0;                  // in flight on average, as the program kept them
    double deviceQueueDepth = std::nan(""); // as the device counted them (NaN: not known)
    std::string readsFrom = "n/a";
    std::string failure;      // why it stopped early: its figures are of a window cut short
    LatencyHistogram latency; // where the record keeps it (a record from before: empty)
    std::vector<StorageWindow> windows; // a record from before: none (one window, the above)
    bool Failed() const { return !failure.empty(); }
};

// A profile's figures as a record keeps them, and back.
RecordedStorageProfile Recorded(const StorageFigures& figures);
StorageFigures FiguresOf(const RecordedStorageProfile& recorded);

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
    // The storage test as it ran, its profiles among them, where the record has it.
    bool hasStorage = false;
    StorageRun storageRun;
    // The memory test's curve, where the record has one; its plateaus are not read.
    bool hasMemory = false;
    MemoryCurve memory;
    // Of what a run's process had measured so far, not its whole record (keys::kSoFar).
    bool soFar = false;
};

} // namespace kinetra
