// What a run of kinetra-cli is: per test the figures of its runs, the machine they ran on and
// the settings it was made with, as every report of it is written from (report/).
#pragma once

#include "bench/catalogue.h"
#include "bench/memory.h"
#include "bench/storage.h"
#include "cli/model/settings.h"
#include "platform/linux/machine.h"
#include "platform/linux/sector_read.h"
#include "stats/result_stats.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace kinetra {

struct TestReport {
    const TestInfo* info = nullptr;
    bool ran = false;
    std::string message;  // why it did not run
    int runs = 0;         // measurements that added a result
    bool stopped = false; // the series ended before its runs were done (message says why)
    double average = 0;   // the measurement record's, exactly as the window shows it
    double reference = 0;
    int score = 0;
    std::vector<double> results;    // the result of each measurement
    std::vector<std::string> reads; // Disk: per run, DiskReadsKey of its reads
    // How many of `results` each process of the run made, in order: they are the first
    // processRuns[0] results, then the next processRuns[1], and so on. Empty: one process.
    std::vector<int> processRuns;
    // The time slot of each process, in processRuns' order, where a run's processes came in
    // batches made apart (the gate's): 0, 0, 1, 1, ... Empty: one slot, as a record is.
    std::vector<int> processSlots;
    // What other work took of the runs: the share of their wall time the process waited,
    // ready to run, for a CPU (the scheduler's run delay), or its CPU was stolen by the
    // hypervisor; NaN where not measured (on more
    // threads, in records before it). Of several processes, the mean of theirs, and theirs
    // in `processWaitShares`, in processRuns' order.
    double waitShare = std::nan("");
    std::vector<double> processWaitShares;
    std::string note; // a caution about the figure
    // CPU, FPU and Cache on one thread: what the series kept up over its whole span on the
    // wall clock, from the start of its first counted run to the end of its last, waits between
    // runs included (a CPU quota's throttling, other programs): the work of its runs over
    // `spanSeconds`, in the test's unit; NaN: not measured.
    double sustained = std::nan("");
    double spanSeconds = 0;
    // On more than one thread (--threads): the figures are the aggregates of the rounds, each
    // the sum of every thread's own figure over a window in which all of them ran; the lowest
    // and highest figure of a single thread in them; the scaling, the median aggregate over
    // `threads` times the median figure of one thread alone (NaN: unknown); the CPUs the
    // threads ran on.
    int threads = 1;
    double threadMin = std::nan(""), threadMax = std::nan(""), efficiency = std::nan("");
    std::vector<int> cpus;
    // The figure of the first thread alone on its CPU, in a round of its own after each round
    // of all: the single figure the scaling sets the aggregate against.
    std::vector<double> soloResults;
    // Disk: the drive letter ("C:"), what it read, its size and logical sector size (-1, 0:
    // unknown).
    std::string drive;
    std::string device;
    long long deviceBytes = -1;
    int sectorBytes = 0;
};

struct MachineInfo {
    std::string version;
    // The machine as the system tells it: its processor, kernel, governors, host, CPUs, memory
    // and distribution (a report shows some; a run record keeps all).
    platform::MachineFacts facts{};
    std::string platform; // the display platform the Svga test drew on ("xcb", "none")
    double refreshHz = 0;
    double scaleFactor = 0; // of the display the Svga test drew on, 0 without one
    // How busy the machine was when the run started and when it ended.
    platform::LoadFacts atStart{}, atEnd{};
    // The limits it ran under: the CPUs its affinity mask allowed (empty: unknown) and the
    // CPU quota of its cgroups, the least on the way to the root, in CPUs (0: none).
    std::vector<int> allowedCpus{};
    double cpuQuota = 0;
    // What other work took of the run's processes, where they measured it (SetContention):
    // then it, not the load average, tells a busy run. Empty reason: none was disturbed.
    bool contentionKnown = false;
    std::string contention{};
};

