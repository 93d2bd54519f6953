// What kinetra-cli reports: per test the figures of its runs, and the machine they ran on,
// as an aligned table, JSON or CSV.
#pragma once

#include "bench/catalogue.h"
#include "platform/core/machine.h"
#include "platform/core/sector_read.h"
#include "stats/result_stats.h"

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
    std::string note; // a caution about the figure
    // Disk: the drive letter ("C:"), what it read, its size and logical sector size (-1, 0:
    // unknown).
    std::string drive;
    std::string device;
    long long deviceBytes = -1;
    int sectorBytes = 0;
};

struct MachineInfo {
    std::string version, cpuModel, kernel, platform, governor;
    double refreshHz = 0;
    // What a run record adds.
    std::string host{}, distribution{};
    int logicalCpus = 0, physicalCores = 0;
    long long memoryBytes = 0;
    double scaleFactor = 0; // of the display the Svga test drew on, 0 without one
    // How busy the machine was when the run started and when it ended.
    platform::LoadFacts atStart{}, atEnd{};
};

std::string ShownValue(const TestInfo& info, double value); // "P133", "38.2 MFlops"

std::string FormatTable(const std::vector<TestReport>& tests, const MachineInfo& machine);
std::string FormatJson(const std::vector<TestReport>& tests, const MachineInfo& machine);
// A run record: the JSON document plus what a comparison needs (its format version, the date
// and time in UTC, more of the machine and how busy it was, the options the run used, which
// process made each result, the drive's device).
struct CliOptions;
std::string FormatRecord(const std::vector<TestReport>& tests, const MachineInfo& machine,
                         const CliOptions& options, const std::string& utcDate);
std::string FormatCsv(const std::vector<TestReport>& tests, const MachineInfo& machine);
// The Prometheus text format (which OpenMetrics parsers read too, ending in "# EOF"): per test
// that ran its median, lowest and highest result; the machine; when the run ended.
std::string FormatMetrics(const std::vector<TestReport>& tests, const MachineInfo& machine,
                          double endedSeconds);

struct CliOptions {
    unsigned tests = 0b00111; // bits in run order: cpu, fpu, cache (the defaults), disk, svga
    // Without --runs: runs until both kMinRuns and minTime seconds of measured time are
    // reached, after one warm-up run that is not counted. With --runs: exactly that many.
    int runs = 0;
    double minTime = 0.5;
    // Each process a fresh start of the program running the tests: the machine's pace changes
    // between processes, and a comparison needs to see by how much. 0: the default, which is
    // kDefaultProcesses, or 1 with --runs (exactly that many runs).
    int processes = 0;
    // Set in a process the run started (--as-process=I/K): it writes the record of its part
    // on standard output and says "process I of K" in its progress.
    std::string asProcess;
    char drive = 'C';
    std::string reference, save, record, format = "table";
    std::string output; // the report goes to this file, replaced whole, instead of stdout
    bool help = false, version = false, listDrives = false;
    std::string error; // a usage error
};
// The keys of the tests in `mask` (bits in catalogue order), comma-separated: "cpu,disk".
std::string TestKeys(unsigned mask);
inline constexpr int kMinRuns = 5;
inline constexpr int kDefaultProcesses = 8;
inline constexpr int kMaxProcesses = 100;
// The processes the options ask for.
inline int ProcessCount(const CliOptions& o) {
    return o.processes > 0 ? o.processes : o.runs > 0 ? 1 : kDefaultProcesses;
}
inline constexpr int kMaxRuns = 10000;
CliOptions ParseCliOptions(int argc, char* const* argv);

// The drive letters as they are mapped now, as a table or (format "json") a JSON document.
std::string FormatDrives(const std::vector<platform::DriveDetails>& drives,
                         const std::string& format);
std::string CliUsage(); // made from the option table
// "; did you mean 'x'?" for the entry of `known` within two edits of `word`, or "".
std::string Suggestion(const std::string& word, const std::vector<std::string>& known);

} // namespace kinetra
