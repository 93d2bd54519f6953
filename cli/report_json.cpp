#include "cli/report_common.h"

#include "stats/result_stats.h"

#include <sstream>

using namespace report;

std::string FormatJson(const std::vector<TestReport>& tests, const MachineInfo& m) {
    std::ostringstream out;
    out << "{\n  \"version\": " << JsonString(m.version)
        << ",\n  \"machine\": {\"cpu_model\": " << JsonString(m.cpuModel)
        << ", \"kernel\": " << JsonString(m.kernel)
        << ", \"display_platform\": " << JsonString(m.platform)
        << ", \"refresh_hz\": " << JsonNumber(m.refreshHz)
        << ", \"cpu_governor\": " << JsonString(m.governor) << "},\n  \"tests\": [";
    bool first = true;
    for (const TestReport& t : tests) {
        const ResultStats s = StatsOf(t.results);
        out << (first ? "\n" : ",\n") << "    {\"test\": " << JsonString(t.info->key)
            << ", \"unit\": " << JsonString(t.info->unit)
            << ", \"ran\": " << (t.ran ? "true" : "false")
            << ", \"message\": " << JsonString(t.message) << ", \"runs\": " << t.runs
            << ", \"average\": " << JsonNumber(t.average)
            << ", \"shown\": " << JsonString(ShownValue(*t.info, t.average))
            << ", \"median\": " << JsonNumber(s.median) << ", \"min\": " << JsonNumber(s.min)
            << ", \"max\": " << JsonNumber(s.max) << ", \"cv\": " << JsonNumber(s.cv)
            << ", \"ci_low\": " << JsonNumber(s.ciLow) << ", \"ci_high\": " << JsonNumber(s.ciHigh)
            << ", \"stopped\": " << (t.stopped ? "true" : "false") << ", \"score\": " << t.score
            << ", \"reference\": " << JsonNumber(t.reference) << ", \"results\": [";
        for (std::size_t i = 0; i < t.results.size(); ++i)
            out << (i ? ", " : "") << JsonNumber(t.results[i]);
        out << "], \"reads\": [";
        for (std::size_t i = 0; i < t.reads.size(); ++i)
            out << (i ? ", " : "") << JsonString(t.reads[i]);
        out << "], \"note\": " << JsonString(t.note) << "}";
        first = false;
    }
    out << "\n  ]\n}\n";
    return out.str();
}
