#include "cli/run/options.h"

#include "cli/command/command.h"
#include "cli/compare/compare.h"
#include "cli/report/formats.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>
#include <vector>

namespace kinetra {

namespace {

// Every option of run, once: the parser and the help are both made from this table.
constexpr OptionDecl kOptions[] = {
    {"tests", 0, "LIST",
     "tests to run, of cpu,fpu,cache,disk,svga,memory,storage (default: "
     "cpu,fpu,cache)"},
    {"runs", 0, "N", "exactly N runs a test, no warm-up (default: at least 5 and --min-time)"},
    {"min-time", 0, "SECONDS", "measured time a test runs at least (default: 0.5)"},
    {"processes", 0, "K",
     "run the tests in K fresh processes one after another (default: 8; "
     "1 with --runs)"},
    {"as-process", 0, "I/K", nullptr},
    {"as-process-since", 0, "SECONDS", nullptr},
    {"threads", 0, "N|all",
     "also run cpu, fpu and cache on N threads at once, one a CPU (all: "
     "every CPU this process may use)"},
    {"drive", 0, "D:", "the drive letter the Disk and storage tests read (default: C:)"},
    {"storage-time", 0, "SECONDS",
     "measured time of each storage profile, after a start not counted (default: 3)"},
    {"storage-dir", 0, "DIR",
     "the storage profiles write too, in a test file of their own made in DIR (removed "
     "however the run ends), and read it"},
    {"storage-size", 0, "SIZE", "the test file's size, as 512M or 4G (default: 1G)"},
    {"storage-threads", 0, "N",
     "each storage profile on N threads, each with its own queue (default: 1)"},
    {"reference", 0, "FILE.KNR", "compare with the averages of a results file"},
    {"save", 0, "FILE.KNR", "write the averages as a results file"},
    {"record", 0, "FILE.json", "write a run record, what compare reads"},
    {"plot", 0, "FILE.svg",
     "draw the memory test's curve and the storage profiles' latencies as an SVG picture"},
    {"format", 0, "FORMAT", "table, json, csv or openmetrics (default: table)"},
    {"output", 'o', "FILE", "write the report to FILE (replaced whole), not to stdout"},
    {"against", 0, "FILE.json",
     "a gate: compare with this run record (again for more) after each batch of processes, "
     "until every test is decided or a limit below is reached; prints the comparison"},
    {"batch", 0, "K", "the gate's processes a batch (default: 8)"},
    {"max-processes", 0, "N", "the gate's processes at most (default: 40)"},
    {"max-time", 0, "SECONDS", "the gate's time at most (default: none)"},
    {"threshold", 0, "FRACTION", "the gate's noise band, as compare's, or auto (default: 0.10)"},
    {"fail-on-slower", 0, nullptr, "the gate exits 3 when a test is slower"},
    {"fail-on-uncertain", 0, nullptr, "the gate exits 4 when a test is not decided"},
    {"list-drives", 0, nullptr, "list the drive letters and what they read (as list-drives)"},
    {"help", 'h', nullptr, "show this help"},
    {"version", 0, nullptr, "show the version"},
};

// list-drives: run's --list-drives, with the options that apply to it.
constexpr OptionDecl kDriveOptions[] = {
    {"format", 0, "FORMAT", "table or json (default: table)"},
    {"output", 'o', "FILE", "write the list to FILE (replaced whole), not to stdout"},
    {"help", 'h', nullptr, "show this help"},
};

bool ParseNumber(const std::string& text, double& out) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, out);
    return !text.empty() && error == std::errc{} && at == end;
}

// What a number refused is told: a comma where the point goes is a locale's habit.
std::string PointHint(const std::string& text) {
    std::string pointed = text;
    std::replace(pointed.begin(), pointed.end(), ',', '.');
    double unused = 0;
    return pointed != text && ParseNumber(pointed, unused) ? " (with a point: " + pointed + ")"
                                                           : "";
}

