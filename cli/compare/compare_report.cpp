// compare's reports: a table (verdicts in colour on a terminal), JSON, CSV and Markdown.
#include "bench/catalogue.h"
#include "cli/compare/compare.h"
#include "cli/record/json_text.h"
#include "cli/report/common.h"
#include "platform/core/cstring.h"
#include "platform/core/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace kinetra {

namespace {

// The spread is a fraction, shown in percent: 0.12 gives "inconclusive (spread 12 %)". This is for
// the table; JSON and CSV write the bare verdict and have a spread field of their own.
std::string VerdictText(const CompareRow& r) {
    if (r.result.verdict == Verdict::Inconclusive && !std::isnan(r.result.spread))
        return "inconclusive (spread " + report::Number(100 * r.result.spread, 0) + " %)";
    return VerdictName(r.result.verdict);
}

// Why a row's verdict is unknown, in words; empty when it is not.
std::string Reason(const CompareRow& r) {
    // The caveat goes first because it explains a verdict that CompareInputs set over Compare's,
    // as for two display platforms.
    return !r.caveat.empty() ? r.caveat : r.result.reason;
}

// Why the sides were compared by their records.
std::string ByRecords(const Comparison& c) {
    const auto one = [](const char* name, const char* other) {
        return std::string("; ") + name + "'s one record taken with " + other +
               "'s spread between records";
    };
    return "records differ beyond their processes: compared record by record, as time slots" +
           (c.baselineRecords == 1    ? one("the baseline", "the contender")
            : c.contenderRecords == 1 ? one("the contender", "the baseline")
                                      : std::string());
}

// How a side was compared: by its "records" or its "processes".
const char* Units(bool byRecords) {
    return byRecords ? "records" : "processes";
}

// What a side has of the test and threads a row compares.
const CompareInput::Slot& SlotOf(const CompareInput& side, const CompareRow& r) {
    return side.figures[std::size_t(SeriesSlot(r.test, r.threads))];
}

// The contender of that name.
const CompareInput& ContenderNamed(const CompareReport& report, const std::string& name) {
    for (const CompareInput& c : report.contenders)
        if (c.name == name)
            return c;
    return report.contenders.front();
}

// What a side's figure of a row is made of: "processes" or "records" as compared, or the
// "averages" of results files, which hold no processes.
const char* SideUnits(const CompareInput& side, const CompareRow& r, bool byRecords) {
    const CompareInput::Slot& slot = SlotOf(side, r);
    return slot.present && slot.results.empty() ? "averages" : Units(byRecords);
}

// p as it is read: to four places, and "< 0.0001" below that.
std::string PText(double p) {
    // NaN has to be caught first, as it is not below 0.0001 and would go on to Number.
    if (std::isnan(p))
        return "-";
    // 0.00004 would round to 0.0000 and read as a p of zero.
    return p < 0.0001 ? "< 0.0001" : report::Number(p, 4);
}

// A side's figure with its unit, as the window shows it ("P11492", "38.2 MFlops").
std::string Figure(const CompareRow& r, double v) {
    // 0 or less counts as no figure, as NaN and infinities do, and gives a dash without a unit.
    return std::isfinite(v) && v > 0 ? ShownValue(kTestInfo[r.test], v) : std::string("-");
}

// The files of a side, joined by ";".
std::string Files(const std::vector<std::string>& paths) {
    std::string out;
    for (const std::string& p : paths)
        out += (out.empty() ? "" : ";") + p;
    return out;
}

// A comparison's interval as the tables write it: "0.953-1.047", or "-" when unknown.
std::string CiText(const Comparison& c) {
    // ciLow answers for both ends: where CompareInputs makes no comparison, it sets the two to NaN
    // together.
    return std::isnan(c.ciLow) ? std::string("-")
                               : report::Number(c.ciLow, 3) + "-" + report::Number(c.ciHigh, 3);
}

// The noise band a verdict was decided with, as the tables write it: "10%", "2.5%".
std::string BandText(const Comparison& c) {
    const double percent = 100 * c.threshold;
    return report::Number(percent, percent == std::round(percent) ? 0 : 1) + "%";
}

// A verdict's words, green when faster and red when slower where `colour` is asked.
std::string Coloured(const std::string& words, Verdict v, bool colour) {
    // printf counts the escape codes as characters, so coloured text belongs in the last column,
    // where no padding depends on its length.
    if (!colour || (v != Verdict::Faster && v != Verdict::Slower))
        return words;
    return (v == Verdict::Faster ? "\033[32m" : "\033[31m") + words + "\033[0m";
}

// What every comparison's JSON object and CSV row has, in this order: ratio, ci_low, ci_high,
// p_value, verdict, spread (and in JSON the noise band, `threshold`; CSV has it last).
Json ComparisonMembers(Json object, const Comparison& c) {
    object["ratio"] = OrNull(c.ratio);
    object["ci_low"] = OrNull(c.ciLow);
    object["ci_high"] = OrNull(c.ciHigh);
    object["p_value"] = OrNull(c.pValue);
    object["verdict"] = VerdictName(c.verdict);
    object["spread"] = OrNull(c.spread);
    object["threshold"] = OrNull(c.threshold);
    object["drift_assumed"] = c.driftAssumed;
    return object;
}
std::string ComparisonFields(const Comparison& c) {
    return report::CsvNumber(c.ratio, 6) + "," + report::CsvNumber(c.ciLow, 6) + "," +
           report::CsvNumber(c.ciHigh, 6) + "," +
           // A p of a few millionths keeps its digits (1.2e-07), not six places of zeros.
           (c.pValue > 0 && c.pValue < 1e-4 ? platform::FormatShortest(c.pValue)
                                            : report::CsvNumber(c.pValue, 6)) +
           "," + VerdictName(c.verdict) + "," + report::CsvNumber(c.spread, 6);
}

// The files of the contender called `name`, joined by ";".
std::string ContenderFiles(const CompareReport& report, const std::string& name) {
    // A row has the contender's name but not its files, so they are looked up by name; no match
    // gives an empty field.
    for (const CompareInput& c : report.contenders)
        if (c.name == name)
            return Files(c.paths);
    return {};
}

// The test a row compares: "cpu", and on more threads "cpu x8".
std::string RowTest(const CompareRow& r) {
    // Tells apart the two rows a test can have for one contender, on one thread and on more.
    const std::string key = kTestInfo[r.test].key;
    return r.threads > 1 ? key + " x" + std::to_string(r.threads) : key;
}

// A note under a table, within 80 columns: "note: ", and the lines after it indented as far.
std::string Note(const std::string& text) {
    std::string out;
    for (const std::string& part : platform::Wrapped(text, 74))
        out += (out.empty() ? "note: " : "      ") + part + "\n";
    return out;
}

// What the verdicts are to be read with, a note each: sides that ran on a busy machine or
// under other limits, the bands --threshold=auto set, a drift between slots assumed.
// The sides that ran on a busy machine, and those that ran under other limits than the
// baseline, in words, a text each (the JSON's `busy` and `limits`).
std::vector<std::string> BusyTexts(const CompareReport& report) {
    std::vector<std::string> busy;
    for (const std::string& b : report.baseline.busy)
        busy.push_back("baseline " + b);
    for (const CompareInput& c : report.contenders)
        for (const std::string& b : c.busy)
            busy.push_back("contender " + b);
    return busy;
}
std::vector<std::string> LimitTexts(const CompareReport& report) {
    std::vector<std::string> limits;
    for (const CompareInput& c : report.contenders)
        if (const std::string l = LimitsNote(report.baseline, c); !l.empty())
            limits.push_back(l);
    return limits;
}

std::vector<std::string> NoteTexts(const CompareReport& report) {
    std::vector<std::string> notes = BusyTexts(report);
    for (const std::string& l : LimitTexts(report))
        notes.push_back(l);
    if (!report.autoBands.empty())
        notes.push_back("the bands from the baseline's records (--threshold=auto): " +
                        report.autoBands);
    if (report.gateBatches > 0)
        notes.push_back("the gate ran " + std::to_string(report.gateBatches) +
                        (report.gateBatches == 1 ? " batch, " : " batches, ") +
                        std::to_string(report.gateProcesses) + " processes, each look at " +
                        report::Number(report.gateLevel, 4) + " (the looks share 0.05)");
    if (!report.gateStopped.empty())
        notes.push_back(report.gateStopped);
    if (std::any_of(report.rows.begin(), report.rows.end(),
                    [](const CompareRow& r) { return r.result.driftAssumed; }))
        notes.push_back(
            "one record a side: the interval takes the drift between the two records' time "
            "slots to be " +
            report::Number(100 * kAssumedSlotSpread, 0) +
            " % (sd in log), as records of a shared host move; three or more records a side "
            "measure it");
    return notes;
}

// A storage row's profile: its name, W or R.
std::string StorageName(const StorageCompareRow& r) {
    return r.profile + (r.direction == "write" ? " W" : r.direction == "read" ? " R" : "");
}

// A storage figure as the table shows it: a rate, or a latency in microseconds.
std::string StorageFigure(const StorageCompareRow& r, double v) {
    if (!std::isfinite(v))
        return "-";
    // IOPS are shown whole, MB/s with one decimal. lowerIsBetter is what tells a latency from a
    // rate, here and in StorageUnit.
    if (!r.lowerIsBetter)
        return report::Number(v, r.figure == "IOPS" ? 0 : 1);
    // Decimals are chosen to show about three digits: 0.000123 s gives "123", 0.0000456 s "45.6"
    // and 0.0000078 s "7.80".
    const double us = v * 1e6;
    return report::Number(us, us >= 100 ? 0 : us >= 10 ? 1 : 2);
}

// The unit of a storage row's figures.
const char* StorageUnit(const StorageCompareRow& r) {
    return r.lowerIsBetter ? "s" : r.figure == "IOPS" ? "IOPS" : "MiB/s";
}

// The storage profiles both sides have, per contender: each figure's medians, ratio and verdict,
// and once under them why verdicts are unknown.
std::string StorageTable(const CompareReport& report, const std::string& contender) {
    std::vector<const StorageCompareRow*> rows;
    int width = 11;
    for (const StorageCompareRow& r : report.storageRows)
        if (r.contender == contender) {
            rows.push_back(&r);
            width = std::max(width, int(StorageName(r).size()));
        }
    if (rows.empty())
        return {};
    // How many records a side: those of its rows that both sides have (or of any).
    const StorageCompareRow* both = rows.front();
    for (const StorageCompareRow* r : rows)
        if (r->result.baselineRecords > 0 && r->result.contenderRecords > 0) {
            both = r;
            break;
        }
    const auto records = [](int n) {
        return std::to_string(n) + (n == 1 ? " record" : " records");
    };
    std::string out = "\nstorage: " + contender + " (" + records(both->result.contenderRecords) +
                      ") against the baseline (" + records(both->result.baselineRecords) + ")\n";
    out += both->units == "windows"
               ? "ratio: contender / baseline of the windows' geometric means (one record a\n"
                 "side: its windows are the units, its slot's drift assumed); for latencies\n"
                 "(p50, p99, in microseconds) below 1 is faster\n"
               : "ratio: contender / baseline of the records' geometric means; for latencies\n"
                 "(p50, p99, in microseconds) below 1 is faster\n";
    char line[256];
    const char* const row = "%-*s %-6s %9s %9s %7s  %-12s %5s  %s\n";
    std::snprintf(line, sizeof line, row, width, "profile", "figure", "baseline", "contender",
                  "ratio", "95% CI", "band", "verdict");
    out += line;
    std::vector<std::string> reasons;
    for (const StorageCompareRow* r : rows) {
        const Comparison& c = r->result;
        const std::string verdict = Coloured(VerdictName(c.verdict), c.verdict, report.colour);
        std::snprintf(line, sizeof line, row, width, StorageName(*r).c_str(), r->figure.c_str(),
                      StorageFigure(*r, c.baselineFigure).c_str(),
                      StorageFigure(*r, c.contenderFigure).c_str(),
                      std::isfinite(c.ratio) ? report::Number(c.ratio, 3).c_str() : "-",
                      CiText(c).c_str(), BandText(c).c_str(), verdict.c_str());
        out += line;
        if (!c.reason.empty() &&
            std::find(reasons.begin(), reasons.end(), c.reason) == reasons.end())
            reasons.push_back(c.reason);
    }
    for (const std::string& why : reasons)
        for (const std::string& part : platform::Wrapped("unknown: " + why, 80))
            out += part + "\n";
    return out;
}

// What a side's figure of a row is of: "8 processes", "the average of a results file", or of
// run records whose processes were all set aside, their averages.
std::string FigureOf(const CompareInput& side, const CompareRow& r, int processes) {
    const CompareInput::Slot& slot = SlotOf(side, r);
    if (processes > 0 || slot.averaged == 0)
        return std::to_string(processes) + (processes == 1 ? " process" : " processes");
    const int records = slot.recordsAveraged, files = slot.averaged - records;
    if (records == 0)
        return files == 1 ? "the average of a results file"
                          : "the mean of " + std::to_string(files) + " results files' averages";
    const std::string setAside =
        records == 1 ? ", its processes set aside" : ", their processes set aside";
    if (files == 0)
        return records == 1
                   ? "the average of a run record" + setAside
                   : "the mean of " + std::to_string(records) + " run records' averages" + setAside;
    return "the mean of " + std::to_string(slot.averaged) +
           " averages of results files and run records";
}

std::string CompareTable(const CompareReport& report) {
    const CompareInput& baseline = report.baseline;
    const bool colour = report.colour;
    // A side's name, and the lines after it indented, within 80 columns.
    const auto named = [](const std::string& what, const std::string& name) {
        std::string lines;
        for (const std::string& part : platform::Wrapped(what + ": " + name, 78))
            lines += (lines.empty() ? "" : "  ") + part + "\n";
        return platform::Printable(lines, true);
    };
    std::string out = named("baseline", baseline.name);
    std::string contender;
    char line[256];
    int width = 6; // the test column: as wide as its longest name
    for (const CompareRow& r : report.rows)
        width = std::max(width, int(RowTest(r).size()));
    const std::string indent(std::size_t(width) + 1, ' ');
    for (const CompareRow& r : report.rows) {
        if (r.contender != contender) {
            contender = r.contender;
            out += "\n" + named("contender", contender);
            // A results file holds averages, no processes; a run record whose processes were
            // all set aside is compared by its average too.
            bool averages = false, records = false;
            for (const CompareInput* side : {&baseline, &ContenderNamed(report, contender)})
                for (const CompareInput::Slot& slot : side->figures)
                    if (slot.present && slot.results.empty()) {
                        averages = true;
                        records = records || slot.recordsAveraged > 0;
                    }
            out += !averages ? "ratio: contender / baseline of the process medians; above 1 is "
                               "faster\n"
                   : records ? "ratio: contender / baseline of the process medians, or of the "
                               "averages where\nno process is left; above 1 is faster\n"
                             : "ratio: contender / baseline of the process medians, or of a "
                               "results file's\naverages; above 1 is faster\n";
            std::snprintf(line, sizeof line, "%-*s %8s  %-17s %8s %5s  %s\n", width, "test",
                          "ratio", "95% CI", "p", "band", "verdict");
            out += line;
        }
        const Comparison& c = r.result;
        const std::string verdict = Coloured(VerdictText(r), c.verdict, colour);
        std::snprintf(line, sizeof line, "%-*s %8s  %-17s %8s %5s  %s\n", width, RowTest(r).c_str(),
                      std::isnan(c.ratio) ? "-" : report::Number(c.ratio, 3).c_str(),
                      CiText(c).c_str(), PText(c.pValue).c_str(), BandText(c).c_str(),
                      verdict.c_str());
        out += line;
        // Under it, what the ratio is of, and why a verdict is unknown.
        if (r.bothSides)
            for (const std::string& part : platform::Wrapped(
                     "contender " + Figure(r, c.contenderFigure) + " (" +
                         FigureOf(ContenderNamed(report, r.contender), r, c.contenderProcesses) +
                         "), baseline " + Figure(r, c.baselineFigure) + " (" +
                         FigureOf(baseline, r, c.baselineProcesses) + ")",
                     80 - indent.size()))
                out += indent + part + "\n";
        std::string why = Reason(r);
        if (r.bothSides && (c.baselineRecordsDiffer || c.contenderRecordsDiffer))
            why += (why.empty() ? "" : "; ") + ByRecords(c);
        if (!r.setAside.empty())
            why += (why.empty() ? "" : "; ") + r.setAside;
        if (!why.empty())
            for (const std::string& part : platform::Wrapped(why, 80 - indent.size()))
                out += indent + platform::Printable(part) + "\n";
    }
    // The names of files and hosts and the records' messages are shown, never obeyed, by a
    // terminal; only the verdicts' colours are codes of the table's own.
    for (const CompareInput& c : report.contenders)
        out += platform::Printable(StorageTable(report, c.name), true);
    std::string notes;
    for (const std::string& text : NoteTexts(report))
        notes += Note(text);
    notes = platform::Printable(notes, true);
    return notes.empty() ? out : out + "\n" + notes;
}

std::string CompareJson(const CompareReport& report) {
    Json contenders = Json::array(), comparisons = Json::array(), storage = Json::array();
    for (const CompareInput& c : report.contenders)
        contenders.push_back({{"name", c.name}, {"files", c.paths}});
    for (const CompareRow& r : report.rows) {
        Json row = ComparisonMembers(
            {{"contender", r.contender},
             {"test", kTestInfo[r.test].key},
             {"unit", kTestInfo[r.test].unit},
             {"threads", r.threads},
             {"baseline_median", r.bothSides ? OrNull(r.result.baselineFigure) : Json()},
             {"contender_median", r.bothSides ? OrNull(r.result.contenderFigure) : Json()}},
            r.result);
        row["baseline_processes"] = r.result.baselineProcesses;
        row["contender_processes"] = r.result.contenderProcesses;
        row["baseline_records"] = r.result.baselineRecords;
        row["contender_records"] = r.result.contenderRecords;
        row["baseline_units"] = SideUnits(report.baseline, r, r.result.baselineRecordsDiffer);
        row["contender_units"] =
            SideUnits(ContenderNamed(report, r.contender), r, r.result.contenderRecordsDiffer);
        row["reason"] = Reason(r);
        row["baseline_set_aside"] = r.baselineSetAside;
        row["contender_set_aside"] = r.contenderSetAside;
        comparisons.push_back(row);
    }
    for (const StorageCompareRow& r : report.storageRows) {
        Json row = ComparisonMembers({{"contender", r.contender},
                                      {"profile", r.profile},
                                      {"direction", r.direction},
                                      {"figure", r.figure},
                                      {"unit", StorageUnit(r)},
                                      {"lower_is_better", r.lowerIsBetter},
                                      {"baseline_median", OrNull(r.result.baselineFigure)},
                                      {"contender_median", OrNull(r.result.contenderFigure)}},
                                     r.result);
        row["baseline_records"] = r.result.baselineRecords;
        row["contender_records"] = r.result.contenderRecords;
        row["units"] = r.units;
        row["baseline_units_count"] = r.result.baselineProcesses;
        row["contender_units_count"] = r.result.contenderProcesses;
        row["reason"] = r.result.reason;
        storage.push_back(row);
    }
    Json document = {{"baseline", report.baseline.name}, {"baseline_files", report.baseline.paths},
                     {"contenders", contenders},         {"comparisons", comparisons},
                     {"storage_comparisons", storage},   {"busy", BusyTexts(report)},
                     {"auto_bands", report.autoBands}};
    if (report.gateBatches > 0)
        document["gate"] = {{"batches", report.gateBatches},
                            {"processes", report.gateProcesses},
                            {"level_per_look", report.gateLevel}};
    document["limits"] = LimitTexts(report);
    return JsonText(document,
                    {"contenders", "comparisons", "storage_comparisons", "busy", "limits"});
}

std::string CompareCsv(const CompareReport& report) {
    std::string out = "contender,test,ratio,ci_low,ci_high,p_value,verdict,spread,"
                      "baseline_processes,contender_processes,reason,threads,unit,"
                      "baseline_median,contender_median,baseline_files,contender_files,"
                      "baseline_units,contender_units,profile,direction,figure,threshold,"
                      "baseline_set_aside,contender_set_aside\n";
    for (const CompareRow& r : report.rows) {
        out += report::CsvField(r.contender) + "," + kTestInfo[r.test].key + "," +
               ComparisonFields(r.result) + "," + std::to_string(r.result.baselineProcesses) + "," +
               std::to_string(r.result.contenderProcesses) + "," + report::CsvField(Reason(r)) +
               "," + std::to_string(r.threads) + "," + kTestInfo[r.test].unit + "," +
               (r.bothSides ? report::CsvNumber(r.result.baselineFigure, 6) : "") + "," +
               (r.bothSides ? report::CsvNumber(r.result.contenderFigure, 6) : "") + "," +
               report::CsvField(Files(report.baseline.paths)) + "," +
               report::CsvField(ContenderFiles(report, r.contender)) + "," +
               SideUnits(report.baseline, r, r.result.baselineRecordsDiffer) + "," +
               SideUnits(ContenderNamed(report, r.contender), r, r.result.contenderRecordsDiffer) +
               ",,,," + report::CsvNumber(r.result.threshold, 6) + "," +
               std::to_string(r.baselineSetAside) + "," + std::to_string(r.contenderSetAside) +
               "\n";
    }
    // The storage profiles' figures, a row each: their units are records, or windows.
    for (const StorageCompareRow& r : report.storageRows) {
        const Comparison& c = r.result;
        out += report::CsvField(r.contender) + ",storage," + ComparisonFields(c) + "," +
               std::to_string(c.baselineRecords) + "," + std::to_string(c.contenderRecords) + "," +
               report::CsvField(c.reason) + ",1," + StorageUnit(r) + "," +
               report::CsvNumber(c.baselineFigure, 9) + "," +
               report::CsvNumber(c.contenderFigure, 9) + "," +
               report::CsvField(Files(report.baseline.paths)) + "," +
               report::CsvField(ContenderFiles(report, r.contender)) + "," + r.units + "," +
               r.units + "," + report::CsvField(r.profile) + "," + r.direction + "," + r.figure +
               "," + report::CsvNumber(c.threshold, 6) + ",0,0\n";
    }
    return out;
}

} // namespace

