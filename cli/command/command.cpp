/*
 * Parses a command's arguments against its option declarations, and makes the help and the
 * completion words from the same declarations, so a shown row added to a table reaches all three.
 * ParseArguments lets getopt_long read up to the first operand, calls itself on what follows and
 * joins the results in order. It returns a usage error as text and prints nothing; Quoted and
 * Suggestion build parts of those texts, and Complain is what writes to standard error.
 * getopt_long keeps its position in globals, so two scans must not overlap.
 */
#include "cli/command/command.h"

#include "platform/core/text.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <sstream>

namespace kinetra {

namespace {

// The number of single-character edits that make `a` into `b`, two neighbours swapped being one
// ("tset" is one from "test"): the optimal string alignment distance.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i characters of `a` and the first j of `b`. The
    // whole table is kept, not one row, because the swap below looks two rows back.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The cheapest of removing a character, inserting one and replacing one; replacing
            // costs nothing where the two characters are equal, as the comparison counts as 0 or
            // 1.
            d[i][j] = std::min(
                {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // For "tset" and "test" at i = 3, j = 3 the pairs "se" and "es" mirror each other, so
            // the cost is d[1][1] + 1 = 1, where replacing both would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

constexpr std::size_t kWidth = 80, kLeft = 28; // the help's columns, and where option texts go

} // namespace

void Complain(const std::string& text) {
    std::fputs(("kinetra-cli: " + platform::Printable(text, true) + "\n").c_str(), stderr);
}

std::string Suggestion(const std::string& word, const std::vector<std::string>& known) {
    std::string best;
    std::size_t bestDistance = 3; // two edits at the most
    // The comparison is strict, so of several names equally near the first in `known` wins.
    for (const std::string& k : known)
        if (const std::size_t d = EditDistance(word, k); d < bestDistance)
            best = k, bestDistance = d;
    return best.empty() ? std::string() : "; did you mean '" + best + "'?";
}

// The declarations go to getopt_long in their own order, so the index it reports for a long option
// is also the index into `options`. The result points into `options`, which must outlive it. What
// was read before an error stays in the result, so a caller has to look at `error` first.
ParsedArguments ParseArguments(std::span<const OptionDecl> options, int argc, char* const* argv) {
    ParsedArguments parsed;
    std::vector<option> longOptions;
    std::string shortOptions = "+:"; // operands end the options; a missing value is ':'
    for (const OptionDecl& decl : options) {
        // Each its own value: a prefix of two options is then ambiguous, not the first's.
        longOptions.push_back({decl.name, decl.value ? required_argument : no_argument, nullptr,
                               decl.shortName ? decl.shortName : 256 + int(longOptions.size())});
        if (decl.shortName)
            shortOptions +=
                decl.value ? std::string{decl.shortName, ':'} : std::string{decl.shortName};
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
    optind = 0; // a fresh scan, also when called more than once
    opterr = 0;
    // getopt_long writes `index` for a long option alone, so it goes back to -1 before each call:
    // 0 or more then means a long name, -1 a short one. A value left from the call before would
    // make "-o" look like that long option.
    for (int index = -1;; index = -1) {
        const int c = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), &index);
        if (c == -1) {
            // Operands, and options after them as a user may put them ("a.json --format=csv").
            if (optind >= argc)
                break;
            const std::string word = argv[optind];
            if (word == "--") {
                for (int i = optind + 1; i < argc; ++i)
                    parsed.operands.emplace_back(argv[i]);
                break;
            }
            parsed.operands.push_back(word);
            // The scan goes on after the operand, as from its start.
            std::vector<char*> rest = {argv[0]};
            // argv[0] stays in front because getopt starts at element 1. From prog, a.json,
            // --format=csv, b.json this scan takes a.json, and the next one sees prog,
            // --format=csv, b.json.
            rest.insert(rest.end(), argv + optind + 1, argv + argc);
            ParsedArguments after = ParseArguments(options, int(rest.size()), rest.data());
            // The nested results go behind what this scan found, which keeps the order of the
            // command line; with SetFile the last of two values given therefore stands.
            parsed.options.insert(parsed.options.end(), after.options.begin(), after.options.end());
            parsed.operands.insert(parsed.operands.end(), after.operands.begin(),
                                   after.operands.end());
            parsed.error = after.error;
            break;
        }
        if (c == '?' || c == ':') {
            // For a long option getopt has already moved past the argument it refuses, so the text
            // to echo is the one before optind.
            const std::string arg = optind > 0 && optind <= argc ? argv[optind - 1] : "";
            std::vector<std::string> names, starting;
            // The name without its value: "--formt=csv" as a whole is five edits from "--format",
            // "--formt" is one.
            const std::string word = arg.substr(0, arg.find('='));
            for (const OptionDecl& decl : options)
                if (decl.help) {
                    // Hidden options are accepted when given, but not offered in an error.
                    names.push_back(std::string("--") + decl.name);
                    // A bare "--" would match each name, so more than two characters are asked
                    // for. With options reference and record, "--re=x" gets "'--re' is ambiguous:
                    // --reference --record".
                    if (word.size() > 2 && names.back().starts_with(word))
                        starting.push_back(names.back());
                }
            if (c == ':') {
                parsed.error = arg + " needs a value";
            } else if (starting.size() > 1) {
                parsed.error = Quoted(word) + " is ambiguous:";
                for (const std::string& name : starting)
                    parsed.error += " " + name;
            } else {
                parsed.error = "unknown argument " + Quoted(arg) + Suggestion(word, names);
            }
            break;
        }
        const OptionDecl* decl = nullptr;
        for (const OptionDecl& s : options)
            if ((index >= 0 && &s == &options[std::size_t(index)]) ||
                (index < 0 && s.shortName == c))
                decl = &s;
        if (!decl)
            continue;
        // A flag leaves optarg null, so its value is the empty string, the same as for a value
        // given empty ("--output=").
        const std::string value = optarg ? optarg : "";
        // "-o=x" names no file "=x"; "-o --runs=1" and "--output --runs=1" lost the value
        // to an option: a file of such a name is written ./--runs=1.
        const std::string given =
            index < 0 ? std::string("-") + decl->shortName : std::string("--") + decl->name;
        // For a short option the '=' is still part of the value; for a long one getopt_long has
        // taken the first '=' off, so "--output==x" passes with the value "=x".
        if (index < 0 && value.starts_with('=')) {
            parsed.error = given + " takes its value after a blank (" + given + " " +
                           (decl->value ? decl->value : "VALUE") + "), not after '='";
            break;
        }
        // The kind is told by how the declared value begins, so FILE.json counts as a file name,
        // while "-1" for an N goes on to its setter. A lone "-" is refused too.
        if (decl->value &&
            (std::string(decl->value).starts_with("FILE") ||
             std::string(decl->value).starts_with("DIR")) &&
            value.starts_with('-')) {
            parsed.error = given + " needs a file name, not " + Quoted(value) +
                           ", which looks like an option; for a file of that name write ./" +
                           platform::Printable(value);
            break;
        }
        // The pointer is to the caller's own element, also from nested scans, which get the same
        // span: OptionTable::Apply subtracts the start of its declarations from it to find the
        // setter's row.
        parsed.options.emplace_back(decl, value);
    }
    return parsed;
}

std::vector<std::string> CommandNames(std::span<const Command> all) {
    std::vector<std::string> names;
    for (const Command& c : all)
        names.emplace_back(c.name);
    return names;
}

// A flag gives a line such as "run --help". An option with a value gives "run --format=FORMAT
// table json" when `values` returns those two words. A short name gets a line of its own where it
// takes a value.
std::string CompletionWords(std::span<const Command> all) {
    std::string out = "commands";
    for (const Command& c : all)
        out += std::string(" ") + c.name;
    out += "\n";
    for (const Command& c : all)
        for (const OptionDecl& decl : c.options) {
            if (!decl.help)
                continue;
            out += std::string(c.name) + " --" + decl.name;
            if (decl.value) {
                out += std::string("=") + decl.value;
                if (c.values)
                    for (const std::string& word : c.values(decl))
                        out += " " + word;
            }
            out += "\n";
            // The short name, for "-o FILE".
            if (decl.shortName && decl.value)
                out += std::string(c.name) + " -" + decl.shortName + "=" + decl.value + "\n";
        }
    return out;
}

// The default is the first command of the table and is known by its address, so `command` must be
// an element of `commands`: a copy of the first one would get the help without the command list.
std::string CommandHelp(const Command& command, std::span<const Command> commands) {
    const bool isDefault = !commands.empty() && &command == &commands.front();
    std::string out;
    // The usage lines: of every command from the default's help, the default's name optional.
    std::string lead = "Usage: ";
    for (const Command& c : commands) {
        if (!isDefault && &c != &command)
            continue;
        const std::string name =
            &c == &commands.front() ? "[" + std::string(c.name) + "]" : std::string(c.name);
        // An empty usage still makes a line, with no blank after the name. After the first line
        // the lead is seven blanks, the width of "Usage: ", so the lines stay in one column.
        for (const char* usage : c.usages) {
            out += lead + "kinetra-cli " + name + (*usage ? " " : "") + usage + "\n";
            lead = "       ";
        }
    }
    for (const std::string& line : platform::Wrapped(command.description, kWidth))
        out += line + "\n";
    if (isDefault) {
        out += "\nCommands:\n";
        std::size_t widest = 0;
        for (const Command& c : commands)
            widest = std::max(widest, std::string(c.name).size());
        for (const Command& c : commands) {
            std::string left = "  " + std::string(c.name);
            // Two blanks in front and at least two behind: with list-drives as the widest name,
            // eleven letters, the summaries start after 15 columns.
            left.resize(widest + 4, ' ');
            out += left + c.summary + "\n";
        }
        out += "\nOptions of " + std::string(command.name) + ":\n";
    } else {
        out += "\nOptions:\n";
    }
    for (const OptionDecl& decl : command.options) {
        if (!decl.help)
            continue;
        // Without a short name six blanks stand in for "  -o, ", so the long names line up.
        std::string left =
            decl.shortName ? std::string("  -") + decl.shortName + ", --" : std::string("      --");
        left += decl.name;
        if (decl.value)
            left += std::string("=") + decl.value;
        // "  -o, --output=FILE" is 19 columns and is filled up to 28. A text of 30 becomes 32, so
        // its help is wrapped to 48 columns and its later lines start at 28 again.
        left.resize(std::max<std::size_t>(left.size() + 2, kLeft), ' ');
        // As wide as the first line leaves, when a long option pushes it past the column.
        for (const std::string& line : platform::Wrapped(decl.help, kWidth - left.size())) {
            out += left + line + "\n";
            left.assign(kLeft, ' ');
        }
    }
    // An example of the command's own: its first option with a value, shortened to the
    // shortest prefix of four letters or more that no other option of it has.
    for (const OptionDecl& decl : command.options) {
        if (!decl.help || !decl.value)
            continue;
        const std::string name = decl.name;
        std::string prefix = name;
        // A name of four letters or fewer never enters the loop and stands in full, as does one
        // without a prefix of its own. For tests the first try is "test".
        for (std::size_t n = 4; n < name.size(); ++n) {
            // Hidden options count as well, since the parser knows them and they can make a prefix
            // ambiguous.
            const bool unique = std::none_of(
                command.options.begin(), command.options.end(), [&](const OptionDecl& other) {
                    return &other != &decl &&
                           std::string(other.name).starts_with(name.substr(0, n));
                });
            if (unique) {
                prefix = name.substr(0, n);
                break;
            }
        }
        out += "\n";
        for (const std::string& line : platform::Wrapped(
                 "A long option may be shortened to any prefix that is no other's (--" + prefix +
                     "=" + decl.value + " for --" + name + "=" + decl.value + ").",
                 kWidth))
            out += line + "\n";
        break;
    }
    out += "\n";
    for (const std::string& line : platform::Wrapped(command.exitStatus, kWidth))
        out += line + "\n";
    return out;
}

std::string Quoted(const std::string& given) {
    // The limit counts bytes as given, before Printable can lengthen them with escapes. A `cut`
    // below the size marks a shortened text: a word of 100 bytes cut at 60 ends in "...' (100
    // bytes)".
    const std::size_t cut = platform::CharacterCut(given, std::min(given.size(), kQuotedBytes));
    std::string out(1, '\'');
    out.append(platform::Printable(std::string_view(given).substr(0, cut)));
    if (cut < given.size())
        out.append("...' (").append(std::to_string(given.size())).append(" bytes)");
    else
        out.push_back('\'');
    return out;
}

// The number goes into a local first, so `out` keeps its old value on failure. from_chars stops at
// the first character it cannot use, so "0.5x" ends before `end` and is refused; so is "1e999",
// which is out of a double's range. An exponent such as "1e3" is taken.
bool ReadNumber(const std::string& text, double& out) {
    const char* end = text.data() + text.size();
    double value = 0;
    const auto [at, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (text.empty() || error != std::errc{} || at != end)
        return false;
    out = value;
    return true;
}

// "0,1" becomes "0.1", which reads, so the hint is given; "1,000,5" becomes "1.000.5", which does
// not, and gets none. A text without a comma is unchanged and gets none either.
std::string PointHint(const std::string& text) {
    std::string pointed = text;
    std::replace(pointed.begin(), pointed.end(), ',', '.');
    double unused = 0;
    return pointed != text && ReadNumber(pointed, unused)
               ? " (with a point: " + platform::Printable(pointed) + ")"
               : "";
}

} // namespace kinetra