// A whole number from 1 to `high`, written as one ("1e1" and "2.0" are not).
bool ParseCount(const std::string& text, int high, int& out) {
    int n = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, n);
    if (text.empty() || error != std::errc{} || at != end || n < 1 || n > high)
        return false;
    out = n;
    return true;
}

void Apply(CliOptions& o, const std::string& name, const std::string& v) {
    if (name == "help") {
        o.help = true;
    } else if (name == "list-drives") {
        o.listDrives = true;
    } else if (name == "version") {
        o.version = true;
    } else if (name == "tests") {
        o.tests = {};
        std::stringstream ss(v);
        for (std::string key; std::getline(ss, key, ',');) {
            const CliTestEntry* test = TestNamed(key);
            if (!test) {
                o.error = "unknown test '" + key + "'";
                return;
            }
            o.tests.Add(test->test);
        }
        if (o.tests.Empty())
            o.error = "--tests names no test";
    } else if (name == "runs" || name == "processes") {
        const int high = name == "runs" ? kMaxRuns : kMaxProcesses;
        if (!ParseCount(v, high, name == "runs" ? o.runs : o.processes))
            o.error = "--" + name + " wants a whole number from 1 to " + std::to_string(high);
    } else if (name == "threads") {
        o.allThreads = v == "all";
        if (!o.allThreads && !ParseCount(v, kMaxThreads, o.threads))
            o.error =
                "--threads wants all or a whole number from 1 to " + std::to_string(kMaxThreads);
    } else if (name == "as-process") {
        o.asProcess = v;
    } else if (name == "as-process-since") {
        if (!ParseNumber(v, o.runStarted))
            o.error = "--as-process-since wants seconds since the epoch";
    } else if (name == "min-time") {
        double seconds = 0;
        if (!ParseNumber(v, seconds) || !(seconds >= 0 && seconds <= 3600))
            o.error = "--min-time wants seconds from 0 to 3600" + PointHint(v);
        else
            o.minTime = seconds;
        o.minTimeGiven = true;
    } else if (name == "drive") {
        const bool letter = !v.empty() && std::isalpha(static_cast<unsigned char>(v[0]));
        if (!letter || v.size() > 2 || (v.size() == 2 && v[1] != ':'))
            o.error = "--drive wants a letter such as C:";
        else
            o.drive = char(std::toupper(static_cast<unsigned char>(v[0])));
    } else if (name == "reference" || name == "save" || name == "record" || name == "output" ||
               name == "plot") {
        if (v.empty())
            o.error = "--" + name + " needs a file name";
        else
            (name == "save"     ? o.save
             : name == "record" ? o.record
             : name == "output" ? o.output
             : name == "plot"   ? o.plot
                                : o.reference) = v;
    } else if (name == "against") {
        if (v.empty())
            o.error = "--against needs a file name";
        else
            o.against.push_back(v);
    } else if (name == "batch" || name == "max-processes") {
        if (!ParseCount(v, kMaxProcesses * 10, name == "batch" ? o.batch : o.maxProcesses))
            o.error = "--" + name + " wants a whole number from 1 to " +
                      std::to_string(kMaxProcesses * 10);
    } else if (name == "storage-time") {
        double seconds = 0;
        if (!ParseNumber(v, seconds) || !(seconds >= 0.1 && seconds <= 600))
            o.error = "--storage-time wants seconds from 0.1 to 600" + PointHint(v);
        else
            o.storageTime = seconds;
    } else if (name == "storage-threads") {
        if (!ParseCount(v, kMaxStorageThreads, o.storageThreads))
            o.error = "--storage-threads wants a whole number from 1 to " +
                      std::to_string(kMaxStorageThreads);
    } else if (name == "storage-dir") {
        o.storageDir = v;
        if (v.empty())
            o.error = "--storage-dir needs a folder";
    } else if (name == "storage-size") {
        // A whole number of bytes with K, M or G (of 1024) after it.
        long long n = 0;
        const char* end = v.data() + v.size();
        const auto [at, error] = std::from_chars(v.data(), end, n);
        const std::string unit(at, end);
        const int shift = unit == "K"    ? 10
                          : unit == "M"  ? 20
                          : unit == "G"  ? 30
                          : unit.empty() ? 0
                                         : -1;
        if (error != std::errc{} || shift < 0 || n < 1 || n > (1ll << 50) >> shift ||
            (n << shift) < (16ll << 20))
            o.error = "--storage-size wants a size of 16M or more, as 512M or 4G";
        else
            o.storageSize = n << shift;
    } else if (name == "max-time") {
        double seconds = 0;
        if (!ParseNumber(v, seconds) || !(seconds > 0 && seconds <= 86400))
            o.error = "--max-time wants seconds from 0 to 86400" + PointHint(v);
        else
            o.maxTime = seconds;
    } else if (name == "threshold") {
        Thresholds check;
        check.fill(kDefaultThreshold);
        if (!ParseThresholds(v, check))
            o.error = kThresholdUsage;
        else
            o.threshold = v;
    } else if (name == "fail-on-slower") {
        o.failOnSlower = true;
    } else if (name == "fail-on-uncertain") {
        o.failOnUncertain = true;
    } else if (name == "format") {
        o.format = v;
        if (!FindFormat(RunFormats(), v))
            o.error = "--format is " + FormatNames(RunFormats());
    }
}

} // namespace

