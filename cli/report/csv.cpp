/*
 * Writes a run as CSV: a header, a row per test, then a row per working set of the memory test and
 * per storage profile. One table of columns gives both the header and the order of the fields, so
 * every row has the same number of them. Test rows call each column's own function; the other rows
 * go through OtherRow, which asks a lambda for each column by name and falls back to the machine's
 * columns. Those are found by position, so their place in the table matters.
 */
#include "cli/report/common.h"

#include "cli/report/csv.h"
#include "platform/linux/cpus.h"
#include "stats/result_stats.h"

#include <cmath>
#include <optional>
#include <set>
#include <string>

namespace kinetra {

using namespace report;

namespace {

const char* Truth(bool b) {
    return b ? "true" : "false";
}

} // namespace

namespace {

// One column: its name in the header, and its field on a test's row.
struct Column {
    const char* name;
    // A plain function pointer, so the lambdas of the table can capture nothing. It returns the
    // field ready to write: the row builders add only commas, so text that may hold a comma, quote
    // or newline has to go through CsvField here.
    std::string (*field)(const TestReport& t, const ResultStats& s, const MachineInfo& m);
};

// Of a test with results only: the others have no median, spread or range.
double IfAny(const TestReport& t, double v) {
    // NaN becomes an empty field in CsvNumber, so a test without results shows no median rather
    // than a number.
    return t.results.empty() ? std::nan("") : v;
}

// The test's own columns first, then the machine's, the same on every row.
const Column kColumns[] = {
    {"test", [](auto& t, auto&, auto&) { return std::string(t.info->key); }},
    {"unit", [](auto& t, auto&, auto&) { return std::string(t.info->unit); }},
    {"ran", [](auto& t, auto&, auto&) { return std::string(Truth(t.ran)); }},
    {"runs", [](auto& t, auto&, auto&) { return std::to_string(t.runs); }},
    {"average", [](auto& t, auto&, auto&) { return CsvNumber(t.average); }},
    {"shown", [](auto& t, auto&, auto&) { return CsvField(ShownValue(*t.info, t.average)); }},
    {"median", [](auto& t, auto& s, auto&) { return CsvNumber(IfAny(t, s.median)); }},
    {"min", [](auto& t, auto& s, auto&) { return CsvNumber(IfAny(t, s.min)); }},
    {"max", [](auto& t, auto& s, auto&) { return CsvNumber(IfAny(t, s.max)); }},
    {"cv", [](auto& t, auto& s, auto&) { return CsvNumber(IfAny(t, s.cv)); }},
    {"ci_low", [](auto&, auto& s, auto&) { return CsvNumber(s.ciLow); }},
    {"ci_high", [](auto&, auto& s, auto&) { return CsvNumber(s.ciHigh); }},
    {"score", [](auto& t, auto&, auto&) { return std::to_string(t.score); }},
    {"reference", [](auto& t, auto&, auto&) { return CsvNumber(t.reference); }},
    {"stopped", [](auto& t, auto&, auto&) { return std::string(Truth(t.stopped)); }},
    {"threads", [](auto& t, auto&, auto&) { return std::to_string(t.threads); }},
    {"thread_min", [](auto& t, auto&, auto&) { return CsvNumber(t.threadMin); }},
    {"thread_max", [](auto& t, auto&, auto&) { return CsvNumber(t.threadMax); }},
    {"efficiency", [](auto& t, auto&, auto&) { return CsvNumber(t.efficiency); }},
    {"sustained", [](auto& t, auto&, auto&) { return CsvNumber(t.sustained); }},
    {"reads",
     [](auto& t, auto&, auto&) {
         std::string reads;
         for (const std::string& r : t.reads)
             reads += (reads.empty() ? "" : " ") + r;
         return CsvField(reads);
     }},
    {"note", [](auto& t, auto&, auto&) { return CsvField(t.note); }},
    {"wait_share", [](auto& t, auto&, auto&) { return CsvNumber(t.waitShare); }},
    {"disturbed_processes",
     [](auto& t, auto&, auto&) {
         // Without a finite wait share the field is empty, which keeps "not known" apart from a
         // count of 0.
         return std::isfinite(t.waitShare) ? std::to_string(DisturbedCount(ProcessShares(t)))
                                           : std::string();
     }},
    {"message", [](auto& t, auto&, auto&) { return CsvField(t.message); }},
    {"version", [](auto&, auto&, auto& m) { return CsvField(m.version); }},
    {"cpu_model", [](auto&, auto&, auto& m) { return CsvField(m.facts.cpuModel); }},
    {"kernel", [](auto&, auto&, auto& m) { return CsvField(m.facts.kernel); }},
    {"display_platform", [](auto&, auto&, auto& m) { return CsvField(m.platform); }},
    {"refresh_hz",
     [](auto&, auto&, auto& m) {
         // A rate of zero or less is written as an empty field, by way of NaN.
         return CsvNumber(m.refreshHz > 0 ? m.refreshHz : std::nan(""), 2);
     }},
    {"cpu_governor", [](auto&, auto&, auto& m) { return CsvField(m.facts.governors); }},
    {"cpu_quota",
     [](auto&, auto&, auto& m) { return CsvNumber(m.cpuQuota > 0 ? m.cpuQuota : std::nan("")); }},
    {"allowed_cpus",
     [](auto&, auto&, auto& m) { return CsvField(platform::FormatCpuList(m.allowedCpus)); }},
    {"notes",
     [](auto&, auto&, auto& m) {
         std::string notes;
         for (const std::string& n : ConditionNotes(m))
             notes += (notes.empty() ? "" : "; ") + n;
         return CsvField(notes);
     }},
    // The memory test's working sets have rows of their own, after the tests': these are theirs.
    {"working_set_bytes", [](auto&, auto&, auto&) { return std::string(); }},
    {"mb_per_second", [](auto&, auto&, auto&) { return std::string(); }},
    {"ns_per_load", [](auto&, auto&, auto&) { return std::string(); }},
    {"all_threads_mb_per_second", [](auto&, auto&, auto&) { return std::string(); }},
    // And the storage test's profiles, after those (mb_per_second above is theirs too).
    {"profile", [](auto&, auto&, auto&) { return std::string(); }},
    {"direction", [](auto&, auto&, auto&) { return std::string(); }},
    {"iops", [](auto&, auto&, auto&) { return std::string(); }},
    {"latency_mean_seconds", [](auto&, auto&, auto&) { return std::string(); }},
    {"latency_p50_seconds", [](auto&, auto&, auto&) { return std::string(); }},
    {"latency_p99_seconds", [](auto&, auto&, auto&) { return std::string(); }},
    {"latency_p999_seconds", [](auto&, auto&, auto&) { return std::string(); }},
    {"latency_max_seconds", [](auto&, auto&, auto&) { return std::string(); }},
    {"queue_depth", [](auto&, auto&, auto&) { return std::string(); }},
    {"device_queue_depth", [](auto&, auto&, auto&) { return std::string(); }},
    {"reads_from", [](auto&, auto&, auto&) { return std::string(); }},
    // A storage profile's rate in MB of 10^6 bytes (mb_per_second's are of 2^20, as all of
    // this program's are), its windows and their spread.
    {"mb_per_second_decimal", [](auto&, auto&, auto&) { return std::string(); }},
    {"windows", [](auto&, auto&, auto&) { return std::string(); }},
    {"range", [](auto&, auto&, auto&) { return std::string(); }},
};

// Where the machine's columns begin, and where the memory test's (after them).
std::ptrdiff_t ColumnAt(const char* name) {
    // `name` has to be in the table, as finding it is what ends the loop. Renaming a column means
    // changing the names passed below too.
    std::ptrdiff_t i = 0;
    while (std::string(kColumns[i].name) != name)
        ++i;
    return i;
}
// The machine's columns are those from the first index up to, not including, the second. A new one
// has to go between "version" and "working_set_bytes", or the memory and storage rows leave it
// empty. These stand below kColumns because they read it as they are set.
const std::ptrdiff_t kMachineColumns = ColumnAt("version"),
                     kMemoryColumns = ColumnAt("working_set_bytes");

// A row that is no test's (a memory working set, a storage profile): each column as `own`
// gives it, else the machine's where it is one of the machine's, else empty.
template <class Own> std::string OtherRow(const MachineInfo& machine, Own own) {
    // Only the machine's columns are called with these two, and their functions look at neither.
    // One that read the test or its statistics would get those of an empty test here.
    static const TestReport none{};
    static const ResultStats nothing = StatsOf({});
    std::string row;
    for (const Column& c : kColumns) {
        if (&c != kColumns)
            row += ',';
        const std::ptrdiff_t at = &c - kColumns;
        // An empty string and nullopt differ: the string is an answer and leaves the field empty,
        // while nullopt passes the column on to the machine's. An `own` that answers to a machine
        // column's name wins over the machine.
        if (const std::optional<std::string> field = own(c.name))
            row += *field;
        else if (at >= kMachineColumns && at < kMemoryColumns)
            row += c.field(none, nothing, machine);
    }
    return row + '\n';
}

} // namespace

// The memory rows need the test both asked for and run; the storage rows need only that it was
// asked for, so a profile without figures still has its row.
std::string FormatCsv(const RunDescription& run) {
    std::string out;
    for (const Column& c : kColumns) {
        if (&c != kColumns)
            out += ',';
        out += c.name;
    }
    out += '\n';
    for (const TestReport& t : run.tests) {
        const ResultStats s = StatsOf(t.results);
        for (const Column& c : kColumns) {
            if (&c != kColumns)
                out += ',';
            out += c.field(t, s, run.machine);
        }
        out += '\n';
    }
    // A row per working set of the memory test's curve, and one per storage profile: what the
    // test's own columns are of a point or a profile, beside the machine's.
    if (run.memoryAsked && run.memory.ran)
        for (const MemoryPoint& p : run.memory.points)
            out +=
                OtherRow(run.machine, [&](const std::string& name) -> std::optional<std::string> {
                    // The lambda is called once per column and only within this OtherRow call, so
                    // holding `p` and `run` by reference is enough. The names have to match the
                    // table's: one that does not is never asked for, and its value would be
                    // missing from the row.
                    if (name == "test")
                        return "memory";
                    if (name == "unit")
                        return "MB/s";
                    if (name == "ran")
                        return "true";
                    if (name == "threads")
                        return std::to_string(run.memory.threads);
                    if (name == "working_set_bytes")
                        return std::to_string(p.bytes);
                    if (name == "mb_per_second")
                        return CsvNumber(p.mbPerSecond);
                    if (name == "ns_per_load")
                        return CsvNumber(p.nsPerLoad);
                    // With one thread the field is left empty, by way of NaN.
                    if (name == "all_threads_mb_per_second")
                        return CsvNumber(run.memory.threads > 1 ? p.allMbPerSecond : std::nan(""));
                    return std::nullopt;
                });
    if (run.storageAsked)
        for (const StorageFigures& f : run.storage.profiles) {
            const LatencyHistogram& h = f.latency;
            // A profile that completed no I/O has no figures: its fields stay empty, as a
            // test's that did not run.
            const bool measured = f.Measured();
            // The columns left empty for a profile without I/O. Its name, direction, threads,
            // window count and failure message are not among them, so the row still tells which
            // profile it was and why it stopped. A new figure column belongs in this list as well
            // as in the tests below.
            static const std::set<std::string> figures = {
                "mb_per_second_decimal", "range",
                "mb_per_second",         "iops",
                "queue_depth",           "device_queue_depth",
                "latency_mean_seconds",  "latency_p50_seconds",
                "latency_p99_seconds",   "latency_p999_seconds",
                "latency_max_seconds"};
            out +=
                OtherRow(run.machine, [&](const std::string& name) -> std::optional<std::string> {
                    if (name == "test")
                        return "storage";
                    if (name == "unit")
                        return "MiB/s";
                    if (name == "ran")
                        return Truth(measured);
                    // Has to stand before the tests for the figures themselves, as the first match
                    // returns. The empty string, not nullopt, settles the field.
                    if (!measured && figures.count(name))
                        return std::string();
                    if (name == "threads")
                        return std::to_string(f.threads);
                    if (name == "mb_per_second_decimal")
                        return CsvNumber(f.DecimalMbPerSecond());
                    if (name == "windows")
                        return std::to_string(f.windows.size());
                    if (name == "range")
                        return CsvNumber(f.Range());
                    if (name == "message")
                        return CsvField(f.failure);
                    if (name == "mb_per_second")
                        return CsvNumber(f.MibPerSecond());
                    if (name == "profile")
                        return CsvField(f.profile);
                    if (name == "direction")
                        return f.direction;
                    if (name == "iops")
                        return CsvNumber(f.Iops());
                    // Nanoseconds to seconds, with nine decimals so that a single nanosecond still
                    // shows: 1234 ns is 0.000001234, which the default six would round to
                    // 0.000001.
                    if (name == "latency_mean_seconds")
                        return CsvNumber(h.MeanNs() * 1e-9, 9);
                    // The percentile is given as a fraction: 0.5 is the median, 0.999 the 99.9th.
                    if (name == "latency_p50_seconds")
                        return CsvNumber(h.PercentileNs(0.5) * 1e-9, 9);
                    if (name == "latency_p99_seconds")
                        return CsvNumber(h.PercentileNs(0.99) * 1e-9, 9);
                    if (name == "latency_p999_seconds")
                        return CsvNumber(h.PercentileNs(0.999) * 1e-9, 9);
                    if (name == "latency_max_seconds")
                        return CsvNumber(double(h.MaxNs()) * 1e-9, 9);
                    // Either depth leaves its field empty where it is not finite.
                    if (name == "queue_depth")
                        return CsvNumber(f.inFlight);
                    if (name == "device_queue_depth")
                        return CsvNumber(f.deviceInFlight);
                    if (name == "reads_from")
                        return CsvField(f.readsFrom);
                    // Reached for the machine's columns, which OtherRow then fills, and for
                    // columns with no value for a profile, such as "score", which stay empty.
                    return std::nullopt;
                });
        }
    return out;
}

} // namespace kinetra
