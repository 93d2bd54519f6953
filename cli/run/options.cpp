/*
 * Turns the command line of a run, or of the drive list, into a CliOptions, and gives out the
 * option declarations. Two tables pair each option with a setter, which stores its value or
 * returns the reason for refusing it; an empty string means accepted. After a table has been
 * applied, the parse functions check what depends on several options together, so the order of the
 * arguments does not matter there. The first failure is kept in the error field, and the settings
 * come back either way, partly filled, so a caller has to look at the error before using the rest.
 */
#include "cli/run/options.h"

#include "cli/command/command.h"
#include "cli/compare/compare.h"
#include "cli/report/formats.h"

#include "bench/storage.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>
#include <vector>

namespace kinetra {

namespace {

// A whole number from 1 to `high`, written as one ("1e1" and "2.0" are not).
bool ParseCount(const std::string& text, int high, int& out) {
    int n = 0;
    // from_chars skips no leading space and takes no plus sign, and it reports a number too large
    // for an int as an error. The comparison with the end then refuses trailing text: "12x" stops
    // at the x, and "2.0" at the point.
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, n);
    if (text.empty() || error != std::errc{} || at != end || n < 1 || n > high)
        return false;
    // Written only once every check has passed, so a refused value leaves the earlier setting as
    // it was.
    out = n;
    return true;
}

// Each option's setter: takes its value into the settings, or says why not.
using Setter = std::string(CliOptions&, const OptionDecl&, const std::string&);

// A whole number from 1 to `High` into `Member`.
template <int CliOptions::*Member, int High>
std::string SetCount(CliOptions& o, const OptionDecl& option, const std::string& v) {
    // The member and its limit are template arguments, so each use in the table is a function of
    // its own with the plain Setter signature, and the limit in the message is the one that was
    // checked.
    if (!ParseCount(v, High, o.*Member))
        return std::string("--") + option.name + " wants a whole number from 1 to " +
               std::to_string(High);
    return {};
}

// Setter is a function type, not a pointer to one, so this declares functions and no variables.
Setter SetTests, SetMinTime, SetAsProcess, SetAsProcessSince, SetThreads, SetDrive, SetStorageTime,
    SetStorageDir, SetStorageSize, SetAgainst, SetMaxTime;

// Replaces the selection instead of adding to it, so a second --tests overrides the first and the
// default tests go as soon as one is given. The first unknown name ends the reading. An empty list
// never enters the loop and is caught by the last check.
std::string SetTests(CliOptions& o, const OptionDecl&, const std::string& v) {
    o.tests = {};
    std::stringstream ss(v);
    for (std::string key; std::getline(ss, key, ',');) {
        const CliTestEntry* test = TestNamed(key);
        if (!test) {
            std::vector<std::string> names;
            for (const CliTestEntry& e : kCliTests)
                names.push_back(e.key);
            // The names come from kCliTests, the table of the tests themselves, so a test added
            // there can be suggested without a change here.
            return "unknown test " + Quoted(key) + Suggestion(key, names);
        }
        o.tests.Add(test->test);
    }
    return o.tests.Empty() ? "--tests names no test" : "";
}

// A number clears allThreads again, so the last --threads given wins. "all" leaves the thread
// count untouched, which means allThreads has to be looked at before threads.
std::string SetThreads(CliOptions& o, const OptionDecl&, const std::string& v) {
    o.allThreads = v == "all";
    if (!o.allThreads && !ParseCount(v, kMaxThreads, o.threads))
        return "--threads wants all or a whole number from 1 to " + std::to_string(kMaxThreads);
    return {};
}

// Kept as text, with no check of its form at this point.
std::string SetAsProcess(CliOptions& o, const OptionDecl&, const std::string& v) {
    o.asProcess = v;
    return {};
}

// Fills runStarted, the same field in which RunGate hands its batches the start of the whole gate.
// Only the number's form is checked, not its range.
std::string SetAsProcessSince(CliOptions& o, const OptionDecl&, const std::string& v) {
    return ReadNumber(v, o.runStarted) ? "" : "--as-process-since wants seconds since the epoch";
}

// Seconds from `low` to `high` (`low` itself only where `fromLow`) into `out`; else `refusal`
// (with a hint where a comma stood for the point).
std::string Seconds(const std::string& v, double low, double high, bool fromLow, double& out,
                    const char* refusal) {
    double seconds = 0;
    // The range is written as a negated "inside" test, so a NaN, for which every comparison is
    // false, is refused as well. With fromLow the lower bound itself passes: --min-time takes 0,
    // while --max-time does not.
    if (!ReadNumber(v, seconds) || !((fromLow ? seconds >= low : seconds > low) && seconds <= high))
        return refusal + PointHint(v);
    out = seconds;
    return {};
}

std::string SetMinTime(CliOptions& o, const OptionDecl&, const std::string& v) {
    // Noted apart from the value because 0 is a valid minimum time; ParseCliOptions needs to know
    // whether the option was given in order to refuse it beside --runs.
    o.minTimeGiven = true;
    return Seconds(v, 0, 3600, true, o.minTime, "--min-time wants seconds from 0 to 3600");
}

std::string SetStorageTime(CliOptions& o, const OptionDecl&, const std::string& v) {
    return Seconds(v, 0.1, 600, true, o.storageTime,
                   "--storage-time wants seconds from 0.1 to 600");
}

// The lower bound is excluded because RunGate applies a time limit only when maxTime is above 0; a
// stored 0 would mean no limit at all.
std::string SetMaxTime(CliOptions& o, const OptionDecl&, const std::string& v) {
    return Seconds(v, 0, 86400, false, o.maxTime, "--max-time wants seconds from 0 to 86400");
}

std::string SetDrive(CliOptions& o, const OptionDecl&, const std::string& v) {
    // The cast to unsigned char is needed because isalpha is undefined for negative values, which
    // a plain char holds for bytes above 127 where it is signed. The empty check has to come
    // before v[0] is read.
    const bool letter = !v.empty() && std::isalpha(static_cast<unsigned char>(v[0]));
    if (!letter || v.size() > 2 || (v.size() == 2 && v[1] != ':'))
        return "--drive wants a letter such as C:";
    // Stored as one capital letter without the colon, so "d", "D" and "d:" all give D. A path such
    // as "D:\" is too long and has been refused above.
    o.drive = char(std::toupper(static_cast<unsigned char>(v[0])));
    return {};
}

std::string SetAgainst(CliOptions& o, const OptionDecl&, const std::string& v) {
    if (v.empty())
        return "--against needs a file name";
    // Adds to the list where most setters replace: each --against is one more baseline file, and
    // RunGate reads them in the order given.
    o.against.push_back(v);
    return {};
}

std::string SetStorageDir(CliOptions& o, const OptionDecl&, const std::string& v) {
    o.storageDir = v;
    return v.empty() ? "--storage-dir needs a folder" : "";
}

std::string SetStoragePreset(CliOptions& o, const OptionDecl&, const std::string& v) {
    if (!FindStoragePreset(v))
        return "--storage-preset wants default, peak or desktop" + Suggestion(v, [] {
                   std::vector<std::string> names;
                   for (const StoragePreset& p : StoragePresets())
                       names.push_back(p.name);
                   return names;
               }());
    // Only the name is kept, and only after a preset of that name was found.
    o.storagePreset = v;
    return {};
}

// The size that SetStorageSize suggests counts these units and multiplies by 4 to write them in K,
// so the two have to change together. For example, 20001K is 20481024 bytes, which is 5000 whole
// units and a part, and the refusal suggests 20000K.
constexpr long long kStorageSizeUnit = 4096;

std::string SetStorageSize(CliOptions& o, const OptionDecl&, const std::string& v) {
    // A whole number of bytes with K, M or G (of 1024) after it.
    long long n = 0;
    const char* end = v.data() + v.size();
    const auto [at, error] = std::from_chars(v.data(), end, n);
    const std::string unit(at, end);
    // The shift that turns the count into bytes, with -1 for a unit not known. The letters are
    // matched exactly, so "k" and "MB" are refused, and a number without a unit is in bytes.
    const int shift = unit == "K"    ? 10
                      : unit == "M"  ? 20
                      : unit == "G"  ? 30
                      : unit.empty() ? 0
                                     : -1;
    // The order matters: a negative shift has to be refused before it is used. The upper limit of
    // 2^50 bytes is shifted down instead of n being shifted up, so n << shift is computed only
    // once it is known to fit. With G, n may be at most 1048576, as 2^50 >> 30 is 2^20. The last
    // test is the lower limit of 16777216 bytes.
    if (error != std::errc{} || shift < 0 || n < 1 || n > (1ll << 50) >> shift ||
        (n << shift) < (16ll << 20))
        return "--storage-size wants a size of 16M or more, as 512M or 4G";
    // Direct I/O reads and writes whole blocks of the device, which are up to 4 KiB.
    if ((n << shift) % kStorageSizeUnit != 0)
        return "--storage-size wants a whole number of 4K blocks (direct I/O moves whole "
               "blocks), as " +
               std::to_string((n << shift) / kStorageSizeUnit * 4) + "K";
    o.storageSize = n << shift;
    return {};
}

// Every option of run, once, with its setter: the parser and the help are both made from this
// table.
const Option<CliOptions> kOptions[] = {
    {{"tests", 0, "LIST",
      "tests to run, of cpu,fpu,cache,disk,svga,memory,storage (default: "
      "cpu,fpu,cache)"},
     SetTests},
    {{"runs", 0, "N", "exactly N runs a test, no warm-up (default: at least 5 and --min-time)"},
     SetCount<&CliOptions::runs, kMaxRuns>},
    {{"min-time", 0, "SECONDS", "measured time a test runs at least (default: 0.5)"}, SetMinTime},
    {{"processes", 0, "K",
      "run the tests in K fresh processes one after another (default: 8; "
      "1 with --runs)"},
     SetCount<&CliOptions::processes, kMaxProcesses>},
    {{"as-process", 0, "I/K", nullptr}, SetAsProcess},
    {{"as-process-since", 0, "SECONDS", nullptr}, SetAsProcessSince},
    {{"threads", 0, "N|all",
      "also run cpu, fpu and cache on N threads at once, one a CPU (all: "
      "every CPU this process may use)"},
     SetThreads},
    {{"drive", 0, "D:", "the drive letter the Disk and storage tests read (default: C:)"},
     SetDrive},
    {{"storage-time", 0, "SECONDS",
      "measured time of each storage window, after a start not counted (default: 1.2)"},
     SetStorageTime},
    {{"storage-runs", 0, "N",
      "windows of each storage profile, taken in turns; its figure is their median (default: "
      "9)"},
     SetCount<&CliOptions::storageRuns, kMaxStorageRuns>},
    {{"storage-preset", 0, "NAME",
      "the storage profiles: default, peak (deep queues on 4 threads) or desktop (shallow "
      "ones)"},
     SetStoragePreset},
    {{"storage-dir", 0, "DIR",
      "the storage profiles write too, in a test file of their own made in DIR (removed "
      "however the run ends), and read it"},
     SetStorageDir},
    {{"storage-size", 0, "SIZE", "the test file's size, as 512M or 4G (default: 1G)"},
     SetStorageSize},
    {{"storage-threads", 0, "N",
      "each storage profile on N threads, each with its own queue (default: 1)"},
     SetCount<&CliOptions::storageThreads, kMaxStorageThreads>},
    {{"reference", 0, "FILE.KNR", "compare with the averages of a results file"},
     SetFile<CliOptions, &CliOptions::reference>},
    {{"save", 0, "FILE.KNR", "write the averages as a results file"},
     SetFile<CliOptions, &CliOptions::save>},
    {{"record", 0, "FILE.json", "write a run record, what compare reads"},
     SetFile<CliOptions, &CliOptions::record>},
    {{"plot", 0, "FILE.svg",
      "draw the memory test's curve and the storage profiles' latencies as an SVG picture"},
     SetFile<CliOptions, &CliOptions::plot>},
    FormatOption<CliOptions, RunFormats>(
        "table, json, csv, openmetrics or markdown (default: table)"),
    {{"output", 'o', "FILE", "write the report to FILE (replaced whole), not to stdout"},
     SetFile<CliOptions, &CliOptions::output>},
    {{"against", 0, "FILE.json",
      "a gate: compare with this run record (again for more) after each batch of processes, "
      "until every test is decided or a limit below is reached; prints the comparison"},
     SetAgainst},
    {{"batch", 0, "K", "the gate's processes a batch (default: 8)"},
     SetCount<&CliOptions::batch, kMaxProcesses * 10>},
    {{"max-processes", 0, "N", "the gate's processes at most (default: 40)"},
     SetCount<&CliOptions::maxProcesses, kMaxProcesses * 10>},
    {{"max-time", 0, "SECONDS", "the gate's time at most (default: none)"}, SetMaxTime},
    ThresholdOption<CliOptions>("the gate's noise band, as compare's, or auto (default: 0.10)"),
    FailOnSlowerOption<CliOptions>("the gate exits 3 when a test is slower"),
    FailOnUncertainOption<CliOptions>("the gate exits 4 when a test is not decided"),
    ColourOption<CliOptions>(),
    {{"list-drives", 0, nullptr, "list the drive letters and what they read (as list-drives)"},
     SetFlag<CliOptions, &CliOptions::listDrives>},
    {{"help", 'h', nullptr, "show this help"}, SetFlag<CliOptions, &CliOptions::help>},
    {{"version", 0, nullptr, "show the version"}, SetFlag<CliOptions, &CliOptions::version>},
};

// Built at the first call and shared by every later one, so parsing and the declarations given to
// the help use the same table.
const OptionTable<CliOptions>& RunTable() {
    static const OptionTable<CliOptions> table(kOptions);
    return table;
}

// list-drives: run's --list-drives, with the options that apply to it (the format is checked
// once all are read).
const Option<CliOptions> kDriveOptions[] = {
    {{"format", 0, "FORMAT", "table or json (default: table)"},
     [](CliOptions& o, const OptionDecl&, const std::string& v) {
         // Stored unchecked; ParseDriveListOptions compares it with the drive list's formats once
         // all options are read.
         o.format = v;
         // Spelled as a std::string so that the lambda's deduced return type is that of the other
         // setters.
         return std::string();
     }},
    {{"output", 'o', "FILE", "write the list to FILE (replaced whole), not to stdout"},
     [](CliOptions& o, const OptionDecl&, const std::string& v) {
         o.output = v;
         return std::string();
     }},
    {{"help", 'h', nullptr, "show this help"}, SetFlag<CliOptions, &CliOptions::help>},
};

const OptionTable<CliOptions>& DriveTable() {
    static const OptionTable<CliOptions> table(kDriveOptions);
    return table;
}

} // namespace