std::span<const OptionDecl> RunOptions() {
    return kOptions;
}

std::span<const OptionDecl> DriveListOptions() {
    return kDriveOptions;
}

CliOptions ParseCliOptions(int argc, char* const* argv, const std::vector<std::string>& commands) {
    CliOptions o;
    const ParsedArguments parsed = ParseArguments(kOptions, argc, argv);
    o.error = parsed.error;
    for (const auto& [decl, value] : parsed.options)
        if (o.error.empty())
            Apply(o, decl->name, value);
    if (o.error.empty() && !o.storageDir.empty() && !o.tests.Has(CliTest::Storage))
        o.error = "--storage-dir is the storage test's: add storage to --tests";
    if (o.error.empty() && o.runs > 0 && o.minTimeGiven)
        o.error = "--runs and --min-time each set how long a series is: give one of them";
    if (o.error.empty() && !o.plot.empty() &&
        o.tests.Where(&CliTestEntry::inProcesses, false).Empty())
        o.error = "--plot draws the memory test's curve and the storage test's latencies: add "
                  "memory or storage to --tests";
    if (o.error.empty() && !parsed.operands.empty())
        o.error = "unknown argument '" + parsed.operands.front() + "'" +
                  Suggestion(parsed.operands.front(), commands);
    if (o.error.empty() && !o.against.empty() && !FindFormat(CompareFormats(), o.format))
        o.error = "the gate's comparison is a " + FormatNames(CompareFormats());
    if (o.error.empty() && !o.against.empty() && !o.asProcess.empty())
        o.error = "--against is the run's, not a process's";
    // What the gate would not do is refused, not left undone without a word.
    if (o.error.empty() && !o.against.empty() &&
        (!o.save.empty() || !o.plot.empty() ||
         !o.tests.Where(&CliTestEntry::inProcesses, false).Empty() || o.processes > 0))
        o.error = "the gate (--against) writes no results file or picture, runs no memory or "
                  "storage test and takes its processes from --batch and --max-processes";
    const bool gateOnly = !o.threshold.empty() || o.failOnSlower || o.failOnUncertain;
    if (o.error.empty() && o.against.empty() && gateOnly)
        o.error = "--threshold and --fail-on-... are the gate's: add --against";
    if (o.error.empty() && o.listDrives && !FindFormat(DriveFormats(), o.format))
        o.error = "the drive list is a " + FormatNames(DriveFormats());
    return o;
}

} // namespace kinetra
