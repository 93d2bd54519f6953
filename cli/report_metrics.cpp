// The figures as metrics in the Prometheus text format, for the node exporter's textfile
// collector: one gauge family per test and figure, the machine as the labels of an info gauge.
#include "cli/report_common.h"

#include "platform/core/cstring.h"
#include "stats/result_stats.h"

#include <algorithm>
#include <cmath>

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

// A label value: backslash, double quote and line feed escaped, as the format asks.
std::string LabelValue(const std::string& s) {
    std::string out;
    for (char c : s) {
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

void Gauge(std::string& out, const std::string& name, const std::string& help, const Labels& labels,
           double value) {
    out += "# HELP " + name + " " + help + "\n";
    out += "# TYPE " + name + " gauge\n";
    out += name + LabelSet(labels) + " " + Value(value) + "\n";
}

} // namespace

std::string FormatMetrics(const RunDescription& run) {
    const MachineInfo& m = run.machine;
    std::string out;
    Gauge(out, "kinetra_info", "Kinetra's version and the machine its figures are of, always 1",
          {{"version", m.version},
           {"cpu_model", m.cpuModel},
           {"kernel", m.kernel},
           {"distribution", m.distribution},
           {"display_platform", m.platform},
           {"cpu_governor", m.governor}},
          1);
    Gauge(out, "kinetra_last_run_timestamp_seconds",
          "When the run of these figures ended, in seconds since the epoch", {}, run.endedSeconds);
    for (const MetricOf& metric : kMetrics) {
        for (const TestReport& t : run.tests) {
            // A test that did not run has no figures: its metrics are left out, not 0.
            if (t.info->kind != metric.kind || !t.ran || t.results.empty())
                continue;
            Labels labels;
            if (metric.kind == TestKind::Disk)
                labels = {{"drive", t.drive}, {"device", t.device}};
            const ResultStats s = StatsOf(t.results);
            const std::string name = metric.name;
            const std::string of = std::string(metric.help) + ", ";
            Gauge(out, name, of + "the median of a run's single results", labels, s.median);
            Gauge(out, name + "_min", of + "the lowest single result of the run", labels, s.min);
            Gauge(out, name + "_max", of + "the highest single result of the run", labels, s.max);
        }
    }
    return out + "# EOF\n";
}

} // namespace kinetra
