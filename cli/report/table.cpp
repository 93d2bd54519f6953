/*
 * Writes a whole run as a text table for the terminal and lists the formats a run can be written
 * in. The text grows in one stream: the machine and its condition, a row per test with remarks
 * under it, then the memory and storage tables if they were asked for, and a word on frequency
 * scaling. Only the finished text goes through platform::Printable, so whatever is added must
 * enter the stream before that. The figures in a row come partly from the report itself and partly
 * from statistics worked out here from its results.
 */
#include "cli/report/common.h"
#include "cli/report/memory.h"
#include "cli/report/storage.h"

#include "cli/report/csv.h"
#include "cli/report/formats.h"
#include "cli/report/json.h"
#include "cli/report/markdown.h"
#include "cli/report/metrics.h"
#include "cli/report/table.h"
#include "platform/core/text.h"
#include "platform/linux/cpus.h"
#include "stats/result_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace kinetra {

using namespace report;

namespace {

// `text` under a row, indented, in lines that end by the 80th column.
void Indented(std::ostringstream& out, const std::string& text) {
    // The indent is taken off the 80 columns before wrapping, which leaves 74 for the text.
    const std::string indent(6, ' ');
    for (const std::string& line : platform::Wrapped(text, 80 - indent.size()))
        out << indent << line << '\n';
}

// "12 device, 3 page cache": how many runs' reads came from where, in order of first seen.
std::string ReadsSummary(const std::vector<std::string>& reads) {
    // A vector rather than a map, to keep the order of first appearance: device, page cache,
    // device gives "2 device, 1 page cache".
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

// A test that didn't run still gets a line, with the reason in place of its figures. The sections
// after the tests put a blank line before themselves only if another section precedes them, as the
// heading already ends with one.
std::string FormatTable(const RunDescription& run) {
    const MachineInfo& m = run.machine;
    std::ostringstream out;
    out << "Kinetra " << m.version << " on "
        << (m.facts.cpuModel.empty() ? "unknown CPU" : m.facts.cpuModel) << ", Linux "
        << m.facts.kernel << ", display " << m.platform << "\n";
    if (!run.interrupted.empty())
        out << "interrupted (" << run.interrupted << "): the figures are of what ran before it\n";
    for (const std::string& note : ConditionNotes(m)) {
        // Its first line to the 80th column, the rest under it, indented.
        const std::vector<std::string> lines = platform::Wrapped("note: " + note, 80);
        out << lines.front() << "\n";
        // The remaining lines are joined again and wrapped anew, because they were broken for 80
        // columns and the indent leaves them fewer.
        std::string rest;
        for (std::size_t i = 1; i < lines.size(); ++i)
            rest += (rest.empty() ? "" : " ") + lines[i];
        if (!rest.empty())
            Indented(out, rest);
    }
    out << "\n";
    char line[512];
    int width = 5; // the test column: as wide as its longest name
    for (const TestReport& t : run.tests)
        width = std::max(width, int(Name(t).size()));
    // Shared by heading and rows, so all columns are strings and numbers are turned into text
    // first. Behind the name they take 70 characters, so a name of up to 10 keeps a row within 80.
    const char* const row = "%-*s %-6s %5s %8s %8s  %-14s %6s %5s %9s\n";
    std::snprintf(line, sizeof line, row, width, "test", "unit", "runs", "average", "median",
                  "95% CI", "CV", "score", "reference");
    if (!run.tests.empty())
        out << line;
    for (const TestReport& t : run.tests) {
        if (!t.ran) {
            std::snprintf(line, sizeof line, "%-*s %-6s %5d  ", width, Name(t).c_str(),
                          t.info->unit, t.runs);
            // The start of the row, its padding included, measures how much room the reason has:
            // with a name column of 10 it is 25 long and leaves 55. Further lines of the reason
            // are set under the first.
            const std::string lead = line;
            const std::vector<std::string> why =
                platform::Wrapped("not run: " + t.message, 80 - lead.size());
            for (std::size_t i = 0; i < why.size(); ++i)
                out << (i == 0 ? lead : std::string(lead.size(), ' ')) << why[i] << '\n';
            continue;
        }
        const TestInfo& info = *t.info;
        // Median, interval and CV come from the single results; average, score and reference are
        // taken from the report as they are.
        const ResultStats s = StatsOf(t.results);
        const std::string ci = IntervalText(info, s);
        std::snprintf(line, sizeof line, row, width, Name(t).c_str(), info.unit,
                      std::to_string(t.runs).c_str(), Figure(info, t.average).c_str(),
                      Figure(info, s.median).c_str(), ci.c_str(),
                      (Number(s.cv * 100, 1) + "%").c_str(), std::to_string(t.score).c_str(),
                      Figure(info, t.reference).c_str());
        out << line;
        if (t.threads > 1) {
            std::string threads = "on CPUs " + platform::FormatCpuList(t.cpus) + ": one thread " +
                                  Figure(info, t.threadMin) + "-" + Figure(info, t.threadMax);
            // An efficiency that isn't finite is left out. 0.873 with 4 threads reads "scaling
            // 87.3% of 4 x one".
            if (std::isfinite(t.efficiency))
                threads += ", scaling " + Number(t.efficiency * 100, 1) + "% of " +
                           std::to_string(t.threads) + " x one";
            Indented(out, threads);
        }
        if (!t.reads.empty())
            Indented(out, "reads: " + ReadsSummary(t.reads));
        // This test has figures although it stopped, so its message goes under the row and not in
        // place of it.
        if (t.stopped)
            Indented(out, "stopped early: " + t.message);
        if (!t.note.empty())
            Indented(out, "note: " + t.note);
        // An empty text means there is nothing to remark; the same holds for DisturbedNote below.
        if (const std::string kept = SustainedNote(t); !kept.empty())
            Indented(out, "note: " + kept);
        if (const std::string taken = DisturbedNote(t); !taken.empty())
            Indented(out, "note: " + taken);
    }
    if (run.memoryAsked)
        out << (run.tests.empty() ? "" : "\n") << MemoryTable(run.memory);
    if (run.storageAsked)
        out << (run.tests.empty() && !run.memoryAsked ? "" : "\n") << StorageTable(run.storage);
    // No governor known means no note, as does "performance"; other values, a mixture included,
    // are named.
    if (!m.facts.governors.empty() && m.facts.governors != "performance")
        out << "\nnote: CPU frequency scaling is on (governor " << m.facts.governors
            << "): figures may vary from run to run.\n";
    // Host names, paths and the system's messages are shown, never obeyed, by a terminal.
    return platform::Printable(out.str(), true);
}

const Formats<RunDescription>& RunFormats() {
    // Built at the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const Formats<RunDescription> formats = {
        {"table", FormatTable},         {"json", FormatJson},         {"csv", FormatCsv},
        {"openmetrics", FormatMetrics}, {"markdown", FormatMarkdown},
    };
    return formats;
}

} // namespace kinetra
