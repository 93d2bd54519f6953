/*
 * Turns the command line into CliOptions, and finished test reports into a table, JSON or CSV.
 * ParseCliOptions walks the arguments with getopt_long and passes each option it recognises to
 * Apply, which checks the value and either stores it or sets the error that ends the scan. The
 * three formatters take the same reports and machine facts, work out the statistics from the
 * single results through StatsOf, and return one string without printing it. The only state that
 * outlives a call is getopt's own, which the parser resets at its start.
 */
#include "cli/cli_report.h"

#include "platform/cstring.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

// The format comes from the test's catalogue entry and must take exactly one double. All three
// reports use this, so they show the same text for an average.
std::string ShownValue(const TestInfo& info, double value) {
    CString s;
    s.Format(info.format, value);
    return s.str();
}

namespace {

std::string Number(double v, int decimals = 3) {
    return platform::FormatFixed(v, decimals);
}

// JSON has no NaN or infinity; a figure that could not be worked out, such as an interval bound,
// becomes null.
std::string JsonNumber(double v) {
    return std::isfinite(v) ? platform::FormatShortest(v) : "null";
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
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

// Quotes a field only if it holds a comma, a quote or a newline, and doubles the quotes inside:
// say "hi" becomes "say ""hi""".
std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Drops the last character without looking at it, so every label in the catalogue has to end in
// its colon.
std::string Name(const TestReport& t) {
    std::string label = t.info->label;
    return label.substr(0, label.size() - 1); // without the colon
}

} // namespace

namespace {

// A figure to about five significant digits, for the table: 25316, 3132.2, 140.25.
std::string Short(double v) {
    const double a = std::fabs(v);
    return Number(v, a >= 10000 ? 0 : a >= 1000 ? 1 : 2);
}

// "12 device, 3 page cache": how many runs' reads came from where, in order of first seen.
std::string ReadsSummary(const std::vector<std::string>& reads) {
    // A vector and not a map, to keep the order of first appearance; there are few different keys,
    // so the linear search costs little.
    std::vector<std::pair<std::string, int>> counts;
    for (const std::string& r : reads) {
        auto it = std::find_if(counts.begin(), counts.end(), [&](auto& c) { return c.first == r; });
        if (it == counts.end())
            counts.push_back({r, 1});
        else
            ++it->second;
    }
    std::string out;
    for (const auto& [key, n] : counts)
        out += (out.empty() ? "" : ", ") + std::to_string(n) + " " + key;
    return out;
}

} // namespace

std::string FormatTable(const std::vector<TestReport>& tests, const MachineInfo& m) {
    std::ostringstream out;
    out << "Kinetra " << m.version << " on " << (m.cpuModel.empty() ? "unknown CPU" : m.cpuModel)
        << ", Linux " << m.kernel << ", display " << m.platform << "\n\n";
    char line[512];
    // Heading and rows share this format so that the columns line up. Every column is a string,
    // which lets a cell hold "-" or a percent sign.
    const char* const row = "%-5s %5s  %-13s %8s  %-13s %7s %5s  %s\n";
    std::snprintf(line, sizeof line, row, "test", "runs", "average", "median", "95% CI", "CV",
                  "score", "reference");
    out << line;
    for (const TestReport& t : tests) {
        // A test that did not run has no figures to show, so its line gives the reason instead.
        if (!t.ran) {
            std::snprintf(line, sizeof line, "%-5s %5d  not run: %s\n", Name(t).c_str(), t.runs,
                          t.message.c_str());
            out << line;
            continue;
        }
        const ResultStats s = StatsOf(t.results);
        // A NaN lower bound means there is no interval to show.
        const std::string ci =
            std::isnan(s.ciLow) ? std::string("-") : Short(s.ciLow) + "-" + Short(s.ciHigh);
        // cv is a fraction: 0.0123 is shown as "1.23%". The temporary strings behind the c_str()
        // calls live until the call ends.
        std::snprintf(line, sizeof line, row, Name(t).c_str(), std::to_string(t.runs).c_str(),
                      ShownValue(*t.info, t.average).c_str(), Short(s.median).c_str(), ci.c_str(),
                      (Number(s.cv * 100, 2) + "%").c_str(), std::to_string(t.score).c_str(),
                      ShownValue(*t.info, t.reference).c_str());
        out << line;
        if (!t.reads.empty())
            out << "      reads: " << ReadsSummary(t.reads) << '\n';
        if (t.stopped)
            out << "      stopped early: " << t.message << '\n';
        if (!t.note.empty())
            out << "      note: " << t.note << '\n';
    }
    // An unknown governor gives no note. A mix of governors does, since the joined names differ
    // from plain "performance".
    if (!m.governor.empty() && m.governor != "performance")
        out << "\nnote: CPU frequency scaling is on (governor " << m.governor
            << "): figures may vary from run to run.\n";
    return out.str();
}

// Tests that did not run are listed too, with "ran" false and the reason in "message". "average"
// is the number itself, "shown" the text made from it.
std::string FormatJson(const std::vector<TestReport>& tests, const MachineInfo& m) {
    std::ostringstream out;
    out << "{\n  \"version\": " << JsonString(m.version)
        << ",\n  \"machine\": {\"cpu_model\": " << JsonString(m.cpuModel)
        << ", \"kernel\": " << JsonString(m.kernel)
        << ", \"display_platform\": " << JsonString(m.platform)
        << ", \"refresh_hz\": " << JsonNumber(m.refreshHz)
        << ", \"cpu_governor\": " << JsonString(m.governor) << "},\n  \"tests\": [";
    // Puts the comma before every test but the first, as JSON allows none after the last.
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

std::string FormatCsv(const std::vector<TestReport>& tests, const MachineInfo& m) {
    std::ostringstream out;
    // The names must stay in the order in which the row below writes its values; a new column has
    // to go to the same place in both.
    out << "test,unit,ran,runs,average,shown,median,min,max,cv,score,reference,reads,note,message,"
           "version,cpu_model,kernel,display_platform,refresh_hz,cpu_governor,ci_low,ci_high,"
           "stopped\n";
    for (const TestReport& t : tests) {
        const ResultStats s = StatsOf(t.results);
        // Joined by spaces, so the list itself brings no comma into the field.
        std::string reads;
        for (const std::string& r : t.reads)
            reads += (reads.empty() ? "" : " ") + r;
        // Key and unit are written unquoted and so must hold no comma or quote. The machine's
        // facts are repeated on each row, so a row can be read on its own.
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

namespace {

// value does two jobs: it makes the parser demand an argument, and it is the word after "=" in the
// usage text.
struct OptionDecl {
    const char* name;
    char shortName;    // 0: none
    const char* value; // what it takes, or nullptr
    const char* help;
};

// Every option, once: the parser and the usage text are both made from this table.
constexpr OptionDecl kOptions[] = {
    {"tests", 0, "LIST", "tests to run, of cpu,fpu,cache,disk,svga (default: cpu,fpu,cache)"},
    {"runs", 0, "N", "exactly N runs a test, no warm-up (default: at least 5 and --min-time)"},
    {"min-time", 0, "SECONDS", "measured time a test runs at least (default: 1)"},
    {"drive", 0, "D:", "the drive letter the Disk test reads (default: C:)"},
    {"reference", 0, "FILE.KNR", "compare with the averages of a results file"},
    {"save", 0, "FILE.KNR", "write the averages as a results file"},
    {"format", 0, "FORMAT", "table, json or csv (default: table)"},
    {"help", 'h', nullptr, "show this help"},
    {"version", 0, nullptr, "show the version"},
};

// The whole text must be a number: "" and "5x" fail, and so does "+5", as from_chars takes no plus
// sign. out may be changed even on failure ("5x" stores 5), so callers parse into a local first.
bool ParseNumber(const std::string& text, double& out) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, out);
    return !text.empty() && error == std::errc{} && at == end;
}

// An option given twice takes its last value. A bad value sets o.error, which stops the scan and
// makes main exit before it uses any option.
void Apply(CliOptions& o, const std::string& name, const std::string& v) {
    if (name == "help") {
        o.help = true;
    } else if (name == "version") {
        o.version = true;
    } else if (name == "tests") {
        // The list replaces the default and does not add to it. "cpu,disk" sets bits 0 and 3,
        // giving 9; naming a test twice changes nothing.
        o.tests = 0;
        std::stringstream ss(v);
        // "cpu,,fpu" yields an empty key, which is reported as unknown. An empty list yields no
        // key at all and is caught after the loop.
        for (std::string key; std::getline(ss, key, ',');) {
            int found = -1;
            for (int t = 0; t < kTestCount; ++t)
                if (key == kTestInfo[t].key)
                    found = t;
            if (found < 0) {
                o.error = "unknown test '" + key + "'";
                return;
            }
            o.tests |= 1u << found;
        }
        if (o.tests == 0)
            o.error = "--tests names no test";
    } else if (name == "runs") {
        double runs = 0;
        if (!ParseNumber(v, runs) || runs < 1 || runs > kMaxRuns || runs != double(int(runs)))
            o.error = "--runs wants a number from 1 to " + std::to_string(kMaxRuns);
        else
            o.runs = int(runs);
    } else if (name == "min-time") {
        double seconds = 0;
        // Written as a negated range so that NaN, which from_chars accepts, is refused as well.
        // With 0 the minimum number of runs alone decides.
        if (!ParseNumber(v, seconds) || !(seconds >= 0 && seconds <= 3600))
            o.error = "--min-time wants seconds from 0 to 3600";
        else
            o.minTime = seconds;
    } else if (name == "drive") {
        // Takes "c" or "C:" and stores 'C'; "CD" is refused. The casts are needed because isalpha
        // and toupper are undefined for negative chars.
        const bool letter = !v.empty() && std::isalpha(static_cast<unsigned char>(v[0]));
        if (!letter || v.size() > 2 || (v.size() == 2 && v[1] != ':'))
            o.error = "--drive wants a letter such as C:";
        else
            o.drive = char(std::toupper(static_cast<unsigned char>(v[0])));
    } else if (name == "reference" || name == "save") {
        // An empty name, as from "--save=", has to be refused here: main takes an empty string to
        // mean that the option was not given.
        if (v.empty())
            o.error = "--" + name + " needs a file name";
        else
            (name == "save" ? o.save : o.reference) = v;
    } else if (name == "format") {
        o.format = v;
        if (v != "table" && v != "json" && v != "csv")
            o.error = "--format is table, json or csv";
    }
}

} // namespace

std::string CliUsage() {
    std::string out = "Usage: kinetra-cli [OPTION...]\n"
                      "Runs Kinetra's tests without the window and prints per test the average, "
                      "as the\nwindow shows it, the median with its 95 % confidence interval, "
                      "the spread of the\nsingle results and the score against the "
                      "reference.\n\n";
    for (const OptionDecl& decl : kOptions) {
        // Both beginnings are eight characters wide, so the long names line up with or without a
        // short one.
        std::string left =
            decl.shortName ? std::string("  -") + decl.shortName + ", --" : std::string("      --");
        left += decl.name;
        if (decl.value)
            left += std::string("=") + decl.value;
        // Pads to column 28 but leaves at least two spaces: "--reference=FILE.KNR" with its indent
        // is 26 characters and just fits, and a longer option would push its help to the right.
        left.resize(std::max<std::size_t>(left.size() + 2, 28), ' ');
        out += left + decl.help + "\n";
    }
    out += "\nExit status: 0 when every test asked for ran all its runs, 1 when one could not,\n"
           "2 for a usage error.\n";
    return out;
}

CliOptions ParseCliOptions(int argc, char* const* argv) {
    CliOptions o;
    std::vector<option> longOptions;
    std::string shortOptions = ":"; // report a missing value as ':'
    for (const OptionDecl& decl : kOptions) {
        // An option without a short name returns 0 from getopt_long and is told apart by index
        // alone, so this list must keep the order of kOptions.
        longOptions.push_back({decl.name, decl.value ? required_argument : no_argument, nullptr,
                               decl.shortName ? decl.shortName : 0});
        if (decl.shortName)
            shortOptions += decl.shortName;
    }
    // getopt_long finds the end of the list by this zeroed entry.
    longOptions.push_back({nullptr, 0, nullptr, 0});
    optind = 0; // a fresh scan, also when called more than once
    // Keeps getopt from printing; the caller gets the error in the options and prints it with the
    // usage text.
    opterr = 0;
    // getopt_long sets index only for long options. Without the reset, a "-h" after a long option
    // would be taken for that option again.
    for (int index = -1; o.error.empty(); index = -1) {
        const int c = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), &index);
        if (c == -1)
            break;
        if (c == '?' || c == ':') {
            // The scan has already stepped past the long option at fault: with "--runs" as the
            // last argument, optind is argc and the message is "--runs needs a value".
            const std::string arg = optind > 0 && optind <= argc ? argv[optind - 1] : "";
            o.error = c == ':' ? arg + " needs a value" : "unknown argument '" + arg + "'";
            break;
        }
        const OptionDecl* decl = nullptr;
        for (const OptionDecl& s : kOptions)
            if ((index >= 0 && &s == &kOptions[index]) || (index < 0 && s.shortName == c))
                decl = &s;
        // optarg is null for an option that takes no value, and a std::string must not be made
        // from null.
        if (decl)
            Apply(o, decl->name, optarg ? optarg : "");
    }
    // What is left after the scan is no option, and the program takes no plain arguments.
    if (o.error.empty() && optind < argc)
        o.error = std::string("unknown argument '") + argv[optind] + "'";
    return o;
}
