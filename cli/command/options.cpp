/*
 * Reads the command line of a run into CliOptions and makes the usage text from the same option
 * table. ParseCliOptions takes off a leading run or list-drives by calling itself on the rest,
 * then lets getopt_long find the options and hands each, by its long name, to Apply, which checks
 * and stores the value. The first problem goes into CliOptions::error as text and ends the scan.
 * Checks that involve two options come after the scan, since they may be given in either order.
 * getopt's state is global, so calls must not overlap.
 */
#include "cli/model/run.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>
#include <vector>

namespace kinetra {

namespace {

// Apply finds an option by its long name, so a new one needs a row in the table and a branch
// there; without the branch it would be accepted and do nothing. Rows with no help are also left
// out of the suggestions for an unknown argument.
struct OptionDecl {
    const char* name;
    char shortName;    // 0: none
    const char* value; // what it takes, or nullptr
    const char* help;  // nullptr: not in the usage (the run's own processes use it)
};

// Every option, once: the parser and the usage text are both made from this table.
constexpr OptionDecl kOptions[] = {
    {"tests", 0, "LIST",
     "tests to run, of cpu,fpu,cache,disk,svga,memory (default:\n"
     "                            cpu,fpu,cache)"},
    {"runs", 0, "N", "exactly N runs a test, no warm-up (default: at least 5 and --min-time)"},
    {"min-time", 0, "SECONDS", "measured time a test runs at least (default: 0.5)"},
    {"processes", 0, "K",
     "run the tests in K fresh processes one after another (default: 8;\n"
     "                            1 with --runs)"},
    {"as-process", 0, "I/K", nullptr},
    {"threads", 0, "N|all",
     "also run cpu, fpu and cache on N threads at once, one a CPU (all:\n"
     "                            every CPU this process may use)"},
    {"drive", 0, "D:", "the drive letter the Disk test reads (default: C:)"},
    {"reference", 0, "FILE.KNR", "compare with the averages of a results file"},
    {"save", 0, "FILE.KNR", "write the averages as a results file"},
    {"record", 0, "FILE.json", "write a run record, what compare reads"},
    {"plot", 0, "FILE.svg", "draw the memory test's curve as an SVG picture"},
    {"format", 0, "FORMAT", "table, json, csv or openmetrics (default: table)"},
    {"output", 'o', "FILE", "write the report to FILE (replaced whole), not to stdout"},
    {"list-drives", 0, nullptr, "list the drive letters and what they read (as list-drives)"},
    {"help", 'h', nullptr, "show this help"},
    {"version", 0, nullptr, "show the version"},
};

// "0.5x" is refused, but 0.5 is in `out` by then, so a caller should not pass the setting itself:
// Apply reads into a local and copies it after the check.
bool ParseNumber(const std::string& text, double& out) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, out);
    return !text.empty() && error == std::errc{} && at == end;
}

// A whole number from 1 to `high`, written as one ("1e1" and "2.0" are not).
bool ParseCount(const std::string& text, int high, int& out) {
    // A local, so `out` keeps its value on failure. For an int from_chars stops at the point of
    // "2.0", which leaves `at` before `end`; a number too large for an int is an error and does
    // not wrap round.
    int n = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, n);
    if (text.empty() || error != std::errc{} || at != end || n < 1 || n > high)
        return false;
    out = n;
    return true;
}

