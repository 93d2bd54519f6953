// The run of kinetra-cli: each test asked for, in the catalogue's order, with its warm-up and
// its series, gathered into what the reports show.
#pragma once

#include "bench/bench_test.h"
#include "bench/disk_test.h"
#include "bench/test_info.h"
#include "cli/cli_report.h"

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

RunOutcome RunTests(const CliOptions& options, TestSet& set, const MachineInfo& machine,
                    bool progress);

} // namespace kinetra
