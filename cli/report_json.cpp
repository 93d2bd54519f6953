/*
 * Writes the tests and the machine as one JSON document, in two forms built by the same function.
 * The plain report passes no options; the run record passes them together with a date, and their
 * presence alone switches the additional fields on. The document is written in order through a
 * single JsonWriter, so each object or array must be ended before its parent goes on.
 */
#include "cli/json_writer.h"
#include "cli/report_common.h"

#include "stats/result_stats.h"

#include <cmath>

namespace kinetra {

namespace {

// The document; with `options` (and the date), the run record's fields as well.
std::string Document(const std::vector<TestReport>& tests, const MachineInfo& m,
                     const CliOptions* options, const std::string& date) {
    JsonWriter json;
    json.Object(true);
    if (options)
        json.Member("format_version", kRecordFormatVersion).Member("date", date);
    json.Member("version", m.version);
    json.Key("machine")
        .Object()
        .Member("cpu_model", m.cpuModel)
        .Member("kernel", m.kernel)
        .Member("display_platform", m.platform)
        .Member("refresh_hz", m.refreshHz)
        .Member("cpu_governor", m.governor);
    // The machine object is still open here, so these members join it. The End below closes it in
    // both forms.
    if (options)
        json.Member("host", m.host)
            .Member("distribution", m.distribution)
            .Member("logical_cpus", m.logicalCpus)
            .Member("physical_cores", m.physicalCores)
            .Member("memory_bytes", double(m.memoryBytes))
            .Member("scale_factor", m.scaleFactor);
    json.End();
    if (options) {
        std::string keys;
        // Bit t of the mask stands for entry t of kTestInfo. A mask of binary 101 gives the keys
        // of entries 0 and 2, joined by a comma.
        for (int t = 0; t < kTestCount; ++t)
            if (options->tests & (1u << t)) {
                if (!keys.empty())
                    keys += ',';
                keys += kTestInfo[t].key;
            }
        // The drive is a single character, made into a string before the colon is added: 'D'
        // becomes "D:".
        json.Key("options")
            .Object()
            .Member("tests", keys)
            .Member("runs", options->runs)
            .Member("min_time", options->minTime)
            .Member("drive", std::string(1, options->drive) + ":")
            .Member("reference", options->reference)
            .End();
    }
    json.Key("tests").Array(true);
    // Tests that did not run are listed too; "ran" and "message" tell them apart.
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
        // The test's object stays open around both arrays. Each End here closes only its array, so
        // "note" is a member of the test again.
        json.Key("results").Array();
        for (double r : t.results)
            json.Value(r);
        json.End().Key("reads").Array();
        for (const std::string& r : t.reads)
            json.Value(r);
        json.End().Member("note", t.note);
        // Only disk tests in a record name their device. A negative size or a sector size of 0
        // means unknown and is passed on as NaN, so that it cannot be taken for a real size.
        if (options && t.info->kind == TestKind::Disk)
            json.Member("device", t.device)
                .Member("device_bytes", t.deviceBytes < 0 ? std::nan("") : double(t.deviceBytes))
                .Member("logical_sector_bytes",
                        t.sectorBytes ? double(t.sectorBytes) : std::nan(""));
        json.End();
    }
    // Ends the tests' array, then the document; only after that is the text complete.
    return json.End().End().Text();
}

} // namespace

std::string FormatJson(const std::vector<TestReport>& tests, const MachineInfo& m) {
    // Without options the date is not written, so an empty one will do.
    return Document(tests, m, nullptr, {});
}

std::string FormatRecord(const std::vector<TestReport>& tests, const MachineInfo& m,
                         const CliOptions& options, const std::string& utcDate) {
    // The options are only read during this call, so a pointer to the caller's object is enough.
    return Document(tests, m, &options, utcDate);
}

} // namespace kinetra
