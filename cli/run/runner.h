// The run of kinetra-cli: each test asked for, in the catalogue's order, with its warm-up and
// its series, gathered into what the reports show.
#pragma once

#include "bench/catalogue.h"
#include "bench/disk.h"
#include "bench/measurement.h"
#include "bench/memory.h"
#include "cli/model/run.h"

#include <string>
#include <vector>

namespace kinetra {

struct TestSet {
    CBenchTest* tests[kTestCount]; // in the catalogue's order
    CDiskTest* disk;               // the Disk entry, which runs on a drive letter
    const char* svgaMissing;       // why the video test cannot run, or nullptr
};

struct RunOutcome {
    std::vector<TestReport> reports;
    bool complete = true; // every test asked for ran all its runs
};

// The tests in this process.
RunOutcome RunTests(const CliOptions& options, TestSet& set, const MachineInfo& machine,
                    bool showProgress);

// The tests in ProcessCount(options) fresh processes of this program, one after another, each
// placed where the scheduler puts it (as any program would be), running them as RunTests does
// and handing its record back; their results joined, process by process. The video test runs
// in processes of its own beside them. The display's facts
// (`machine.platform`, refresh rate, scale) come from the processes, which alone open the
// display.
RunOutcome RunInProcesses(const CliOptions& options, MachineInfo& machine);

// The memory test in a fresh process of this program, which hands its record back as the
// run's processes do: a limit that kills it (a cgroup's, which the kernel enforces by killing)
// ends that process only, and the run goes on to report the other tests. What ended it is the
// curve's message.
MemoryCurve MeasureMemoryApart(const CliOptions& options);
// The storage test likewise, in a fresh process of this program that says on standard error
// what went wrong as it measures; what ended it, where it made no record, is the run's message
// (and said).
StorageRun MeasureStorageApart(const CliOptions& options);

// One test's reports from the processes of a run, joined: `parts` holds the reports of the
// processes that made one (a part of several processes keeps their parting, `processRuns`).
// Results follow each other process by process; the average is of
// all runs. A test that ran in some processes but not in all `processes` is stopped; where
// processes are missing the message is a part's own, else `missing` (why they made no
// report), else how many ran.
// On more than one thread: `threads`; the lowest and highest single thread of all parts.
TestReport JoinProcesses(const TestInfo& info, const std::vector<const TestReport*>& parts,
                         int processes, const std::string& missing = {}, int threads = 1);

} // namespace kinetra