// Stores one option's value, or a usage error in `o.error`. It is called in the order of the
// command line, so a value given again replaces the earlier one.
void Apply(CliOptions& o, const std::string& name, const std::string& v) {
    if (name == "help") {
        o.help = true;
    } else if (name == "list-drives") {
        o.listDrives = true;
    } else if (name == "version") {
        o.version = true;
    } else if (name == "tests") {
        // The list replaces the default set and does not add to it. "cpu,disk" sets bits 0 and 3,
        // so `tests` becomes 0b01001; naming a test twice changes nothing. memory gets no bit here
        // and is kept in a member of its own.
        o.tests = 0;
        o.memory = false;
        std::stringstream ss(v);
        // Two commas in a row give an empty key, so "cpu,,fpu" is refused as the unknown test ''.
        // A comma at the end is passed over, and an empty list gives no key and meets the check
        // after the loop.
        for (std::string key; std::getline(ss, key, ',');) {
            if (key == "memory") {
                o.memory = true;
                continue;
            }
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
        // memory alone is a valid choice and leaves `tests` at 0.
        if (o.tests == 0 && !o.memory)
            o.error = "--tests names no test";
    } else if (name == "runs" || name == "processes") {
        // Both members are 0 until given, which ProcessCount takes as not set; with 1 as the
        // lowest number accepted, a given value cannot be mistaken for the default.
        const int high = name == "runs" ? kMaxRuns : kMaxProcesses;
        if (!ParseCount(v, high, name == "runs" ? o.runs : o.processes))
            o.error = "--" + name + " wants a whole number from 1 to " + std::to_string(high);
    } else if (name == "threads") {
        // Set anew by each --threads, so a number given after "all" takes it back. With "all" the
        // number in `threads` is left as it was.
        o.allThreads = v == "all";
        if (!o.allThreads && !ParseCount(v, kMaxThreads, o.threads))
            o.error =
                "--threads wants all or a whole number from 1 to " + std::to_string(kMaxThreads);
    } else if (name == "as-process") {
        o.asProcess = v;
    } else if (name == "min-time") {
        double seconds = 0;
        // Written as a negated range so that "nan", which from_chars reads as a number, is
        // refused: it compares false with both limits. 0 is allowed.
        if (!ParseNumber(v, seconds) || !(seconds >= 0 && seconds <= 3600))
            o.error = "--min-time wants seconds from 0 to 3600";
        else
            o.minTime = seconds;
    } else if (name == "drive") {
        // "c", "C" and "c:" become 'C'; "C:/" has three characters and is refused. The cast is
        // needed because a plain char may be negative, and isalpha and toupper are undefined for
        // negative values other than EOF.
        const bool letter = !v.empty() && std::isalpha(static_cast<unsigned char>(v[0]));
        if (!letter || v.size() > 2 || (v.size() == 2 && v[1] != ':'))
            o.error = "--drive wants a letter such as C:";
        else
            o.drive = char(std::toupper(static_cast<unsigned char>(v[0])));
    } else if (name == "reference" || name == "save" || name == "record" || name == "output" ||
               name == "plot") {
        // The last arm of the chain below stands for reference, so a file option added to the
        // condition above needs an arm of its own, or its value would be stored as the reference.
        if (v.empty())
            o.error = "--" + name + " needs a file name";
        else
            (name == "save"     ? o.save
             : name == "record" ? o.record
             : name == "output" ? o.output
             : name == "plot"   ? o.plot
                                : o.reference) = v;
    } else if (name == "format") {
        // Checked against the run's formats even when drives are to be listed; ParseCliOptions
        // then checks the drive formats too, so a format for the drive list has to be in both.
        o.format = v;
        if (!FindFormat(RunFormats(), v))
            o.error = "--format is " + FormatNames(RunFormats());
    }
}

// `text` broken into lines of at most `width` columns at its blanks.
std::vector<std::string> Wrapped(const std::string& text, std::size_t width) {
    // One empty line to begin with, so back() is valid and an empty text still gives one line.
    std::vector<std::string> lines(1);
    // Reading word by word drops the line feeds and runs of blanks in the texts of kOptions, so
    // the breaks written there do not reach the usage text.
    std::stringstream words(text);
    for (std::string word; words >> word;) {
        // The 1 is the blank between the words. A word longer than `width` gets a line to itself
        // and is not split.
        if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width)
            lines.emplace_back();
        lines.back() += (lines.back().empty() ? "" : " ") + word;
    }
    return lines;
}

// The number of single-character edits that make `a` into `b`.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    // One row of the distance table is enough: before round i, row[j] is the distance from the
    // first i - 1 characters of `a` to the first j of `b`. Two neighbours swapped count as two
    // edits here, so "tset" is two from "test".
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the value up and to the left, which the write to row[j - 1] has already replaced.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

std::string Suggestion(const std::string& word, const std::vector<std::string>& known) {
    std::string best;
    std::size_t bestDistance = 3; // two edits at the most
    // Strictly less, so of names equally near the first in `known` is kept.
    for (const std::string& k : known)
        if (const std::size_t d = EditDistance(word, k); d < bestDistance)
            best = k, bestDistance = d;
    return best.empty() ? std::string() : "; did you mean '" + best + "'?";
}

std::string TestKeys(unsigned mask) {
    std::string keys;
    // Goes one step past the tests: bit kTestCount stands for memory. --tests does not set that
    // bit in `tests`, so a mask that is to name memory needs it added. 0b01001 gives "cpu,disk".
    for (int t = 0; t <= kTestCount; ++t)
        if (mask & (1u << t)) {
            if (!keys.empty())
                keys += ',';
            keys += t < kTestCount ? kTestInfo[t].key : "memory";
        }
    return keys;
}