// A run record's machine was busy: where its processes measured what other work took of
// them, one of them was disturbed ("others took 41 % of the runs' time in 3 of 24 test
// series", a series being a test's runs in one process); in records before that, the load average,
// less this program's own one, reached half its processors, or the hypervisor took 5 % of the CPU
// time while it ran ("load 9.3 on 15 CPUs"). Empty when not.
std::string BusyReason(const MachineInfo& machine);
// Sets `machine`'s contention from the processes of `tests` that measured it.
void SetContention(MachineInfo& machine, const std::vector<TestReport>& tests);
// What the figures of a run on `machine` are to be read with, in words, one a line: a busy
// machine, a CPU quota, an affinity mask of fewer CPUs than the machine has.
std::vector<std::string> ConditionNotes(const MachineInfo& machine);
// The limits alone, as compare sets two sides' side by side: "a quota of 0.7 CPUs, CPUs 0-3
// of 15", or "none".
std::string LimitsText(const MachineInfo& machine);
// A process whose runs waited for a CPU more than this share of their wall time is disturbed:
// other work took what its figures lack. Quiet, a process of the build machine (15 CPUs)
// waited at most 0.05 % of its runs' time; beside 15 busy loops, from none to 51 %, a third of
// them more than 3 %.
inline constexpr double kDisturbedWaitShare = 0.03;
// The mean of the known shares; NaN when none is known.
double MeanWaitShare(const std::vector<double>& shares);
// How many of the shares are past kDisturbedWaitShare.
int DisturbedCount(const std::vector<double>& shares);
// A test's processes' shares: `processWaitShares`, or of one process its `waitShare`.
std::vector<double> ProcessShares(const TestReport& test);
// Where processes of a test were disturbed: how many of how many, and what others took of
// them ("others took 41 % of the runs' time in 3 of 8 processes"); empty otherwise.
std::string DisturbedNote(const TestReport& test);
// Where a series kept up less than 90 % of its median over its whole span (TestReport's
// `sustained`): what it kept up and over how long; empty otherwise.
std::string SustainedNote(const TestReport& test);

std::string ShownValue(const TestInfo& info, double value); // "P133", "38.2 MFlops"

// One run, as every report of it is written from: its tests, the machine they ran on, the
// options the run was asked with, when it started (UTC, ISO 8601) and when it ended.
struct RunDescription {
    std::vector<TestReport> tests;
    MachineInfo machine;
    CliOptions options;
    std::string startedUtc;
    double endedSeconds = 0;   // since the epoch
    double startedSeconds = 0; // since the epoch; 0: not known
    // Per test series (SeriesKey), when it last made its figures before this run (from the metrics
    // this run replaces): a test that fails now keeps that time in its metrics.
    std::map<std::string, double> lastSuccess;
    // The memory test's curve, when it was asked for.
    bool memoryAsked = false;
    MemoryCurve memory{};
    // The storage test's profiles, when it was asked for.
    bool storageAsked = false;
    StorageRun storage{};
    // The signal that stopped the run before its end ("SIGINT", "SIGTERM"), or empty: its
    // figures are of the runs and processes that ended before it.
    std::string interrupted{};
    // The metrics its own metrics replace (--format openmetrics --output), as they were: a
    // run stopped before its end leaves them as they are.
    std::string replacedMetrics{};
    // A record of what a run's process has measured so far, written as it goes (keys::kSoFar).
    bool soFar = false;
};

// How lastSuccess names a test's series: its key ("cpu"), and on more threads "cpu/8".
std::string SeriesKey(const std::string& test, int threads);

// The drive letters as they are mapped now (list-drives).
using DriveList = std::vector<platform::DriveDetails>;

// The most a test on N threads is taken to reach of N times its one-thread figure (a core
// each, a little more where one thread's clock was lower than all threads' share).
inline constexpr double kMostPlausibleScaling = 1.10;

// Each figure on more than one thread set beside the same test's on one thread in `reports`:
// its efficiency, the aggregate over threads over N times the single figure; none past
// kMostPlausibleScaling, where the report's note says why.
void SetEfficiencies(std::vector<TestReport>& reports);

} // namespace kinetra
