#include "cli/report/common.h"

#include "stats/result_stats.h"

#include <cmath>
#include <string>

namespace kinetra {

using namespace report;

namespace {

// A number, or an empty field where there is none (a test without results, no display).
std::string Field(double v, int decimals = 6) {
    return std::isfinite(v) ? Number(v, decimals) : std::string();
}

const char* Truth(bool b) {
    return b ? "true" : "false";
}

} // namespace

namespace {

// One column: its name in the header, and its field on a test's row.
struct Column {
    const char* name;
    std::string (*field)(const TestReport& t, const ResultStats& s, const MachineInfo& m);
};

// Of a test with results only: the others have no median, spread or range.
double IfAny(const TestReport& t, double v) {
    return t.results.empty() ? std::nan("") : v;
}

// The test's own columns first, then the machine's, the same on every row.
const Column kColumns[] = {
    {"test", [](auto& t, auto&, auto&) { return std::string(t.info->key); }},
    {"unit", [](auto& t, auto&, auto&) { return std::string(t.info->unit); }},
    {"ran", [](auto& t, auto&, auto&) { return std::string(Truth(t.ran)); }},
    {"runs", [](auto& t, auto&, auto&) { return std::to_string(t.runs); }},
    {"average", [](auto& t, auto&, auto&) { return Field(t.average); }},
    {"shown", [](auto& t, auto&, auto&) { return CsvField(ShownValue(*t.info, t.average)); }},
    {"median", [](auto& t, auto& s, auto&) { return Field(IfAny(t, s.median)); }},
    {"min", [](auto& t, auto& s, auto&) { return Field(IfAny(t, s.min)); }},
    {"max", [](auto& t, auto& s, auto&) { return Field(IfAny(t, s.max)); }},
    {"cv", [](auto& t, auto& s, auto&) { return Field(IfAny(t, s.cv)); }},
    {"ci_low", [](auto&, auto& s, auto&) { return Field(s.ciLow); }},
    {"ci_high", [](auto&, auto& s, auto&) { return Field(s.ciHigh); }},
    {"score", [](auto& t, auto&, auto&) { return std::to_string(t.score); }},
    {"reference", [](auto& t, auto&, auto&) { return Field(t.reference); }},
    {"stopped", [](auto& t, auto&, auto&) { return std::string(Truth(t.stopped)); }},
    {"threads", [](auto& t, auto&, auto&) { return std::to_string(t.threads); }},
    {"thread_min", [](auto& t, auto&, auto&) { return Field(t.threadMin); }},
    {"thread_max", [](auto& t, auto&, auto&) { return Field(t.threadMax); }},
    {"efficiency", [](auto& t, auto&, auto&) { return Field(t.efficiency); }},
    {"sustained", [](auto& t, auto&, auto&) { return Field(t.sustained); }},
    {"reads",
     [](auto& t, auto&, auto&) {
         std::string reads;
         for (const std::string& r : t.reads)
             reads += (reads.empty() ? "" : " ") + r;
         return CsvField(reads);
     }},
    {"note", [](auto& t, auto&, auto&) { return CsvField(t.note); }},
    {"message", [](auto& t, auto&, auto&) { return CsvField(t.message); }},
    {"version", [](auto&, auto&, auto& m) { return CsvField(m.version); }},
    {"cpu_model", [](auto&, auto&, auto& m) { return CsvField(m.facts.cpuModel); }},
    {"kernel", [](auto&, auto&, auto& m) { return CsvField(m.facts.kernel); }},
    {"display_platform", [](auto&, auto&, auto& m) { return CsvField(m.platform); }},
    {"refresh_hz",
     [](auto&, auto&, auto& m) { return Field(m.refreshHz > 0 ? m.refreshHz : std::nan(""), 2); }},
    {"cpu_governor", [](auto&, auto&, auto& m) { return CsvField(m.facts.governors); }},
    {"cpu_quota",
     [](auto&, auto&, auto& m) { return Field(m.cpuQuota > 0 ? m.cpuQuota : std::nan("")); }},
    {"allowed_cpus", [](auto&, auto&, auto& m) { return CsvField(CpuList(m.allowedCpus)); }},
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
};

// Where the machine's columns begin, and where the memory test's (after them).
std::ptrdiff_t ColumnAt(const char* name) {
    std::ptrdiff_t i = 0;
    while (std::string(kColumns[i].name) != name)
        ++i;
    return i;
}
const std::ptrdiff_t kMachineColumns = ColumnAt("version"),
                     kMemoryColumns = ColumnAt("working_set_bytes");

} // namespace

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
    // A row per working set of the memory test's curve: what the test's own columns are of a
    // point, beside the machine's; the test's other columns are empty.
    if (run.memoryAsked && run.memory.ran)
        for (const MemoryPoint& p : run.memory.points) {
            TestReport none;
            const ResultStats nothing = StatsOf({});
            for (const Column& c : kColumns) {
                if (&c != kColumns)
                    out += ',';
                const std::string name = c.name;
                out += name == "test"                ? std::string("memory")
                       : name == "unit"              ? std::string("MB/s")
                       : name == "ran"               ? std::string("true")
                       : name == "threads"           ? std::to_string(run.memory.threads)
                       : name == "working_set_bytes" ? std::to_string(p.bytes)
                       : name == "mb_per_second"     ? Field(p.mbPerSecond)
                       : name == "ns_per_load"       ? Field(p.nsPerLoad)
                       : name == "all_threads_mb_per_second"
                           ? Field(run.memory.threads > 1 ? p.allMbPerSecond : std::nan(""))
                       : &c - kColumns >= kMachineColumns ? c.field(none, nothing, run.machine)
                                                          : std::string();
            }
            out += '\n';
        }
    // A row per storage profile, as the memory test's working sets have.
    if (run.storageAsked)
        for (const StorageFigures& f : run.storage.profiles) {
            TestReport none;
            const ResultStats nothing = StatsOf({});
            const LatencyHistogram& h = f.latency;
            for (const Column& c : kColumns) {
                if (&c != kColumns)
                    out += ',';
                const std::string name = c.name;
                const std::ptrdiff_t at = &c - kColumns;
                out += name == "test"                   ? std::string("storage")
                       : name == "unit"                 ? std::string("MB/s")
                       : name == "ran"                  ? std::string("true")
                       : name == "threads"              ? std::string("1")
                       : name == "message"              ? CsvField(f.failure)
                       : name == "mb_per_second"        ? Field(f.MbPerSecond())
                       : name == "profile"              ? CsvField(f.profile)
                       : name == "direction"            ? f.direction
                       : name == "iops"                 ? Field(f.Iops())
                       : name == "latency_mean_seconds" ? Field(h.MeanNs() * 1e-9, 9)
                       : name == "latency_p50_seconds"  ? Field(h.PercentileNs(0.5) * 1e-9, 9)
                       : name == "latency_p99_seconds"  ? Field(h.PercentileNs(0.99) * 1e-9, 9)
                       : name == "latency_p999_seconds" ? Field(h.PercentileNs(0.999) * 1e-9, 9)
                       : name == "latency_max_seconds"  ? Field(double(h.MaxNs()) * 1e-9, 9)
                       : name == "queue_depth"          ? Field(f.inFlight)
                       : name == "device_queue_depth"   ? Field(f.deviceInFlight)
                       : name == "reads_from"           ? CsvField(f.readsFrom)
                       : at >= kMachineColumns && at < kMemoryColumns
                           ? c.field(none, nothing, run.machine)
                           : std::string();
            }
            out += '\n';
        }
    return out;
}

} // namespace kinetra
