/*
 * Turns command-line arguments into a CliOptions and finished test reports into text.
 * ParseCliOptions reports trouble through the error member of its result and prints nothing
 * itself. The three formatters take the same reports and machine details and return a complete
 * string: an aligned table for reading, or JSON and CSV for programs. They work out the spread
 * with StatsOf from the single results, while average, score and reference are taken from the
 * report as given. The small helpers hold the quoting and number rules that keep the output
 * parseable.
 */
#include "app/cli_report.h"

#include "platform/cstring.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

// The defaults and exit statuses are stated here as plain text, so this must be edited along with
// any change to them.
const char* const kCliUsage =
    "Usage: kinetra-cli [--tests cpu,fpu,cache,disk,svga] [--runs N] [--drive D:]\n"
    "                   [--reference FILE.KNR] [--save FILE.KNR] [--format table|json|csv]\n"
    "Runs Kinetra's tests without the window (default: cpu,fpu,cache, 5 runs, drive C:)\n"
    "and prints per test the average, as the window shows it, with the median, minimum,\n"
    "maximum and spread of the single results and the score against the reference.\n"
    "Exit status: 0 when every test asked for ran, 1 when one could not, 2 for a usage error.\n";

// Uses the same format string as the chart, so a value reads the same here as in the window.
std::string ShownValue(const TestInfo& info, double value) {
    CString s;
    s.Format(info.format, value);
    return s.str();
}