std::string CliUsage() {
    std::string out =
        "Usage: kinetra-cli [run] [OPTION...]\n"
        "       kinetra-cli compare [OPTION...] BASELINE CONTENDER...\n"
        "       kinetra-cli list-drives [--format=table|json] [--output=FILE]\n"
        "Runs Kinetra's tests without the window and prints per test the average, as the\n"
        "window shows it, the median with its 95 % confidence interval, the spread of the\n"
        "single results and the score against the reference.\n"
        "\n"
        "Commands:\n"
        "  run          run the tests (the default)\n"
        "  compare      compare run records or results files (see compare --help)\n"
        "  list-drives  list the drive letters and what they read\n"
        "\n"
        "Options of run:\n";
    constexpr std::size_t kLeft = 28, kWidth = 80;
    for (const OptionDecl& decl : kOptions) {
        if (!decl.help)
            continue;
        std::string left =
            decl.shortName ? std::string("  -") + decl.shortName + ", --" : std::string("      --");
        left += decl.name;
        if (decl.value)
            left += std::string("=") + decl.value;
        // "--reference=FILE.KNR" with its indent takes 26 columns, and two blanks bring it to
        // exactly 28. The help is wrapped to 80 - 28 = 52 columns whatever the length of `left`,
        // so 26 is the most a row may take if its first line is to stay within 80.
        left.resize(std::max<std::size_t>(left.size() + 2, kLeft), ' ');
        for (const std::string& line : Wrapped(decl.help, kWidth - kLeft)) {
            out += left + line + "\n";
            left.assign(kLeft, ' ');
        }
    }
    out += "\n"
           "Exit status: 0 when every test asked for ran all its runs; 1 when one could not\n"
           "or stopped early, or a file could not be written; 2 for a usage error or an\n"
           "input that cannot be read; compare adds 3 (slower) and 4 (not decided).\n";
    return out;
}

CliOptions ParseCliOptions(int argc, char* const* argv) {
    CliOptions o;
    // The subcommand: `run` is the one meant when none is named; `list-drives` is run's
    // --list-drives. (compare has options of its own: main hands it its arguments.)
    if (argc > 1 && (std::string(argv[1]) == "run" || std::string(argv[1]) == "list-drives")) {
        // The subcommand is taken out and the program's name kept, since getopt starts at element
        // 1; the closing null keeps the form of a real argv. From prog, run, --runs=3 the inner
        // call gets prog, --runs=3 and an argc of 2.
        std::vector<char*> rest = {argv[0]};
        rest.insert(rest.end(), argv + 2, argv + argc);
        rest.push_back(nullptr);
        CliOptions sub = ParseCliOptions(argc - 1, rest.data());
        sub.listDrives = sub.listDrives || std::string(argv[1]) == "list-drives";
        // The inner call could not know that the subcommand asks for drives, so the format is
        // checked once listDrives is set. An error it found is kept.
        if (sub.listDrives && sub.error.empty() && !FindFormat(DriveFormats(), sub.format))
            sub.error = "the drive list is a " + FormatNames(DriveFormats());
        return sub;
    }
    std::vector<option> longOptions;
    std::string shortOptions = ":"; // report a missing value as ':'
    for (const OptionDecl& decl : kOptions) {
        // Options without a short name return 0 and are told apart by `index`, which follows the
        // order of kOptions.
        longOptions.push_back({decl.name, decl.value ? required_argument : no_argument, nullptr,
                               decl.shortName ? decl.shortName : 0});
        if (decl.shortName)
            shortOptions +=
                decl.value ? std::string{decl.shortName, ':'} : std::string{decl.shortName};
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
    optind = 0; // a fresh scan, also when called more than once
    opterr = 0;
    // `index` is written for long options alone, so it goes back to -1 each time; the lookup below
    // takes -1 to mean a short name.
    for (int index = -1; o.error.empty(); index = -1) {
        const int c = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), &index);
        if (c == -1)
            break;
        if (c == '?' || c == ':') {
            const std::string arg = optind > 0 && optind <= argc ? argv[optind - 1] : "";
            std::vector<std::string> names;
            for (const OptionDecl& d : kOptions)
                if (d.help)
                    names.push_back(std::string("--") + d.name);
            // The suggestion is sought for the part before '=', so "--formt=csv" is echoed whole
            // and "--format" offered, one edit away.
            o.error = c == ':' ? arg + " needs a value"
                               : "unknown argument '" + arg + "'" +
                                     Suggestion(arg.substr(0, arg.find('=')), names);
            break;
        }
        const OptionDecl* decl = nullptr;
        for (const OptionDecl& s : kOptions)
            if ((index >= 0 && &s == &kOptions[index]) || (index < 0 && s.shortName == c))
                decl = &s;
        if (decl)
            Apply(o, decl->name, optarg ? optarg : "");
    }
    // Waits for the end of the scan because --plot may stand before --tests.
    if (o.error.empty() && !o.plot.empty() && !o.memory)
        o.error = "--plot draws the memory test's curve: add memory to --tests";
    // By default getopt_long moves words that are not options to the end, so what is left from
    // optind on is stray, and the first of it is reported. "comapre" is two edits from "compare",
    // which is then suggested.
    if (o.error.empty() && optind < argc)
        o.error = std::string("unknown argument '") + argv[optind] + "'" +
                  Suggestion(argv[optind], {"run", "compare", "list-drives"});
    // For drives asked for with the option --list-drives; the subcommand has its check above.
    if (o.error.empty() && o.listDrives && !FindFormat(DriveFormats(), o.format))
        o.error = "the drive list is a " + FormatNames(DriveFormats());
    return o;
}

} // namespace kinetra
