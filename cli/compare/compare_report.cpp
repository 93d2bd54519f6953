// compare's reports: a table (verdicts in colour on a terminal), JSON and CSV.
#include "bench/catalogue.h"
#include "cli/compare/compare.h"
#include "cli/report/common.h"
#include "cli/report/json_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kinetra {

namespace {

std::string VerdictText(const CompareRow& r) {
    if (!r.caveat.empty())
        return "unknown (" + r.caveat + ")";
    if (r.result.verdict == Verdict::Inconclusive && !std::isnan(r.result.spread))
        return "inconclusive (spread " + report::Number(100 * r.result.spread, 0) + " %)";
    return VerdictName(r.result.verdict);
}

// The test a row compares: "cpu", and on more threads "cpu x8".
std::string RowTest(const CompareRow& r) {
    const std::string key = kTestInfo[r.test].key;
    return r.threads > 1 ? key + " x" + std::to_string(r.threads) : key;
}

std::string Notes(const CompareInput& baseline, const std::vector<CompareInput>& contenders) {
    std::string out;
    for (const std::string& b : baseline.busy)
        out += "note: baseline " + b + "\n";
    for (const CompareInput& c : contenders)
        for (const std::string& b : c.busy)
            out += "note: contender " + b + "\n";
    for (const CompareInput& c : contenders)
        if (const std::string limits = LimitsNote(baseline, c); !limits.empty())
            out += "note: " + limits + "\n";
    return out;
}

std::string CompareTable(const CompareReport& report) {
    const CompareInput& baseline = report.baseline;
    const bool colour = report.colour;
    std::string out = "baseline: " + baseline.name + "\n";
    std::string contender;
    char line[256];
    int width = 6; // the test column: as wide as its longest name
    for (const CompareRow& r : report.rows)
        width = std::max(width, int(RowTest(r).size()));
    for (const CompareRow& r : report.rows) {
        if (r.contender != contender) {
            contender = r.contender;
            out += "\ncontender: " + contender + "\n";
            std::snprintf(line, sizeof line, "%-*s %8s  %-17s %8s  %s\n", width, "test", "ratio",
                          "95% CI", "p", "verdict");
            out += line;
        }
        const Comparison& c = r.result;
        const std::string ci = std::isnan(c.ciLow)
                                   ? std::string("-")
                                   : report::Number(c.ciLow, 3) + "-" + report::Number(c.ciHigh, 3);
        std::string verdict = VerdictText(r);
        if (colour && (c.verdict == Verdict::Faster || c.verdict == Verdict::Slower))
            verdict =
                (c.verdict == Verdict::Faster ? "\033[32m" : "\033[31m") + verdict + "\033[0m";
        std::snprintf(line, sizeof line, "%-*s %8s  %-17s %8s  %s\n", width, RowTest(r).c_str(),
                      std::isnan(c.ratio) ? "-" : report::Number(c.ratio, 3).c_str(), ci.c_str(),
                      std::isnan(c.pValue) ? "-" : report::Number(c.pValue, 4).c_str(),
                      verdict.c_str());
        out += line;
    }
    const std::string notes = Notes(baseline, report.contenders);
    return notes.empty() ? out : out + "\n" + notes;
}

std::string CompareJson(const CompareReport& report) {
    JsonWriter json;
    json.Object(true).Member("baseline", report.baseline.name).Key("comparisons").Array(true);
    for (const CompareRow& r : report.rows)
        json.Object()
            .Member("contender", r.contender)
            .Member("test", kTestInfo[r.test].key)
            .Member("threads", r.threads)
            .Member("ratio", r.result.ratio)
            .Member("ci_low", r.result.ciLow)
            .Member("ci_high", r.result.ciHigh)
            .Member("p_value", r.result.pValue)
            .Member("verdict", VerdictName(r.result.verdict))
            .Member("spread", r.result.spread)
            .Member("baseline_processes", r.result.baselineProcesses)
            .Member("contender_processes", r.result.contenderProcesses)
            .Member("reason", r.caveat)
            .End();
    json.End().Key("busy").Array(true);
    for (const std::string& b : report.baseline.busy)
        json.Value("baseline " + b);
    for (const CompareInput& c : report.contenders)
        for (const std::string& b : c.busy)
            json.Value("contender " + b);
    json.End().Key("limits").Array(true);
    for (const CompareInput& c : report.contenders)
        if (const std::string limits = LimitsNote(report.baseline, c); !limits.empty())
            json.Value(limits);
    return json.End().End().Text();
}

std::string CompareCsv(const CompareReport& report) {
    std::string out = "contender,test,ratio,ci_low,ci_high,p_value,verdict,spread,"
                      "baseline_processes,contender_processes,reason,threads\n";
    for (const CompareRow& r : report.rows)
        out += report::CsvField(r.contender) + "," + kTestInfo[r.test].key + "," +
               report::Number(r.result.ratio, 6) + "," + report::Number(r.result.ciLow, 6) + "," +
               report::Number(r.result.ciHigh, 6) + "," + report::Number(r.result.pValue, 6) + "," +
               VerdictName(r.result.verdict) + "," + report::Number(r.result.spread, 6) + "," +
               std::to_string(r.result.baselineProcesses) + "," +
               std::to_string(r.result.contenderProcesses) + "," + report::CsvField(r.caveat) +
               "," + std::to_string(r.threads) + "\n";
    return out;
}

} // namespace

const Formats<CompareReport>& CompareFormats() {
    static const Formats<CompareReport> formats = {
        {"table", CompareTable}, {"json", CompareJson}, {"csv", CompareCsv}};
    return formats;
}

} // namespace kinetra
