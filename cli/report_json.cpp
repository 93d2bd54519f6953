#include "cli/json_writer.h"
#include "cli/report_common.h"

#include "stats/result_stats.h"

namespace kinetra {

std::string FormatJson(const std::vector<TestReport>& tests, const MachineInfo& m) {
    JsonWriter json;
    json.Object(true).Member("version", m.version);
    json.Key("machine")
        .Object()
        .Member("cpu_model", m.cpuModel)
        .Member("kernel", m.kernel)
        .Member("display_platform", m.platform)
        .Member("refresh_hz", m.refreshHz)
        .Member("cpu_governor", m.governor)
        .End();
    json.Key("tests").Array(true);
    for (const TestReport& t : tests) {
        const ResultStats s = StatsOf(t.results);
        json.Object()
            .Member("test", t.info->key)
            .Member("unit", t.info->unit)
            .Member("ran", t.ran)
            .Member("message", t.message)
            .Member("runs", t.runs)
            .Member("average", t.average)
            .Member("shown", ShownValue(*t.info, t.average))
            .Member("median", s.median)
            .Member("min", s.min)
            .Member("max", s.max)
            .Member("cv", s.cv)
            .Member("ci_low", s.ciLow)
            .Member("ci_high", s.ciHigh)
            .Member("stopped", t.stopped)
            .Member("score", t.score)
            .Member("reference", t.reference);
        json.Key("results").Array();
        for (double r : t.results)
            json.Value(r);
        json.End().Key("reads").Array();
        for (const std::string& r : t.reads)
            json.Value(r);
        json.End().Member("note", t.note).End();
    }
    return json.End().End().Text();
}

} // namespace kinetra
