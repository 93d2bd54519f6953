#include "cli/report_common.h"

#include "stats/result_stats.h"

#include <sstream>

namespace kinetra {

using namespace report;

std::string FormatCsv(const std::vector<TestReport>& tests, const MachineInfo& m) {
    std::ostringstream out;
    out << "test,unit,ran,runs,average,shown,median,min,max,cv,score,reference,reads,note,message,"
           "version,cpu_model,kernel,display_platform,refresh_hz,cpu_governor,ci_low,ci_high,"
           "stopped\n";
    for (const TestReport& t : tests) {
        const ResultStats s = StatsOf(t.results);
        std::string reads;
        for (const std::string& r : t.reads)
            reads += (reads.empty() ? "" : " ") + r;
        out << t.info->key << ',' << t.info->unit << ',' << (t.ran ? "yes" : "no") << ',' << t.runs
            << ',' << Number(t.average, 6) << ',' << CsvField(ShownValue(*t.info, t.average)) << ','
            << Number(s.median, 6) << ',' << Number(s.min, 6) << ',' << Number(s.max, 6) << ','
            << Number(s.cv, 6) << ',' << t.score << ',' << Number(t.reference, 6) << ','
            << CsvField(reads) << ',' << CsvField(t.note) << ',' << CsvField(t.message) << ','
            << CsvField(m.version) << ',' << CsvField(m.cpuModel) << ',' << CsvField(m.kernel)
            << ',' << CsvField(m.platform) << ',' << Number(m.refreshHz, 2) << ','
            << CsvField(m.governor) << ',' << Number(s.ciLow, 6) << ',' << Number(s.ciHigh, 6)
            << ',' << (t.stopped ? "yes" : "no") << '\n';
    }
    return out.str();
}

} // namespace kinetra
