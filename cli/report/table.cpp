#include "cli/report/common.h"
#include "cli/report/memory.h"

#include "stats/result_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace kinetra {

using namespace report;

namespace {

// A figure to about five significant digits, for the table: 25316, 3132.2, 140.25.
std::string Short(double v) {
    const double a = std::fabs(v);
    return Number(v, a >= 10000 ? 0 : a >= 1000 ? 1 : 2);
}

// "12 device, 3 page cache": how many runs' reads came from where, in order of first seen.
std::string ReadsSummary(const std::vector<std::string>& reads) {
    std::vector<std::pair<std::string, int>> counts;
    for (const std::string& r : reads) {
        auto it = std::find_if(counts.begin(), counts.end(), [&](auto& c) { return c.first == r; });
        if (it == counts.end())
            counts.push_back({r, 1});
        else
            ++it->second;
    }
    std::string out;
    for (const auto& [key, n] : counts)
        out += (out.empty() ? "" : ", ") + std::to_string(n) + " " + key;
    return out;
}

} // namespace

std::string FormatTable(const RunDescription& run) {
    const MachineInfo& m = run.machine;
    std::ostringstream out;
    out << "Kinetra " << m.version << " on "
        << (m.facts.cpuModel.empty() ? "unknown CPU" : m.facts.cpuModel) << ", Linux "
        << m.facts.kernel << ", display " << m.platform << "\n";
    if (!run.interrupted.empty())
        out << "interrupted (" << run.interrupted << "): the figures are of what ran before it\n";
    for (const std::string& note : ConditionNotes(m))
        out << "note: " << note << "\n";
    out << "\n";
    char line[512];
    int width = 5; // the test column: as wide as its longest name
    for (const TestReport& t : run.tests)
        width = std::max(width, int(Name(t).size()));
    const char* const row = "%-*s %5s  %-13s %8s  %-13s %7s %5s  %s\n";
    std::snprintf(line, sizeof line, row, width, "test", "runs", "average", "median", "95% CI",
                  "CV", "score", "reference");
    if (!run.tests.empty())
        out << line;
    for (const TestReport& t : run.tests) {
        if (!t.ran) {
            std::snprintf(line, sizeof line, "%-*s %5d  not run: %s\n", width, Name(t).c_str(),
                          t.runs, t.message.c_str());
            out << line;
            continue;
        }
        const ResultStats s = StatsOf(t.results);
        const std::string ci =
            std::isnan(s.ciLow) ? std::string("-") : Short(s.ciLow) + "-" + Short(s.ciHigh);
        std::snprintf(line, sizeof line, row, width, Name(t).c_str(),
                      std::to_string(t.runs).c_str(), ShownValue(*t.info, t.average).c_str(),
                      Short(s.median).c_str(), ci.c_str(), (Number(s.cv * 100, 2) + "%").c_str(),
                      std::to_string(t.score).c_str(), ShownValue(*t.info, t.reference).c_str());
        out << line;
        if (t.threads > 1) {
            out << "      " << t.threads << " threads on CPUs " << CpuList(t.cpus)
                << ", one thread " << ShownValue(*t.info, t.threadMin) << " to "
                << ShownValue(*t.info, t.threadMax);
            if (std::isfinite(t.efficiency))
                out << ", scaling " << Number(t.efficiency * 100, 1) << "% of " << t.threads
                    << " x one";
            out << '\n';
        }
        if (!t.reads.empty())
            out << "      reads: " << ReadsSummary(t.reads) << '\n';
        if (t.stopped)
            out << "      stopped early: " << t.message << '\n';
        if (!t.note.empty())
            out << "      note: " << t.note << '\n';
        if (const std::string kept = SustainedNote(t); !kept.empty())
            out << "      note: " << kept << '\n';
    }
    if (run.memoryAsked)
        out << (run.tests.empty() ? "" : "\n") << MemoryTable(run.memory);
    if (!m.facts.governors.empty() && m.facts.governors != "performance")
        out << "\nnote: CPU frequency scaling is on (governor " << m.facts.governors
            << "): figures may vary from run to run.\n";
    return out.str();
}

const Formats<RunDescription>& RunFormats() {
    static const Formats<RunDescription> formats = {
        {"table", FormatTable},
        {"json", FormatJson},
        {"csv", FormatCsv},
        {"openmetrics", FormatMetrics},
    };
    return formats;
}

} // namespace kinetra
