/*
 * Checks that a text is the metrics a run writes and gives the first problem in words, or an empty
 * string. MetricsTextProblem checks the whole text for its encoding and a closing line feed, then
 * goes line by line, refusing control characters before LineProblem parses the line. The Take
 * functions work on one shared view: each removes what it has read from the front, so their order
 * is the grammar's: name, labels, blank, value, timestamp.
 */
#include "cli/publish/metrics_file.h"

#include "platform/core/text.h"

#include <charconv>
#include <string_view>

namespace kinetra {

namespace {

constexpr std::string_view kFamilyPrefix = "kinetra_";

// A colon may stand in a metric's name; TakeLabels refuses it in a label's, using the same two
// functions.
bool NameStart(char c) {
    return c == '_' || c == ':' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool NameChar(char c) {
    return NameStart(c) || (c >= '0' && c <= '9');
}

// A metric's name at the start of `line`, taken off it; "" where there is none.
std::string_view TakeName(std::string_view& line) {
    // The first character is held to the stricter rule: from "9a" nothing is taken and n stays 0,
    // while "a9" is taken whole.
    std::size_t n = 0;
    while (n < line.size() && (n == 0 ? NameStart(line[n]) : NameChar(line[n])))
        ++n;
    const std::string_view name = line.substr(0, n);
    line.remove_prefix(n);
    return name;
}

// A sample's value or timestamp: a number, NaN or an infinity.
bool IsNumber(std::string_view v) {
    if (v == "NaN" || v == "+Inf" || v == "-Inf")
        return true;
    double unused = 0;
    const auto [at, error] = std::from_chars(v.data(), v.data() + v.size(), unused);
    // from_chars also reads "nan" and "inf" in any case, so a letter n or i refuses them here;
    // reading must also end at the last character, so "1x" fails.
    return !v.empty() && error == std::errc{} && at == v.data() + v.size() &&
           v.find_first_of("nNiI") == std::string_view::npos;
}

// `{name="value",...}` taken off the start of `line`; false where it is not that.
bool TakeLabels(std::string_view& line) {
    if (line.empty() || line.front() != '{')
        return true; // none
    line.remove_prefix(1);
    while (!line.empty() && line.front() != '}') {
        std::size_t n = 0;
        while (n < line.size() && (n == 0 ? NameStart(line[n]) && line[n] != ':'
                                          : NameChar(line[n]) && line[n] != ':'))
            ++n;
        // The size is tested before line[n] and line[n + 1] are read, so a label cut short, as in
        // {a=, is refused without reading past the end.
        if (n == 0 || n + 1 >= line.size() || line[n] != '=' || line[n + 1] != '"')
            return false;
        line.remove_prefix(n + 2);
        bool closed = false;
        while (!line.empty() && !closed) {
            const char c = line.front();
            line.remove_prefix(1);
            if (c == '"')
                closed = true;
            else if (c == '\\') {
                if (line.empty() ||
                    (line.front() != '\\' && line.front() != '"' && line.front() != 'n'))
                    return false;
                line.remove_prefix(1);
            }
        }
        if (!closed)
            return false;
        // A comma may also come before the closing brace: {a="b",} passes, and so does {}.
        if (!line.empty() && line.front() == ',')
            line.remove_prefix(1);
        else if (line.empty() || line.front() != '}')
            return false;
    }
    // Reached with nothing left when the line ends right after the opening brace or a comma.
    if (line.empty())
        return false;
    line.remove_prefix(1);
    return true;
}

// Why a line is not one of a run's metrics, or "".
std::string LineProblem(std::string_view line) {
    if (line == "# EOF")
        return "";
    if (line.starts_with("# ")) {
        line.remove_prefix(2);
        const std::size_t blank = line.find(' ');
        const std::string_view kind = line.substr(0, blank);
        if (kind != "HELP" && kind != "TYPE" && kind != "UNIT")
            return "a comment that is no family's HELP, TYPE or UNIT";
        if (blank == std::string_view::npos)
            return "a " + std::string(kind) + " with no family";
        line.remove_prefix(blank + 1);
        const std::string_view name = TakeName(line);
        if (name.empty() || (!line.empty() && line.front() != ' '))
            return "a " + std::string(kind) + " with no family";
        return name.starts_with(kFamilyPrefix)
                   ? ""
                   : "the family " + std::string(name) + " is not Kinetra's";
    }
    const std::string_view name = TakeName(line);
    if (name.empty())
        return "neither a comment nor a sample";
    if (!name.starts_with(kFamilyPrefix))
        return "the family " + std::string(name) + " is not Kinetra's";
    if (!TakeLabels(line))
        return "labels that do not parse";
    if (line.empty() || line.front() != ' ')
        return "a sample with no value";
    line.remove_prefix(1);
    const std::size_t blank = line.find(' ');
    // Everything after the first blank must be one number, so "1 2" passes and "1 2 3" does not.
    if (!IsNumber(line.substr(0, blank)) ||
        (blank != std::string_view::npos && !IsNumber(line.substr(blank + 1))))
        return "a sample whose value is not a number";
    return "";
}

} // namespace

std::string MetricsTextProblem(const std::string& text) {
    if (!platform::IsUtf8(text))
        return "not metrics text: it is not UTF-8";
    if (text.empty() || text.back() != '\n')
        return "not metrics text: its last line has no end";
    // The closing line feed checked above means find succeeds for every line, so end is never npos
    // and at reaches text.size() exactly.
    for (std::size_t at = 0, line = 1; at < text.size(); ++line) {
        const std::size_t end = text.find('\n', at);
        for (std::size_t i = at; i < end; ++i)
            if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7f)
                return "not metrics text: a control character on line " + std::to_string(line);
        if (const std::string problem = LineProblem(std::string_view(text).substr(at, end - at));
            !problem.empty())
            return "not Kinetra's metrics: line " + std::to_string(line) + ": " +
                   platform::Printable(problem);
        at = end + 1;
    }
    return "";
}

} // namespace kinetra
