#include "cli/model/run.h"

#include "platform/core/cstring.h"
#include "platform/linux/cpus.h"
#include "stats/result_stats.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kinetra {

double MeanWaitShare(const std::vector<double>& shares) {
    double sum = 0;
    int known = 0;
    for (double s : shares)
        if (std::isfinite(s))
            sum += s, ++known;
    return known ? sum / known : std::nan("");
}

namespace {
// The shares past kDisturbedWaitShare.
std::vector<double> Disturbed(const std::vector<double>& shares) {
    std::vector<double> out;
    std::copy_if(shares.begin(), shares.end(), std::back_inserter(out),
                 [](double s) { return s > kDisturbedWaitShare; });
    return out;
}
// "others took 41 % of the runs' time": what was taken of the disturbed, on average, of `of`.
std::string Taken(const std::vector<double>& disturbed, const std::string& of) {
    return "others took " + platform::FormatFixed(100 * MeanWaitShare(disturbed), 0) + " % of " +
           of;
}
} // namespace

int DisturbedCount(const std::vector<double>& shares) {
    return int(Disturbed(shares).size());
}

std::vector<double> ProcessShares(const TestReport& t) {
    return t.processWaitShares.empty() ? std::vector<double>{t.waitShare} : t.processWaitShares;
}

std::string DisturbedNote(const TestReport& t) {
    const std::vector<double> shares = ProcessShares(t), disturbed = Disturbed(shares);
    if (disturbed.empty())
        return {};
    const std::string of = shares.size() == 1
                               ? std::string("its runs' time")
                               : "the runs' time in " + std::to_string(disturbed.size()) + " of " +
                                     std::to_string(shares.size()) + " processes";
    return Taken(disturbed, of) + ": the figures are low by what they took";
}

void SetContention(MachineInfo& m, const std::vector<TestReport>& tests) {
    std::vector<double> all;
    for (const TestReport& t : tests)
        for (double share : ProcessShares(t))
            if (std::isfinite(share))
                all.push_back(share);
    const std::vector<double> disturbed = Disturbed(all);
    m.contentionKnown = !all.empty();
    m.contention = disturbed.empty()
                       ? std::string()
                       : Taken(disturbed, "the runs' time in " + std::to_string(disturbed.size()) +
                                              " of " + std::to_string(all.size()) + " test series");
}

std::string BusyReason(const MachineInfo& m) {
    if (m.contentionKnown)
        return m.contention;
    const double load = std::fmax(m.atStart.loadAverage, m.atEnd.loadAverage);
    // The run itself keeps one processor busy.
    if (m.facts.logicalCpus > 0 && load - 1 >= m.facts.logicalCpus / 2.0)
        return "load " + platform::FormatFixed(load, 1) + " on " +
               std::to_string(m.facts.logicalCpus) + " CPUs";
    const double cpu = m.atEnd.cpuSeconds - m.atStart.cpuSeconds;
    const double steal = m.atEnd.stealSeconds - m.atStart.stealSeconds;
    if (cpu > 0 && steal / cpu >= 0.05)
        return "steal time " + platform::FormatFixed(100 * steal / cpu, 0) + " %";
    return {};
}

namespace {

// The run's limits in words, each empty where it had none.
std::string QuotaText(const MachineInfo& m) {
    return m.cpuQuota > 0 ? "a CPU quota of " + platform::FormatFixed(m.cpuQuota, 2) + " CPUs" : "";
}
std::string MaskText(const MachineInfo& m, const char* of) {
    const bool fewer = !m.allowedCpus.empty() && m.facts.logicalCpus > 0 &&
                       int(m.allowedCpus.size()) < m.facts.logicalCpus;
    // "4 CPUs of 8 (0-3)": a count first, so that one CPU never reads as its number.
    const std::size_t n = m.allowedCpus.size();
    return fewer ? std::to_string(n) + (n == 1 ? " CPU" : " CPUs") + of +
                       std::to_string(m.facts.logicalCpus) + " (" + (n == 1 ? "CPU " : "") +
                       platform::FormatCpuList(m.allowedCpus) + ")"
                 : "";
}

} // namespace

std::string LimitsText(const MachineInfo& m) {
    const std::string quota = QuotaText(m), mask = MaskText(m, " of ");
    if (quota.empty() && mask.empty())
        return "none";
    return quota + (quota.empty() || mask.empty() ? "" : ", ") + mask;
}

std::vector<std::string> ConditionNotes(const MachineInfo& m) {
    std::vector<std::string> notes;
    if (const std::string busy = BusyReason(m); !busy.empty())
        notes.push_back("a busy machine (" + busy + "): the figures are of what it left");
    if (const std::string quota = QuotaText(m); !quota.empty())
        notes.push_back(quota + ": runs within its period are timed at full speed");
    if (const std::string mask = MaskText(m, " of the "); !mask.empty())
        notes.push_back("it may run on " + mask);
    return notes;
}

std::string SustainedNote(const TestReport& t) {
    const double median = t.results.empty() ? 0 : StatsOf(t.results).median;
    if (!std::isfinite(t.sustained) || median <= 0 || t.sustained >= 0.9 * median)
        return "";
    return "over " + platform::FormatFixed(t.spanSeconds, 2) + " s it kept up " +
           std::to_string(int(std::lround(100 * t.sustained / median))) +
           " % of its median (waits between runs count)";
}

std::string ShownValue(const TestInfo& info, double value) {
    CString s;
    s.Format(info.format, value);
    return s.str();
}

std::string SeriesKey(const std::string& test, int threads) {
    return threads == 1 ? test : test + "/" + std::to_string(threads);
}

void SetEfficiencies(std::vector<TestReport>& reports) {
    for (TestReport& multi : reports) {
        if (multi.threads <= 1)
            continue;
        // Medians of like with like: the rounds of all threads against one thread alone on
        // the same CPU in the same phase of the run (else the test's series on one thread).
        multi.efficiency = std::nan("");
        if (!multi.ran || multi.results.empty())
            continue;
        double single = multi.soloResults.empty() ? 0 : StatsOf(multi.soloResults).median;
        for (const TestReport& s : reports)
            if (single <= 0 && s.info == multi.info && s.threads == 1 && s.ran &&
                !s.results.empty())
                single = StatsOf(s.results).median;
        if (single <= 0)
            continue;
        const double efficiency = StatsOf(multi.results).median / (multi.threads * single);
        // Threads of one kernel on a core each do not gain on one another: a figure well past
        // N times one is of a one-thread figure that others slowed, not of the threads, and
        // is not given (a run beside busy loops read "314 % of 15 x one").
        if (efficiency <= kMostPlausibleScaling)
            multi.efficiency = efficiency;
        else
            multi.note += std::string(multi.note.empty() ? "" : "; ") +
                          "no scaling: the one-thread figure was low (" +
                          platform::FormatFixed(efficiency * 100, 0) + " % of " +
                          std::to_string(multi.threads) + " x one), others slowed it";
    }
}

} // namespace kinetra