// The table is a static that lives until the program ends, so it outlasts the view returned here.
std::span<const OptionDecl> RunOptions() {
    return RunTable().Decls();
}

std::span<const OptionDecl> DriveListOptions() {
    return DriveTable().Decls();
}

CliOptions ParseDriveListOptions(int argc, char* const* argv) {
    CliOptions o;
    std::vector<std::string> operands;
    o.error = DriveTable().Apply(o, argc, argv, operands);
    // This table has no --list-drives of its own, so the flag is set here, and the settings then
    // ask for the same thing as run's --list-drives.
    o.listDrives = true;
    if (o.error.empty() && !operands.empty())
        o.error = "unknown argument " + Quoted(operands.front());
    if (o.error.empty() && !FindFormat(DriveFormats(), o.format))
        o.error = "the drive list is a " + FormatNames(DriveFormats());
    return o;
}

// Each check runs only while no error is set, so the user sees the first problem and a later check
// cannot overwrite it.
CliOptions ParseCliOptions(int argc, char* const* argv, const std::vector<std::string>& commands) {
    CliOptions o;
    std::vector<std::string> operands;
    o.error = RunTable().Apply(o, argc, argv, operands);
    if (o.error.empty() && !o.storageDir.empty() && !o.tests.Has(CliTest::Storage))
        o.error = "--storage-dir is the storage test's: add storage to --tests";
    // SetCount never stores 0, so a run count above 0 can be tested directly, while the minimum
    // time needs its separate flag.
    if (o.error.empty() && o.runs > 0 && o.minTimeGiven)
        o.error = "--runs and --min-time each set how long a series is: give one of them";
    // The false asks for the selected tests that are not run in processes; with none of those
    // selected there is nothing to draw.
    if (o.error.empty() && !o.plot.empty() &&
        o.tests.Where(&CliTestEntry::inProcesses, false).Empty())
        o.error = "--plot draws the memory test's curve and the storage test's latencies: add "
                  "memory or storage to --tests";
    // A run takes no operands, and a leftover word may be a mistyped command, so the hint is drawn
    // from the caller's command names.
    if (o.error.empty() && !operands.empty())
        o.error =
            "unknown argument " + Quoted(operands.front()) + Suggestion(operands.front(), commands);
    // RunGate looks the format up among the comparison's and uses the result without testing it,
    // so a name that only the run's own reports know has to be stopped here.
    if (o.error.empty() && !o.against.empty() && !FindFormat(CompareFormats(), o.format))
        o.error = "the gate's comparison is a " + FormatNames(CompareFormats());
    // RunGate clears the baseline list in the options it passes on for each batch, so its own
    // processes do not need the two together.
    if (o.error.empty() && !o.against.empty() && !o.asProcess.empty())
        o.error = "--against is the run's, not a process's";
    // What the gate would not do is refused, not left undone without a word.
    if (o.error.empty() && !o.against.empty() &&
        (!o.save.empty() || !o.plot.empty() || o.tests.Has(CliTest::Memory) || o.processes > 0))
        o.error = "the gate (--against) writes no results file or picture, runs no memory test "
                  "and takes its processes from --batch and --max-processes";
    const bool gateOnly =
        o.verdict.thresholdGiven || o.verdict.failOnSlower || o.verdict.failOnUncertain;
    if (o.error.empty() && o.against.empty() && gateOnly)
        o.error = "--threshold and --fail-on-... are the gate's: add --against";
    // The same rule as in ParseDriveListOptions, for the drive list asked for through run's
    // option.
    if (o.error.empty() && o.listDrives && !FindFormat(DriveFormats(), o.format))
        o.error = "the drive list is a " + FormatNames(DriveFormats());
    return o;
}

} // namespace kinetra
