/*
 * Writes the tests as CSV, a heading and then one row per test. The machine's columns are repeated
 * on each row, so a row can be understood without the others.
 */
#include "cli/report_common.h"

#include "stats/result_stats.h"

#include <cmath>
#include <sstream>

namespace kinetra {

using namespace report;

namespace {

// A number, or an empty field where there is none (a test without results, no display).
std::string Field(double v, int decimals = 6) {
    // An empty field and not 0, which would read as a measured value.
    return std::isfinite(v) ? Number(v, decimals) : std::string();
}

const char* Truth(bool b) {
    return b ? "true" : "false";
}

} // namespace

std::string FormatCsv(const std::vector<TestReport>& tests, const MachineInfo& m) {
    std::ostringstream out;
    // The test's own columns first, then the machine's, the same on every row.
    out << "test,unit,ran,runs,average,shown,median,min,max,cv,ci_low,ci_high,score,reference,"
           "stopped,reads,note,message,version,cpu_model,kernel,display_platform,refresh_hz,"
           "cpu_governor\n";
    for (const TestReport& t : tests) {
        const ResultStats s = StatsOf(t.results);
        // Passed to Field to get an empty column. The figures of a test without results go this
        // way, whatever StatsOf returns for an empty list.
        const double none = std::nan("");
        const bool any = !t.results.empty();
        std::string reads;
        // All reads share one column, separated by spaces.
        for (const std::string& r : t.reads)
            reads += (reads.empty() ? "" : " ") + r;
        // The order must match the 24 names of the heading. The key and the unit are written
        // without CsvField, so they must not contain commas, quotes or newlines. A refresh rate of
        // 0 or less counts as unknown and leaves its field empty.
        out << t.info->key << ',' << t.info->unit << ',' << Truth(t.ran) << ',' << t.runs << ','
            << Field(t.average) << ',' << CsvField(ShownValue(*t.info, t.average)) << ','
            << Field(any ? s.median : none) << ',' << Field(any ? s.min : none) << ','
            << Field(any ? s.max : none) << ',' << Field(any ? s.cv : none) << ',' << Field(s.ciLow)
            << ',' << Field(s.ciHigh) << ',' << t.score << ',' << Field(t.reference) << ','
            << Truth(t.stopped) << ',' << CsvField(reads) << ',' << CsvField(t.note) << ','
            << CsvField(t.message) << ',' << CsvField(m.version) << ',' << CsvField(m.cpuModel)
            << ',' << CsvField(m.kernel) << ',' << CsvField(m.platform) << ','
            << Field(m.refreshHz > 0 ? m.refreshHz : none, 2) << ',' << CsvField(m.governor)
            << '\n';
    }
    return out.str();
}

} // namespace kinetra
