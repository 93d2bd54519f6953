/*
 * Reads one baseline and one or more contenders, compares them test by test and writes the outcome
 * as a table, JSON or CSV. RunCompare drives it: options first, then ReadCompareInput per file,
 * CompareInputs to build the rows, and one formatter to turn them into a string for stdout. Run
 * records and results files end up in the same CompareInput, so later steps need not know which
 * kind was read. Its arrays have five entries and are walked up to kTestCount, which therefore
 * must not exceed five.
 */
#include "cli/compare_command.h"

#include "bench/test_info.h"
#include "cli/json_reader.h"
#include "cli/json_writer.h"
#include "cli/report_common.h"
#include "platform/cfile.h"
#include "platform/machine.h"
#include "results/results_file.h"

#include <getopt.h>

#include <cmath>
#include <cstdio>

namespace kinetra {

namespace {

// Returns the file's bytes unchanged. A failure has no return value of its own: it leaves as a
// CException, which ReadCompareInput catches.
std::string Contents(const std::string& path) {
    CFile file(path.c_str(), CFile::modeRead);
    std::string out;
    char buffer[65536];
    // A read of 0 bytes ends the loop. Appending by count keeps zero bytes in the data and leaves
    // out what an earlier, longer read left in the buffer.
    for (UINT n; (n = file.Read(buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    return out;
}

// Turns a record's test key into the index used for the CompareInput arrays; -1 means the key is
// not in kTestInfo and must be checked before indexing.
int IndexOf(const std::string& key) {
    for (int t = 0; t < kTestCount; ++t)
        if (key == kTestInfo[t].key)
            return t;
    return -1;
}

} // namespace

bool ReadCompareInput(const std::string& path, CompareInput& out, std::string& error) {
    // Clearing first matters because the steps below fill only the tests they find; a reused
    // object would otherwise keep results of an earlier file.
    out = {};
    out.name = path;
    std::string text;
    try {
        text = Contents(path);
    } catch (const CException& e) {
        e.GetErrorMessage(error);
        return false;
    }
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // The first character that is not blank picks the reader: '{' means a run record, and anything
    // else, an empty file included, is handed to ReadResultsFile, which gets the path rather than
    // the text read here.
    if (first != std::string::npos && text[first] == '{') {
        JsonValue doc;
        if (!ParseJson(text, doc, error)) {
            error = path + ": " + error;
            return false;
        }
        // Both lookups may fail without an error. The platform then stays empty, which switches
        // off the display check in CompareInputs.
        if (const JsonValue* machine = doc.Find("machine"))
            if (const JsonValue* platform = machine->Find("display_platform"))
                out.displayPlatform = platform->text;
        const JsonValue* tests = doc.Find("tests");
        if (!tests || tests->kind != JsonValue::Kind::Array) {
            error = path + ": no tests in it";
            return false;
        }
        for (const JsonValue& t : tests->items) {
            const JsonValue* key = t.Find("test");
            const JsonValue* ran = t.Find("ran");
            const int index = key ? IndexOf(key->text) : -1;
            // Entries with an unknown key, or without a true "ran", are passed over instead of
            // failing the file, so `present` stays false for them.
            if (index < 0 || !ran || !ran->truth)
                continue;
            out.present[index] = true;
            if (const JsonValue* average = t.Find("average"))
                out.averages[index] = average->number;
            // Items that are not numbers are left out, so the list can be shorter than the array
            // in the record: [12.5, null, 13] gives two results.
            if (const JsonValue* results = t.Find("results"))
                for (const JsonValue& r : results->items)
                    if (r.kind == JsonValue::Kind::Number)
                        out.results[index].push_back(r.number);
        }
        return true;
    }
    // A results file: its five averages, no single results.
    try {
        // A test that never ran is saved as 0: it is not in the file's comparison.
        ReadResultsFile(path.c_str(), [&](int index, double value) {
            out.present[index] = value != 0;
            out.averages[index] = value;
        });
    } catch (const CException& e) {
        e.GetErrorMessage(error);
        return false;
    }
    return true;
}

// Rows come out contender by contender and, within one, in test order. FormatCompareTable relies
// on this grouping for its headings. A test missing on both sides gets no row; one missing on a
// single side gets a row with an unknown verdict.
std::vector<CompareRow> CompareInputs(const CompareInput& baseline,
                                      const std::vector<CompareInput>& contenders,
                                      double threshold) {
    std::vector<CompareRow> rows;
    for (const CompareInput& c : contenders)
        for (int t = 0; t < kTestCount; ++t) {
            if (!baseline.present[t] && !c.present[t])
                continue;
            CompareRow row{c.name, t, baseline.present[t] && c.present[t], {}};
            if (row.bothSides) {
                row.result = Compare(baseline.results[t], c.results[t], baseline.averages[t],
                                     c.averages[t], threshold);
                // Only the verdict is overruled when the display platforms differ: ratio, interval
                // and p-value from Compare stay in the row and are still reported. Both platforms
                // must be known for this.
                if (kTestInfo[t].kind == TestKind::Svga && !baseline.displayPlatform.empty() &&
                    !c.displayPlatform.empty() && baseline.displayPlatform != c.displayPlatform) {
                    row.result.verdict = Verdict::Unknown;
                    row.caveat =
                        "display " + baseline.displayPlatform + " against " + c.displayPlatform;
                }
            } else
                row.result = {std::nan(""), std::nan(""), std::nan(""), std::nan(""),
                              Verdict::Unknown};
            rows.push_back(row);
        }
    return rows;
}

// Starts a new heading whenever the contender's name differs from the row before, so rows of one
// contender must be adjacent. Figures that are NaN appear as "-".
std::string FormatCompareTable(const std::string& baseline, const std::vector<CompareRow>& rows,
                               bool colour) {
    std::string out = "baseline: " + baseline + "\n";
    std::string contender;
    char line[256];
    for (const CompareRow& r : rows) {
        if (r.contender != contender) {
            contender = r.contender;
            out += "\ncontender: " + contender + "\n";
            std::snprintf(line, sizeof line, "%-6s %8s  %-17s %8s  %s\n", "test", "ratio", "95% CI",
                          "p", "verdict");
            out += line;
        }
        const Comparison& c = r.result;
        // One test on the lower bound decides for both, so the two bounds have to be NaN together,
        // as CompareInputs sets them for a test on one side only.
        const std::string ci = std::isnan(c.ciLow)
                                   ? std::string("-")
                                   : report::Number(c.ciLow, 3) + "-" + report::Number(c.ciHigh, 3);
        // The order counts: a missing side is named first, then a caveat, and only then the plain
        // verdict name.
        std::string verdict = !r.bothSides        ? std::string("unknown (on one side only)")
                              : !r.caveat.empty() ? "unknown (" + r.caveat + ")"
                                                  : VerdictName(c.verdict);
        // The escape codes go into the last column, which has no width. In a padded column printf
        // would count their bytes and shift what follows.
        if (colour && (c.verdict == Verdict::Faster || c.verdict == Verdict::Slower))
            verdict =
                (c.verdict == Verdict::Faster ? "\033[32m" : "\033[31m") + verdict + "\033[0m";
        std::snprintf(line, sizeof line, "%-6s %8s  %-17s %8s  %s\n", kTestInfo[r.test].key,
                      std::isnan(c.ratio) ? "-" : report::Number(c.ratio, 3).c_str(), ci.c_str(),
                      std::isnan(c.pValue) ? "-" : report::Number(c.pValue, 4).c_str(),
                      verdict.c_str());
        out += line;
    }
    return out;
}

// Carries neither the caveat nor `bothSides`: a test on one side only and a display mismatch both
// read as the unknown verdict, though the mismatch keeps its figures.
std::string FormatCompareJson(const std::string& baseline, const std::vector<CompareRow>& rows) {
    JsonWriter json;
    json.Object(true).Member("baseline", baseline).Key("comparisons").Array(true);
    for (const CompareRow& r : rows)
        json.Object()
            .Member("contender", r.contender)
            .Member("test", kTestInfo[r.test].key)
            .Member("ratio", r.result.ratio)
            .Member("ci_low", r.result.ciLow)
            .Member("ci_high", r.result.ciHigh)
            .Member("p_value", r.result.pValue)
            .Member("verdict", VerdictName(r.result.verdict))
            .End();
    // The first End closes the array, the second the outer object.
    return json.End().End().Text();
}

// Only the contender, a path given by the user, goes through CsvField. Test keys and verdict names
// are written as they are and so must hold no comma, quote or line break.
std::string FormatCompareCsv(const std::vector<CompareRow>& rows) {
    std::string out = "contender,test,ratio,ci_low,ci_high,p_value,verdict\n";
    for (const CompareRow& r : rows)
        out += report::CsvField(r.contender) + "," + kTestInfo[r.test].key + "," +
               report::Number(r.result.ratio, 6) + "," + report::Number(r.result.ciLow, 6) + "," +
               report::Number(r.result.ciHigh, 6) + "," + report::Number(r.result.pValue, 6) + "," +
               VerdictName(r.result.verdict) + "\n";
    return out;
}

// Expects argv[0] to be a name, not an argument, since option scanning starts at argv[1]. Nothing
// is written to stdout until every input has been read.
int RunCompare(int argc, char** argv) {
    static const option longOptions[] = {{"threshold", required_argument, nullptr, 't'},
                                         {"format", required_argument, nullptr, 'f'},
                                         {"fail-on-slower", no_argument, nullptr, 's'},
                                         {nullptr, 0, nullptr, 0}};
    const char* const usage =
        "Usage: kinetra-cli compare [--threshold=FRACTION] [--format=table|json|csv]\n"
        "                           [--fail-on-slower] BASELINE CONTENDER...\n"
        "Compares run records (--record) or results files per test: the ratio of medians,\n"
        "its 95 % interval, a rank test and a verdict. Exit status 0; 3 with\n"
        "--fail-on-slower when a test is slower; 1 when an input cannot be read; 2 for a\n"
        "usage error.\n";
    double threshold = 0.05;
    std::string format = "table";
    bool failOnSlower = false;
    // With glibc, 0 rather than 1 makes getopt_long start afresh, dropping state from any earlier
    // scan. Setting opterr to 0 silences its own messages, as the ones below take their place.
    optind = 0;
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, "", longOptions, nullptr)) != -1;) {
        if (c == 't') {
            char* end = nullptr;
            threshold = std::strtod(optarg, &end);
            // Text left after the number is refused, so "5%" fails at the '%'. The range is
            // written as a negated test so that NaN, for which every comparison is false, is
            // refused too; 0 is accepted and 1 is not.
            if (*end || !(threshold >= 0 && threshold < 1)) {
                std::fprintf(stderr, "kinetra-cli: --threshold wants a fraction from 0 to 1\n%s",
                             usage);
                return 2;
            }
        } else if (c == 'f') {
            format = optarg;
            if (format != "table" && format != "json" && format != "csv") {
                std::fprintf(stderr, "kinetra-cli: --format is table, json or csv\n%s", usage);
                return 2;
            }
        } else if (c == 's') {
            failOnSlower = true;
        } else {
            // For a long option, getopt_long has already moved optind past the argument it
            // rejects, hence the step back.
            std::fprintf(stderr, "kinetra-cli: unknown argument '%s'\n%s", argv[optind - 1], usage);
            return 2;
        }
    }
    // From optind on only file names remain: with argc 5 and optind 3 there are two, the least
    // that can be compared.
    if (argc - optind < 2) {
        std::fprintf(stderr, "kinetra-cli: compare needs a baseline and a contender\n%s", usage);
        return 2;
    }
    CompareInput baseline;
    std::vector<CompareInput> contenders;
    std::string error;
    // The first file becomes the baseline and the others contenders in the order given. One
    // unreadable file ends the command with status 1, without a partial comparison.
    for (int i = optind; i < argc; ++i) {
        CompareInput input;
        if (!ReadCompareInput(argv[i], input, error)) {
            std::fprintf(stderr, "kinetra-cli: %s\n", error.c_str());
            return 1;
        }
        (i == optind ? baseline : contenders.emplace_back()) = std::move(input);
    }
    const std::vector<CompareRow> rows = CompareInputs(baseline, contenders, threshold);
    const std::string out =
        format == "json" ? FormatCompareJson(baseline.name, rows)
        : format == "csv"
            ? FormatCompareCsv(rows)
            : FormatCompareTable(baseline.name, rows, platform::StandardOutputIsTerminal());
    std::fputs(out.c_str(), stdout);
    // Checked after the report is written, so status 3 still comes with the full output. Unknown
    // verdicts do not trigger it.
    if (failOnSlower)
        for (const CompareRow& r : rows)
            if (r.result.verdict == Verdict::Slower)
                return 3;
    return 0;
}

} // namespace kinetra