namespace {

// A Markdown table cell of outside text: shown safely, its pipes escaped.
std::string Cell(const std::string& text) {
    return report::MarkdownCell(platform::Printable(text, true));
}

// A verdict as a summary shows it: faster and slower stand out.
std::string MarkdownVerdict(const std::string& words, Verdict v) {
    return v == Verdict::Faster || v == Verdict::Slower ? "**" + words + "**" : words;
}

// The verdicts at a glance, for a summary's first line: "**slower**: cpu; same: fpu, cache".
std::string Headline(const CompareReport& report) {
    std::map<std::string, std::vector<std::string>> by; // verdict: tests
    const auto add = [&by](Verdict v, const std::string& what) {
        const std::string name = v == Verdict::Faster || v == Verdict::Slower
                                     ? "**" + std::string(VerdictName(v)) + "**"
                                 : v == Verdict::Same ? "same"
                                                      : "undecided";
        auto& list = by[name];
        if (std::find(list.begin(), list.end(), what) == list.end())
            list.push_back(what);
    };
    for (const CompareRow& r : report.rows)
        add(r.result.verdict, RowTest(r));
    for (const StorageCompareRow& r : report.storageRows)
        add(r.result.verdict, "storage " + StorageName(r));
    std::string out;
    for (const char* name : {"**slower**", "**faster**", "undecided", "same"}) {
        const auto it = by.find(name);
        if (it == by.end())
            continue;
        out += (out.empty() ? "" : "; ") + std::string(name) + ": ";
        for (std::size_t i = 0; i < it->second.size(); ++i)
            out += (i ? ", " : "") + Cell(it->second[i]);
    }
    return out;
}

std::string CompareMarkdown(const CompareReport& report) {
    std::string out = "### Kinetra: against " + Cell(report.baseline.name) + "\n";
    if (const std::string headline = Headline(report); !headline.empty())
        out += "\n" + headline + "\n";
    std::string contender;
    for (const CompareRow& r : report.rows) {
        if (r.contender != contender) {
            contender = r.contender;
            out += "\n**" + Cell(contender) +
                   "** (ratio: contender / baseline; above 1 is faster)\n\n"
                   "| test | contender | baseline | ratio | 95% CI | p | band | verdict | reason "
                   "|\n|---|--:|--:|--:|---|--:|--:|---|---|\n";
        }
        const Comparison& c = r.result;
        std::string why = Reason(r);
        if (!r.setAside.empty())
            why += (why.empty() ? "" : "; ") + r.setAside;
        out += "| " + Cell(RowTest(r)) + " | " +
               (r.bothSides ? Figure(r, c.contenderFigure) : "-") + " | " +
               (r.bothSides ? Figure(r, c.baselineFigure) : "-") + " | " +
               (std::isnan(c.ratio) ? "-" : report::Number(c.ratio, 3)) + " | " + CiText(c) +
               " | " + PText(c.pValue) + " | " + BandText(c) + " | " +
               MarkdownVerdict(VerdictText(r), c.verdict) + " | " + Cell(why) + " |\n";
    }
    contender.clear();
    for (const StorageCompareRow& r : report.storageRows) {
        if (r.contender != contender) {
            contender = r.contender;
            out += "\n**" + Cell(contender) +
                   "**, storage (ratio: contender / baseline; for latencies below 1 is "
                   "faster)\n\n"
                   "| profile | figure | contender | baseline | ratio | 95% CI | band | verdict | "
                   "reason |\n|---|---|--:|--:|--:|---|--:|---|---|\n";
        }
        const Comparison& c = r.result;
        out += "| " + Cell(StorageName(r)) + " | " + r.figure + " | " +
               StorageFigure(r, c.contenderFigure) + " | " + StorageFigure(r, c.baselineFigure) +
               " | " + (std::isfinite(c.ratio) ? report::Number(c.ratio, 3) : "-") + " | " +
               CiText(c) + " | " + BandText(c) + " | " +
               MarkdownVerdict(VerdictName(c.verdict), c.verdict) + " | " + Cell(c.reason) + " |\n";
    }
    // The notes the table has, as a list.
    const std::vector<std::string> notes = NoteTexts(report);
    if (!notes.empty())
        out += "\n";
    for (const std::string& note : notes)
        out += "- " + Cell(note) + "\n";
    return out;
}

} // namespace

const Formats<CompareReport>& CompareFormats() {
    static const Formats<CompareReport> formats = {{"table", CompareTable},
                                                   {"json", CompareJson},
                                                   {"csv", CompareCsv},
                                                   {"markdown", CompareMarkdown}};
    return formats;
}

} // namespace kinetra
