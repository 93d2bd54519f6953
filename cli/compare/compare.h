// kinetra-cli compare BASELINE CONTENDER...: which machine is faster per test, and whether
// the difference is real. The computing is in stats/compare.h; this reads and reports.
#pragma once

#include "bench/catalogue.h"
#include "cli/command/command.h"

#include "cli/record/reader.h"
#include "cli/report/formats.h"
#include "stats/compare.h"

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace kinetra {

// One side of a comparison: the single results of one or more run records, process by
// process, or the averages of results files.
struct CompareInput {
    std::string name;  // as the reports name the side: its first file, and how many more
    int files = 0;     // read into it
    std::string first; // the first of them
    std::vector<std::string> paths; // every file of the side, in the order given
    // What the side has of one test on one thread count.
    struct Slot {
        bool present = false;
        RecordResults results;   // per record, per process
        double average = 0;      // the mean of its files' averages
        int averaged = 0;        // how many files' averages that is
        int recordsAveraged = 0; // of them, run records' (the rest: results files')
        int threads = 0;         // how many threads its figures are of (0: none yet)
        // Processes set aside as disturbed (other work took more than kDisturbedWaitShare of
        // their runs' time): how many, and the sum of what was taken of them.
        int setAside = 0;
        double setAsideShares = 0;
    };
    // The tests on one thread in catalogue order, then the same tests on more threads at once
    // (--threads), whose figures are never set against one thread's.
    std::array<Slot, kSeriesSlots> figures; // by SeriesSlot
    // The storage profiles of its run records, in the order first met: each record's figures
    // of a profile that ran its time.
    struct StorageSlot {
        std::string profile, direction;
        std::vector<RecordedStorageProfile> records;
    };
    std::vector<StorageSlot> storage;
    std::string displayPlatform;   // of its run records' machines; empty when unknown
    std::vector<std::string> busy; // per record that ran on a busy machine, in words
    // LimitsText of its run records' machines: "mixed" where they differ, empty when unknown
    // (results files say nothing of it).
    std::string limits;
};

struct RunRecord;
// A record read already (the gate's own measurements among them) added to `side` as the file
// `path`, as AddCompareInput adds one it reads.
void AddRecord(const RunRecord& record, const std::string& path, CompareInput& side);

// Why an input is refused: its file and the reason, in words to act on.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a side may hold per test, so that no comparison it is accepted for takes longer than a
// few seconds: the bootstrap's work grows with the processes, the reading with the results
// (4,000,000 are read in about 2.5 s). A run makes at most 100 processes.
inline constexpr std::size_t kMaxSideProcesses = 1000;
inline constexpr std::size_t kMaxSideResults = 4000000;

// Adds the run record or results file `path` to `side`. A results file is exactly 40 bytes;
// anything else must be a run record. Throws InputError, also when the side would hold more
// than the processes or results above.
void AddCompareInput(const std::string& path, CompareInput& side);

struct CompareRow {
    std::string contender;
    int test;       // catalogue index
    int threads;    // of the baseline's figures (of the contender's where it has none)
    bool bothSides; // the test is in both inputs
    Comparison result;
    // The processes of each side set aside as disturbed, and what other work took of them on
    // average, to be said beside the verdict (empty: none, or said in the caveat already).
    int baselineSetAside = 0, contenderSetAside = 0;
    std::string setAside{};
    // Why the verdict is unknown although both sides have the test: Svga figures from two
    // display platforms measure different things (on Wayland, drawing; on X11, showing), and
    // figures on different numbers of threads are different figures.
    std::string caveat{};
};
// One figure of a storage profile compared: its rate (MB/s for a sequential profile, IOPS for a
// random one), or a latency percentile, lower being better.
struct StorageCompareRow {
    std::string contender;
    std::string profile, direction;
    std::string figure; // "MB/s", "IOPS", "p50", "p99"
    bool lowerIsBetter;
    Comparison result; // its figures: a rate, or a latency in seconds
    // What its units are: with one record a side its windows ("windows"), else its records;
    // result's processes are the units, its records the records.
    std::string units = "records";
};
// `alpha`: the level of each comparison (a gate that looks again after each batch spends less
// at each look).
std::vector<CompareRow> CompareInputs(const CompareInput& baseline,
                                      const std::vector<CompareInput>& contenders,
                                      const Thresholds& thresholds, double alpha = 0.05);
// Every storage profile (and direction) of either side, per contender: its rate, p50 and p99,
// decided where both sides have it.
std::vector<StorageCompareRow> CompareStorage(const CompareInput& baseline,
                                              const std::vector<CompareInput>& contenders,
                                              double threshold, double alpha = 0.05);
// --threshold's value: a fraction for every test ("0.10"), or per test ("cpu=0.25,fpu=0.03"),
// or both ("0.05,cpu=0.25": the others 0.05); each from 0 to under 1, or "auto" (NaN: set by
// AutoThresholds). False when it is none
// of these; `out` keeps the default for the tests it does not name.
bool ParseThresholds(const std::string& text, Thresholds& out);
// The bands --threshold=auto leaves to the baseline (NaN in `thresholds`), from its own
// spread between records: per test the standard deviation sd of its records' log figures,
// and the band exp(t sd sqrt(1 + 1/n)) - 1 of its n records, t Student's 97.5 % point on n - 1
// degrees of freedom (PredictionBand: what holds 95 % of the ratios a further record of the
// same machine would give), at least 1 % and at most 50 %; with fewer
// than 3 records, and for the storage test, the default. What was set, in words ("cpu 6.1 %
// (5 records spread 2.9 %); fpu 10 % (1 baseline records, auto needs 3)").
inline constexpr std::size_t kMinAutoRecords = 3;
// The standard deviation of `logs` (0 with fewer than two).
double SpreadOfLogs(const std::vector<double>& logs);
// The spread (sd in log) of a side's records' figures of series slot `slot` (each record's
// figure the median of its processes'), and how many records have one.
std::pair<double, int> RecordSpread(const CompareInput& side, int slot);
inline constexpr double kMinAutoThreshold = 0.01;
std::string AutoThresholds(const CompareInput& baseline, Thresholds& thresholds);
// What a --threshold that ParseThresholds refuses is told.
inline constexpr char kThresholdUsage[] =
    "--threshold wants a fraction from 0 to 1 or auto, for all tests or per test "
    "(cpu=0.25,fpu=0.03)";

// The options compare and the gate (run --against) share, each with its setter into the
// command's `verdict` (VerdictSettings); the help's words are each command's own.
template <class Settings> Option<Settings> ThresholdOption(const char* help) {
    return {{"threshold", 0, "FRACTION", help},
            [](Settings& o, const OptionDecl&, const std::string& v) {
                o.verdict.thresholdGiven = true;
                return ParseThresholds(v, o.verdict.thresholds)
                           ? std::string()
                           : std::string(kThresholdUsage) + PointHint(v);
            }};
}
// --color=auto|always|never; auto: where the report goes to a terminal and NO_COLOR is not set
// (https://no-color.org: set and not empty, it asks for none).
template <class Settings> Option<Settings> ColourOption() {
    return {{"color", 0, "WHEN",
             "the verdicts in colour: auto (on a terminal, unless NO_COLOR is set), always or "
             "never (default: auto)"},
            [](Settings& o, const OptionDecl&, const std::string& v) {
                o.verdict.colour = v;
                return v == "auto" || v == "always" || v == "never"
                           ? std::string()
                           : std::string("--color wants auto, always or never");
            }};
}
// Whether `when` (--color's) asks for colour in a report written to standard output, or (not
// `toStandardOutput`) to a file, which auto leaves without.
bool ColourWanted(const std::string& when, bool toStandardOutput = true);
template <class Settings> Option<Settings> FailOnSlowerOption(const char* help) {
    return {{"fail-on-slower", 0, nullptr, help},
            [](Settings& o, const OptionDecl&, const std::string&) {
                o.verdict.failOnSlower = true;
                return std::string();
            }};
}
template <class Settings> Option<Settings> FailOnUncertainOption(const char* help) {
    return {{"fail-on-uncertain", 0, nullptr, help},
            [](Settings& o, const OptionDecl&, const std::string&) {
                o.verdict.failOnUncertain = true;
                return std::string();
            }};
}

// Where a contender's run records ran under other limits than the baseline's (a CPU quota,
// fewer CPUs), in words; empty when they are the same or either is unknown.
std::string LimitsNote(const CompareInput& baseline, const CompareInput& contender);

// A comparison, as its reports are written from.
struct CompareReport {
    CompareInput baseline;
    std::vector<CompareInput> contenders;
    std::vector<CompareRow> rows;
    std::vector<StorageCompareRow> storageRows{};
    bool colour = false;     // the table's verdicts in colour (its reader is a terminal)
    std::string autoBands{}; // what --threshold=auto set (AutoThresholds), empty without it
    // Of a gate: its batches, the processes it ran, and the level each look decided at (0:
    // not a gate).
    int gateBatches = 0, gateProcesses = 0;
    double gateLevel = 0;
    std::string gateStopped{}; // why a gate stopped before its budget: it could not decide
};
// Its formats (--format): an aligned table, JSON and CSV.
const Formats<CompareReport>& CompareFormats();

// The sides the arguments name: split at each "vs" (several files a side), or without one
// each file a side of its own. The first is the baseline.
std::vector<std::vector<std::string>> CompareSides(const std::vector<std::string>& files);

// compare's options, read from its arguments (after "compare"), as run's are: a usage error
// is in `error`, said by the caller.
struct CompareOptions {
    VerdictSettings verdict;
    std::string format = "table";
    bool help = false;
    std::vector<std::vector<std::string>> sides; // the files of each side, baseline first
    std::string error;
};
// compare's options and operands from argv[1..argc).
CompareOptions ParseCompareOptions(int argc, char* const* argv);
std::span<const OptionDecl> CompareOptionDecls();

// The exit status of a comparison: 3 when asked to fail on slower (`verdict`) and a test is
// (first), 4 when asked to fail on what is not decided and a verdict is not; the tests that decided
// it said on standard error.
int CompareExit(const CompareReport& report, const VerdictSettings& verdict);

// The command: argv[1..argc) its arguments, `help` what --help prints; the exit status.
int RunCompare(int argc, char** argv, const std::string& help);

} // namespace kinetra