namespace {

std::string Number(double v, int decimals = 3) {
    return platform::FormatFixed(v, decimals);
}

// JSON has no notation for infinity or NaN, so such a value becomes null and the document still
// parses.
std::string JsonNumber(double v) {
    return std::isfinite(v) ? platform::FormatShortest(v) : "null";
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and
    // would be escaped as control characters.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Quotes a field only when it holds a comma, a quote or a newline, and doubles the quotes inside:
// a"b,c becomes "a""b,c".
std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string Name(const TestReport& t) {
    std::string label = t.info->label;
    return label.substr(0, label.size() - 1); // without the colon
}

} // namespace

std::string FormatTable(const std::vector<TestReport>& tests, const MachineInfo& m) {
    std::ostringstream out;
    out << "Kinetra " << m.version << " on " << (m.cpuModel.empty() ? "unknown CPU" : m.cpuModel)
        << ", Linux " << m.kernel << ", display " << m.platform << "\n\n";
    char line[512];
    std::snprintf(line, sizeof line, "%-6s %4s  %-14s %12s %12s %12s %7s %5s  %s\n", "test", "runs",
                  "average", "median", "min", "max", "CV", "score", "reference");
    out << line;
    for (const TestReport& t : tests) {
        // A test that did not run has no figures to show, so its row carries the message in their
        // place.
        if (!t.ran) {
            std::snprintf(line, sizeof line, "%-6s %4d  not run: %s\n", Name(t).c_str(), t.runs,
                          t.message.c_str());
            out << line;
            continue;
        }
        const ResultStats s = StatsOf(t.results);
        // The widths repeat those of the heading row, so change both together. The CV is a
        // fraction, shown as a percentage: 0.0123 prints as 1.23%.
        std::snprintf(line, sizeof line, "%-6s %4d  %-14s %12s %12s %12s %6s%% %5d  %s\n",
                      Name(t).c_str(), t.runs, ShownValue(*t.info, t.average).c_str(),
                      Number(s.median).c_str(), Number(s.min).c_str(), Number(s.max).c_str(),
                      Number(s.cv * 100, 2).c_str(), t.score,
                      ShownValue(*t.info, t.reference).c_str());
        out << line;
        if (!t.reads.empty()) {
            out << "       reads reached:";
            for (const std::string& r : t.reads)
                out << ' ' << r;
            out << '\n';
        }
        if (!t.note.empty())
            out << "       note: " << t.note << '\n';
    }
    // An empty governor adds no note, and neither does "performance"; any other value warns that
    // figures may vary.
    if (!m.governor.empty() && m.governor != "performance")
        out << "\nnote: CPU frequency scaling is on (governor " << m.governor
            << "): figures may vary from run to run.\n";
    return out.str();
}

// Gives each test the same set of fields, run or not, so a reader checks "ran" rather than whether
// a field is present.
std::string FormatJson(const std::vector<TestReport>& tests, const MachineInfo& m) {
    std::ostringstream out;
    out << "{\n  \"version\": " << JsonString(m.version)
        << ",\n  \"machine\": {\"cpu_model\": " << JsonString(m.cpuModel)
        << ", \"kernel\": " << JsonString(m.kernel)
        << ", \"display_platform\": " << JsonString(m.platform)
        << ", \"refresh_hz\": " << JsonNumber(m.refreshHz)
        << ", \"cpu_governor\": " << JsonString(m.governor) << "},\n  \"tests\": [";
    // The separator goes before each entry except the first, because JSON allows no trailing
    // comma.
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
            << ", \"score\": " << t.score << ", \"reference\": " << JsonNumber(t.reference)
            << ", \"results\": [";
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

// Writes one line per test, with the machine's details repeated on each, so that a line still
// makes sense when files are merged. The values must stay in the order of the header.
std::string FormatCsv(const std::vector<TestReport>& tests, const MachineInfo& m) {
    std::ostringstream out;
    out << "test,unit,ran,runs,average,shown,median,min,max,cv,score,reference,reads,note,message,"
           "version,cpu_model,kernel,display_platform,refresh_hz,cpu_governor\n";
    for (const TestReport& t : tests) {
        const ResultStats s = StatsOf(t.results);
        // Reads share one column, joined by spaces, so the number of columns stays fixed.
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
            << CsvField(m.governor) << '\n';
    }
    return out.str();
}

// Reads the arguments from index 1 and stops at the first error, leaving the options parsed before
// it in place. --help does not end parsing, so help and error can both be set.
CliOptions ParseCliOptions(int argc, const char* const* argv) {
    CliOptions o;
    // Takes the argument after the option and moves the caller's i onto it, so the loop does not
    // read it again as an option. When none is left, it sets the error and returns an empty
    // string.
    auto value = [&](int& i, const std::string& name) -> std::string {
        if (i + 1 >= argc) {
            o.error = name + " needs a value";
            return {};
        }
        return argv[++i];
    };
    for (int i = 1; i < argc && o.error.empty(); ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--tests") {
            const std::string list = value(i, a);
            // Clears the default selection, so --tests replaces it rather than adding to it.
            o.tests = 0;
            std::stringstream ss(list);
            for (std::string key; std::getline(ss, key, ',');) {
                int found = -1;
                for (int t = 0; t < 5; ++t)
                    if (key == kTestInfo[t].key)
                        found = t;
                if (found < 0) {
                    o.error = "unknown test '" + key + "'";
                    break;
                }
                // Each test's bit is its catalogue index: "cpu,cache" sets bits 0 and 2, giving 5.
                // Naming a test twice changes nothing.
                o.tests |= 1u << found;
            }
            // An empty list yields no keys, so the loop above reports nothing and this check
            // catches it.
            if (o.error.empty() && o.tests == 0)
                o.error = "--tests names no test";
        } else if (a == "--runs") {
            const std::string n = value(i, a);
            char* end = nullptr;
            const long runs = std::strtol(n.c_str(), &end, 10);
            // *end rejects trailing text such as "5x". A number too large for long is clamped by
            // strtol to the type's limit, so the range check rejects it too.
            if (n.empty() || *end || runs < 1 || runs > 10000)
                o.error = o.error.empty() ? "--runs wants a number from 1 to 10000" : o.error;
            else
                o.runs = int(runs);
        } else if (a == "--drive") {
            const std::string d = value(i, a);
            // isalpha is undefined for negative values other than EOF, hence the cast.
            const bool letter = !d.empty() && std::isalpha(static_cast<unsigned char>(d[0]));
            if (!letter || d.size() > 2 || (d.size() == 2 && d[1] != ':'))
                o.error = o.error.empty() ? "--drive wants a letter such as C:" : o.error;
            else
                o.drive = char(std::toupper(static_cast<unsigned char>(d[0])));
        } else if (a == "--reference") {
            o.reference = value(i, a);
        } else if (a == "--save") {
            o.save = value(i, a);
        } else if (a == "--format") {
            o.format = value(i, a);
            if (o.error.empty() && o.format != "table" && o.format != "json" && o.format != "csv")
                o.error = "--format is table, json or csv";
        } else {
            o.error = "unknown argument '" + a + "'";
        }
    }
    return o;
}
