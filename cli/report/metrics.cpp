// The figures as metrics in the Prometheus text format, for the node exporter's textfile
// collector: one gauge family per test and figure, the machine as the labels of an info gauge.
#include "cli/report/common.h"

#include "cli/report/metrics.h"
#include "platform/core/cstring.h"
#include "platform/core/text.h"
#include "stats/result_stats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <tuple>

namespace kinetra {

namespace {

// Each test's metric: its name and what it counts. The names keep the units the window, the
// results files and every other report show (a rating, MFlops, MB/s of 1,048,576 bytes, frames
// per second), so that a dashboard reads the number a user sees.
struct MetricOf {
    TestKind kind;
    const char* name;
    const char* help;
};
constexpr MetricOf kMetrics[] = {
    {TestKind::Cpu, "kinetra_cpu_rating", "CPU test, the processor rating (P figure)"},
    {TestKind::Fpu, "kinetra_fpu_mflops",
     "FPU test, millions of floating-point operations a second"},
    {TestKind::Cache, "kinetra_cache_mbytes_per_second",
     "Cache test, MB (1048576 bytes) read a second"},
    {TestKind::Disk, "kinetra_disk_mbytes_per_second",
     "Disk test, MB (1048576 bytes) of raw sectors read a second"},
    {TestKind::Svga, "kinetra_svga_frames_per_second", "Svga test, frames drawn a second"},
};

std::string Value(double v) {
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "+Inf" : "-Inf";
    return platform::FormatShortest(v);
}

// A label value: backslash, double quote and line feed escaped, as the format asks, in UTF-8
// (a byte that is no part of it, as a host name in another encoding has, becomes U+FFFD).
std::string LabelValue(const std::string& text) {
    std::string out;
    for (char c : platform::ValidUtf8(text)) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return out;
}

using Labels = std::vector<std::pair<std::string, std::string>>;

// In the order of their names, as Prometheus itself writes them; an empty value is the same as
// no label, so it is left out.
std::string LabelSet(Labels labels) {
    std::sort(labels.begin(), labels.end());
    std::string out;
    for (const auto& [name, value] : labels)
        if (!value.empty())
            out += (out.empty() ? "{" : ",") + name + "=\"" + LabelValue(value) + "\"";
    return out.empty() ? out : out + "}";
}

// One family of samples: its HELP, TYPE and, where OpenMetrics has one for its name's suffix,
// UNIT line (to the Prometheus text format that the textfile collector reads, a comment).
struct Sample {
    Labels labels;
    double value;
};
void Family(std::string& out, const std::string& name, const std::string& help,
            const std::vector<Sample>& samples, const char* unit = nullptr) {
    if (samples.empty())
        return;
    out += "# HELP " + name + " " + help + "\n";
    out += "# TYPE " + name + " gauge\n";
    if (unit)
        out += "# UNIT " + name + " " + unit + "\n";
    for (const Sample& s : samples)
        out += name + LabelSet(s.labels) + " " + Value(s.value) + "\n";
}

void Gauge(std::string& out, const std::string& name, const std::string& help, const Labels& labels,
           double value, const char* unit = nullptr) {
    Family(out, name, help, {{labels, value}}, unit);
}

// A test made its figures: it ran its series to the end and has results.
bool Up(const TestReport& t) {
    return t.ran && !t.stopped && !t.results.empty();
}

} // namespace

namespace {

// When a failing series last made its figures: from the metrics the run replaces, else 0, a
// time an alert on the age of the last success fires for at once.
double LastSuccess(const RunDescription& run, const std::string& key) {
    const auto at = run.lastSuccess.find(key);
    return at != run.lastSuccess.end() ? at->second : 0;
}

} // namespace

namespace {

constexpr char kInterruptedName[] = "kinetra_run_interrupted";

// Why a test is down, as the reason label says it: one of a fixed set of words, never a
// count, a path or a number (each value of a label is a series of its own, and an alert
// keyed on one must not see a new series at each failure). The message itself is in the
// run's other reports and on standard error.
const char* ReasonWords(const std::string& message, bool stopped) {
    const auto has = [&message](const char* words) {
        return message.find(words) != std::string::npos;
    };
    if (message.rfind("interrupted", 0) == 0)
        return "interrupted";
    if (has("no display"))
        return "no display";
    if (has("not installed"))
        return "not installed";
    if (message.rfind("Drive not Ready", 0) == 0 || has("no drive is mapped"))
        return "drive not ready";
    if (has("no memory"))
        return "no memory";
    if (has("killed by signal") || has("ended with status") || has("could not be started") ||
        has("ended without a record"))
        return "process ended";
    if (has("pinned") || has("may run on"))
        return "cpus not available";
    return stopped ? "stopped early" : "failed";
}

// Whether the last run was stopped before its end: a family of its own, so that a stop (a
// shutdown, a reboot) is never read as a test that failed.
void Interrupted(std::string& out, const RunDescription& run) {
    Gauge(out, kInterruptedName,
          "Whether the last run was stopped before its end (a shutdown, Ctrl-C): 1, with the "
          "signal, or 0; the figures are of the last run that ended",
          run.interrupted.empty() ? Labels{} : Labels{{"signal", run.interrupted}},
          run.interrupted.empty() ? 0.0 : 1.0);
}

// The metrics a run stopped before its end leaves: those it replaces, each test's figures
// and state as the last run that ended left them, and that this one was stopped.
std::string KeptMetrics(const RunDescription& run) {
    std::string out;
    std::istringstream lines(run.replacedMetrics);
    for (std::string line; std::getline(lines, line);) {
        const std::string name =
            line.rfind("# ", 0) == 0 ? line.substr(line.find(' ', 2) + 1) : line;
        if (line == "# EOF" || name.rfind(kInterruptedName, 0) == 0)
            continue;
        out += line + "\n";
    }
    Interrupted(out, run);
    return out + "# EOF\n";
}

} // namespace

std::string FormatMetrics(const RunDescription& run) {
    // Stopped, over the metrics of a run that ended: those stay.
    if (!run.interrupted.empty() && run.replacedMetrics.find("kinetra_info") != std::string::npos)
        return KeptMetrics(run);
    const MachineInfo& m = run.machine;
    std::string out;
    Gauge(out, "kinetra_info", "Kinetra's version and the machine its figures are of, always 1",
          {{"version", m.version},
           {"cpu_model", m.facts.cpuModel},
           {"kernel", m.facts.kernel},
           {"distribution", m.facts.distribution},
           {"display_platform", m.platform},
           {"cpu_governor", m.facts.governors}},
          1);
    Gauge(out, "kinetra_last_run_timestamp_seconds",
          "When the run of these figures ended, in seconds since the epoch", {}, run.endedSeconds,
          "seconds");
    if (run.startedSeconds > 0)
        Gauge(out, "kinetra_run_duration_seconds", "How long the run took, in seconds", {},
              run.endedSeconds - run.startedSeconds, "seconds");
    // What the figures are to be read with: a busy machine, and the limits the run had.
    Gauge(out, "kinetra_run_busy",
          "Whether the machine was busy during the run (other work took more than 3 % of a "
          "process's runs' time; where that was not measured, load at half its CPUs or 5 % "
          "steal time): 1 or 0",
          {}, BusyReason(m).empty() ? 0.0 : 1.0);
    Interrupted(out, run);
    if (!m.allowedCpus.empty())
        Gauge(out, "kinetra_allowed_cpus", "How many CPUs the run's affinity mask allowed", {},
              double(m.allowedCpus.size()));
    if (m.cpuQuota > 0)
        Gauge(out, "kinetra_cpu_quota_cpus",
              "The CPU quota of the run's cgroups (the least on the way to the root), in CPUs", {},
              m.cpuQuota);
    // Per test asked for: whether it made its figures (0 with the reason where it did not),
    // when it last did, and how many single results its figures are of and how far they spread.
    // Every series of a test says on how many threads at once it ran.
    std::vector<Sample> up, success, count, cv, sustained, waited, disturbed;
    // A stopped run's tests that it cut short have no state of their own: they are not down.
    const bool stopped = !run.interrupted.empty();
    for (const TestReport& t : run.tests) {
        if (stopped && !Up(t))
            continue;
        const Labels of = {{"test", t.info->key}, {"threads", std::to_string(t.threads)}};
        Labels why = of;
        why.push_back({"reason", Up(t) ? "" : ReasonWords(t.message, t.stopped)});
        up.push_back({why, Up(t) ? 1.0 : 0.0});
        if (Up(t))
            success.push_back({of, run.endedSeconds});
        else
            success.push_back({of, LastSuccess(run, SeriesKey(t.info->key, t.threads))});
        if (Up(t)) {
            count.push_back({of, double(t.results.size())});
            cv.push_back({of, StatsOf(t.results).cv});
            if (std::isfinite(t.sustained) && StatsOf(t.results).median > 0)
                sustained.push_back({of, t.sustained / StatsOf(t.results).median});
            if (std::isfinite(t.waitShare)) {
                waited.push_back({of, t.waitShare});
                disturbed.push_back({of, double(DisturbedCount(ProcessShares(t)))});
            }
        }
    }
    // The memory test: up when its curve is whole.
    const MemoryCurve& memory = run.memory;
    const bool memoryUp = run.memoryAsked && memory.ran && memory.message.empty();
    if (run.memoryAsked && !(stopped && !memoryUp)) {
        const Labels of = {{"test", "memory"}, {"threads", std::to_string(memory.threads)}};
        Labels why = of;
        why.push_back({"reason", memoryUp ? "" : ReasonWords(memory.message, memory.ran)});
        up.push_back({why, memoryUp ? 1.0 : 0.0});
        if (memoryUp)
            success.push_back({of, run.endedSeconds});
        else
            success.push_back({of, LastSuccess(run, SeriesKey("memory", memory.threads))});
    }
    // The storage test: up when every profile ran its time.
    const StorageRun& storage = run.storage;
    bool storageUp = run.storageAsked && storage.ran && storage.message.empty();
    for (const StorageFigures& f : storage.profiles)
        storageUp = storageUp && f.failure.empty();
    if (run.storageAsked && !(stopped && !storageUp)) {
        const Labels of = {{"test", "storage"}, {"threads", "1"}};
        Labels why = of;
        std::string reason = storage.message;
        for (const StorageFigures& f : storage.profiles)
            if (reason.empty() && !f.failure.empty())
                reason = f.profile + ": " + f.failure;
        why.push_back({"reason", storageUp ? "" : ReasonWords(reason, false)});
        up.push_back({why, storageUp ? 1.0 : 0.0});
        success.push_back(
            {of, storageUp ? run.endedSeconds : LastSuccess(run, SeriesKey("storage", 1))});
    }
    Family(out, "kinetra_test_up",
           "Whether the test made its figures in the last run: 1, or 0 (with the reason) when it "
           "failed or could not run",
           up);
    Family(out, "kinetra_last_success_timestamp_seconds",
           "When the test last made its figures, in seconds since the epoch (0: never)", success,
           "seconds");
    Family(out, "kinetra_test_results", "How many single results the test's figures are of", count);
    Family(out, "kinetra_test_cv_ratio",
           "The coefficient of variation of the test's single results (standard deviation over "
           "mean)",
           cv, "ratio");
    Family(out, "kinetra_test_sustained_ratio",
           "What the test's series kept up over its whole span on the wall clock, waits between "
           "runs included (a CPU quota's throttling), over the median of its runs",
           sustained, "ratio");
    Family(out, "kinetra_test_wait_ratio",
           "The share of the test's runs' wall time its processes waited, ready to run, for a "
           "CPU that other work had (the mean of its processes')",
           waited, "ratio");
    Family(out, "kinetra_test_disturbed_processes",
           "How many of the test's processes waited for a CPU more than 3 % of their runs' time",
           disturbed);
    for (const MetricOf& metric : kMetrics) {
        std::vector<Sample> median, low, high, threadLow, threadHigh, efficiency;
        for (const TestReport& t : run.tests) {
            // A test that failed or did not run has no figures: they are left out, not 0.
            if (t.info->kind != metric.kind || !Up(t))
                continue;
            Labels labels = {{"threads", std::to_string(t.threads)}};
            if (metric.kind == TestKind::Disk)
                labels = {{"drive", t.drive}, {"device", t.device}, labels.front()};
            const ResultStats s = StatsOf(t.results);
            median.push_back({labels, s.median});
            low.push_back({labels, s.min});
            high.push_back({labels, s.max});
            if (t.threads > 1) {
                threadLow.push_back({labels, t.threadMin});
                threadHigh.push_back({labels, t.threadMax});
                if (std::isfinite(t.efficiency))
                    efficiency.push_back({labels, t.efficiency});
            }
        }
        const std::string name = metric.name;
        const std::string of = std::string(metric.help) + ", ";
        Family(out, name,
               of + "the median of a run's single results (on more threads, of the aggregates)",
               median);
        Family(out, name + "_min", of + "the lowest single result of the run", low);
        Family(out, name + "_max", of + "the highest single result of the run", high);
        Family(out, name + "_thread_min", of + "the lowest figure of one thread among many",
               threadLow);
        Family(out, name + "_thread_max", of + "the highest figure of one thread among many",
               threadHigh);
        Family(out, name + "_efficiency_ratio",
               of + "the aggregate over threads against threads times the figure on one",
               efficiency, "ratio");
    }
    if (memoryUp) {
        std::vector<Sample> bandwidth, latency, all;
        for (const MemoryPlateau& p : memory.plateaus) {
            bandwidth.push_back({{{"level", p.name}}, p.mbPerSecond});
            latency.push_back({{{"level", p.name}}, p.nsPerLoad * 1e-9});
            if (std::isfinite(p.allMbPerSecond))
                all.push_back({{{"level", p.name}, {"threads", std::to_string(memory.threads)}},
                               p.allMbPerSecond});
        }
        Family(out, "kinetra_memory_mbytes_per_second",
               "Memory test, MB (1048576 bytes) of streaming reads a second on one thread, the "
               "median over the working sets of a plateau (level L1, L2, L3 or memory)",
               bandwidth);
        Family(
            out, "kinetra_memory_all_threads_mbytes_per_second",
            "Memory test, MB (1048576 bytes) of streaming reads a second of all threads at once, "
            "over the working sets of a plateau",
            all);
        Family(out, "kinetra_memory_latency_seconds",
               "Memory test, the time of one load of a random pointer chase, the median over the "
               "working sets of a plateau",
               latency, "seconds");
    }
    if (storageUp) {
        std::vector<Sample> mbytes, iops, p50, p99, p999, mean, max, depth, deviceDepth;
        for (const StorageFigures& f : storage.profiles) {
            const Labels of = {{"profile", f.profile},
                               {"direction", f.direction},
                               {"drive", storage.drive},
                               {"device", storage.device}};
            mbytes.push_back({of, f.MibPerSecond()});
            iops.push_back({of, f.Iops()});
            p50.push_back({of, f.latency.PercentileNs(0.5) / 1e9});
            p99.push_back({of, f.latency.PercentileNs(0.99) / 1e9});
            p999.push_back({of, f.latency.PercentileNs(0.999) / 1e9});
            mean.push_back({of, f.latency.MeanNs() / 1e9});
            max.push_back({of, double(f.latency.MaxNs()) / 1e9});
            depth.push_back({of, f.inFlight});
            if (std::isfinite(f.deviceInFlight))
                deviceDepth.push_back({of, f.deviceInFlight});
        }
        Family(
            out, "kinetra_storage_mbytes_per_second",
            "Storage test, MB (1048576 bytes) a second of a profile's I/Os (its direction's), the "
            "median of its windows'",
            mbytes);
        Family(out, "kinetra_storage_iops",
               "Storage test, a profile's I/Os a second, the median of its windows'", iops);
        for (const auto& [name, samples, what] :
             {std::tuple{"p50", &p50, "the median"}, std::tuple{"p99", &p99, "the 99th percentile"},
              std::tuple{"p999", &p999, "the 99.9th percentile"}})
            Family(out, std::string("kinetra_storage_latency_") + name + "_seconds",
                   std::string("Storage test, ") + what +
                       " of an I/O's time from submission to completion",
                   *samples, "seconds");
        Family(out, "kinetra_storage_latency_mean_seconds",
               "Storage test, the mean of an I/O's time from submission to completion", mean,
               "seconds");
        Family(out, "kinetra_storage_latency_max_seconds",
               "Storage test, the longest I/O's time from submission to completion", max,
               "seconds");
        Family(out, "kinetra_storage_queue_depth",
               "Storage test, the mean number of I/Os in flight the profile reached", depth);
        Family(out, "kinetra_storage_device_queue_depth",
               "Storage test, the mean number of requests in flight the device's own counters "
               "saw in the profile's window",
               deviceDepth);
    }
    return out + "# EOF\n";
}

std::map<std::string, double> LastSuccesses(const std::string& metrics, double notAfter) {
    // kinetra_last_success_timestamp_seconds{test="cpu",threads="1"} 1797750000.25 (before the
    // threads label: {test="cpu"}, which is one thread)
    const std::string prefix = "kinetra_last_success_timestamp_seconds{";
    std::map<std::string, double> found;
    std::size_t at = 0;
    while ((at = metrics.find(prefix, at)) != std::string::npos) {
        if (at > 0 && metrics[at - 1] != '\n') {
            at += prefix.size();
            continue;
        }
        const std::size_t labelsStart = at + prefix.size();
        const std::size_t labelsEnd = metrics.find("} ", labelsStart);
        const std::size_t lineEnd = metrics.find('\n', labelsStart);
        at = labelsStart;
        if (labelsEnd == std::string::npos || lineEnd == std::string::npos || labelsEnd > lineEnd)
            continue;
        // test="..." and an optional threads="N", nothing else
        std::string test;
        int threads = 1;
        bool wellFormed = true;
        std::string_view labels(metrics.data() + labelsStart, labelsEnd - labelsStart);
        while (!labels.empty() && wellFormed) {
            const std::size_t equals = labels.find("=\"");
            const std::size_t close =
                equals == std::string::npos ? equals : labels.find('"', equals + 2);
            if (close == std::string::npos) {
                wellFormed = false;
                break;
            }
            const std::string_view name = labels.substr(0, equals);
            const std::string_view value = labels.substr(equals + 2, close - equals - 2);
            if (name == "test") {
                test = std::string(value);
            } else if (name == "threads") {
                const auto [end, error] =
                    std::from_chars(value.data(), value.data() + value.size(), threads);
                wellFormed =
                    error == std::errc{} && end == value.data() + value.size() && threads >= 1;
            } else {
                wellFormed = false;
            }
            labels.remove_prefix(close + 1);
            if (!labels.empty() && labels.front() == ',')
                labels.remove_prefix(1);
        }
        const std::string number = metrics.substr(labelsEnd + 2, lineEnd - labelsEnd - 2);
        double value = 0;
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), value);
        bool known = test == "memory";
        for (const TestInfo& info : kTestInfo)
            known = known || test == info.key;
        if (wellFormed && known && error == std::errc{} && end == number.data() + number.size() &&
            std::isfinite(value) && value > 0 && value <= notAfter)
            found[SeriesKey(test, threads)] = value;
    }
    return found;
}

} // namespace kinetra
