/*
 * Writes the run as Markdown in one stream: a heading, a row per test, a list of notes, then the
 * memory and storage tables as fenced text. Notes on the machine's condition come first, and the
 * loop over the tests adds each test's own while it writes the rows, so the list can only be
 * written after the table.
 */
#include "cli/report/markdown.h"

#include "cli/report/common.h"
#include "cli/report/memory.h"
#include "cli/report/storage.h"
#include "platform/core/text.h"
#include "stats/result_stats.h"

#include <cmath>
#include <sstream>

namespace kinetra {

using namespace report;

std::string FormatMarkdown(const RunDescription& run) {
    const MachineInfo& m = run.machine;
    std::ostringstream out;
    out << "### Kinetra " << m.version << " on "
        << MarkdownCell(m.facts.cpuModel.empty() ? "unknown CPU" : m.facts.cpuModel) << ", Linux "
        << MarkdownCell(m.facts.kernel) << ", display " << m.platform << "\n\n";
    if (!run.interrupted.empty())
        out << "Interrupted (" << run.interrupted
            << "): the figures are of what ran before it.\n\n";
    if (!run.tests.empty())
        out << "| test | unit | runs | average | median | 95% CI | CV | score | reference |\n"
               "|---|---|--:|--:|--:|---|--:|--:|--:|\n";
    std::vector<std::string> notes = ConditionNotes(m);
    for (const TestReport& t : run.tests) {
        // The row still fills the nine columns of the header: four cells with text, the message in
        // place of the average, then five blank ones. The continue also skips the statistics and
        // the notes.
        if (!t.ran) {
            out << "| " << MarkdownCell(Name(t)) << " | " << t.info->unit << " | " << t.runs
                << " | not run: " << MarkdownCell(t.message) << " | | | | | |\n";
            continue;
        }
        const TestInfo& info = *t.info;
        const ResultStats s = StatsOf(t.results);
        const std::string ci = IntervalText(info, s);
        // The CV is held as a ratio: 0.034 is shown as 3.4%.
        out << "| " << MarkdownCell(Name(t)) << " | " << info.unit << " | " << t.runs << " | "
            << Figure(info, t.average) << " | " << Figure(info, s.median) << " | " << ci << " | "
            << Number(s.cv * 100, 1) << "% | " << t.score << " | " << Figure(info, t.reference)
            << " |\n";
        for (const std::string& note : {t.stopped ? "stopped early: " + t.message : std::string(),
                                        t.note, SustainedNote(t), DisturbedNote(t)})
            if (!note.empty())
                notes.push_back(Name(t) + ": " + note);
    }
    if (!notes.empty()) {
        out << "\n";
        for (const std::string& note : notes)
            out << "- " << note << "\n";
    }
    // The memory curve and the storage profiles as the table has them.
    if (run.memoryAsked)
        out << "\n```text\n" << MemoryTable(run.memory) << "```\n";
    // Each table's text must end in a line feed, as the closing fence follows it directly.
    if (run.storageAsked)
        out << "\n```text\n" << StorageTable(run.storage) << "```\n";
    return platform::Printable(out.str(), true);
}

} // namespace kinetra
