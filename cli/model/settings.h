// The settings a run is made with: what kinetra-cli's run was asked to do, whichever way it was
// asked (the command line, a process of the run, a test).
#pragma once

#include "cli/model/tests.h"
#include "stats/compare.h"

#include <string>
#include <vector>

namespace kinetra {

// --storage-threads at most: 64 queues of 32 are more than any device's depth.
inline constexpr int kMaxStorageThreads = 64;
// --storage-runs at most.
inline constexpr int kMaxStorageRuns = 100;

// What a comparison's verdicts are held to, as compare and the gate take it: each test's noise
// band (--threshold; NaN: auto, from the baseline's records) and the exit statuses asked for.
struct VerdictSettings {
    Thresholds thresholds = Thresholds::All(kDefaultThreshold);
    bool thresholdGiven = false;
    bool failOnSlower = false, failOnUncertain = false;
    std::string colour = "auto"; // --color: the verdicts in colour, "always", "never" or "auto"
};

struct CliOptions {
    // Where a batch's processes stand in a gate's: after `processesBefore` of at most
    // `processesInAll`, for one countdown over the whole gate (0: the run is the batch).
    int processesBefore = 0, processesInAll = 0;
    // The tests to run (the defaults: cpu, fpu, cache); the memory test's curve and the
    // storage profiles' latencies can be drawn as an SVG picture (--plot).
    TestSelection tests = TestSelection::Defaults();
    // Without --runs: runs until both kMinRuns and minTime seconds of measured time are
    // reached, after one warm-up run that is not counted. With --runs: exactly that many.
    int runs = 0;
    double minTime = 0.5;
    bool minTimeGiven = false; // --min-time was given (which --runs leaves no room for)
    // Each storage profile in this many windows of storageTime seconds, taken in turns.
    double storageTime = 1.2;
    int storageRuns = 9;
    std::string storagePreset = "default"; // a name StoragePresets() has
    // --storage-dir: the profiles write too, in a test file of this size made there.
    std::string storageDir;
    long long storageSize = 1ll << 30;
    int storageThreads = 1; // each storage profile on this many threads, each its own queue
    // Each process a fresh start of the program running the tests: the machine's pace changes
    // between processes, and a comparison needs to see by how much. 0: the default, which is
    // kDefaultProcesses, or 1 with --runs (exactly that many runs).
    int processes = 0;
    // Set in a process the run started (--as-process=I/K): it writes the record of its part
    // on standard output and says "process I of K" in its progress.
    std::string asProcess;
    // In such a process: when the run started (seconds since the epoch), for its progress line.
    double runStarted = 0;
    // CPU, FPU and Cache also on this many threads at once, each pinned to a CPU of its own
    // (--threads; "all": every CPU this process may use), after their series on one thread.
    int threads = 1;
    bool allThreads = false; // --threads all, before it is resolved to a count
    char drive = 'C';
    std::string reference, save, record, format = "table";
    std::string output; // the report goes to this file, replaced whole, instead of stdout
    std::string plot;
    // The gate (--against): this machine against these run records, in batches of `batch`
    // fresh processes until every test is decided or `maxProcesses` or `maxTime` seconds (0:
    // none) are reached; compare's --threshold and exit statuses apply.
    std::vector<std::string> against;
    int batch = 8, maxProcesses = 40;
    double maxTime = 0;
    VerdictSettings verdict;
    bool help = false, version = false, listDrives = false;
    std::string error; // a usage error
};
inline constexpr int kMinRuns = 5;
inline constexpr int kDefaultProcesses = 8;
inline constexpr int kMaxProcesses = 100;
// The processes the options ask for.
inline int ProcessCount(const CliOptions& o) {
    return o.processes > 0 ? o.processes : o.runs > 0 ? 1 : kDefaultProcesses;
}
inline constexpr int kMaxRuns = 10000;
inline constexpr int kMaxThreads = 1024;

} // namespace kinetra
