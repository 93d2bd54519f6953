// kinetra-cli's commands: each one entry of a table (its name, a line of summary, its usage,
// what it does, its options and the function that runs it); one parser and one help generator
// serve them all.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kinetra {

struct OptionDecl {
    const char* name;
    char shortName;    // 0: none
    const char* value; // what it takes ("N", "FILE"), or nullptr for a flag
    const char* help;  // nullptr: not shown (the run's own processes use it)
};

// What a command line gave: the options in the order given, each with its value ("" for a
// flag), and the operands. `error`: a usage error, said in one line.
struct ParsedArguments {
    std::vector<std::pair<const OptionDecl*, std::string>> options;
    std::vector<std::string> operands;
    std::string error;
};

// Reads argv[1..argc) against `options`: --name=VALUE or --name VALUE (an unambiguous prefix
// of a name will do), -x VALUE for the short ones; the rest are operands. An unknown option
// or a missing value is an error that offers the closest name.
ParsedArguments ParseArguments(std::span<const OptionDecl> options, int argc, char* const* argv);

// An option with what it does to the settings it is read into (a command's `Settings`): its
// declaration, for the parser and the help, and its setter, which takes the value ("" for a
// flag) and says a usage error in words, or nothing when the value is taken.
template <class Settings> struct Option {
    OptionDecl decl;
    std::string (*set)(Settings& settings, const OptionDecl& option, const std::string& value);
};

// A command's options, each row its declaration and its setter: the parser and the help read
// the declarations, in the rows' order.
template <class Settings> class OptionTable {
public:
    template <std::size_t N> explicit OptionTable(const Option<Settings> (&rows)[N]) {
        for (const Option<Settings>& row : rows) {
            rows_.push_back(row);
            decls_.push_back(row.decl);
        }
    }
    std::span<const OptionDecl> Decls() const { return decls_; }
    // Reads argv[1..argc) against the table and sets each option given, in the order given,
    // until one is refused. The first usage error (the parser's or a setter's), or "".
    std::string Apply(Settings& settings, int argc, char* const* argv,
                      std::vector<std::string>& operands) const {
        const ParsedArguments parsed = ParseArguments(decls_, argc, argv);
        if (!parsed.error.empty())
            return parsed.error;
        for (const auto& [decl, value] : parsed.options) {
            const Option<Settings>& row = rows_[std::size_t(decl - decls_.data())];
            if (std::string why = row.set(settings, row.decl, value); !why.empty())
                return why;
        }
        operands = parsed.operands;
        return {};
    }

private:
    std::vector<Option<Settings>> rows_;
    std::vector<OptionDecl> decls_;
};

// Setters that many options share: a flag that sets its member, and a file name that may not
// be empty ("--NAME needs a file name").
template <class Settings, bool Settings::*Member>
std::string SetFlag(Settings& settings, const OptionDecl&, const std::string&) {
    settings.*Member = true;
    return {};
}
template <class Settings, std::string Settings::*Member>
std::string SetFile(Settings& settings, const OptionDecl& option, const std::string& value) {
    if (value.empty())
        return std::string("--") + option.name + " needs a file name";
    settings.*Member = value;
    return {};
}

struct Command {
    const char* name;
    const char* summary;             // one line, in the list of commands
    std::vector<const char*> usages; // what follows "kinetra-cli NAME" in its usage lines
    const char* description;         // the help's paragraph
    std::span<const OptionDecl> options;
    const char* exitStatus; // the help's last paragraph
    // Runs it: argv[0] the program, then the command's arguments; `all` the table it is in.
    // The exit status.
    int (*run)(const Command& self, std::span<const Command> all, int argc, char** argv);
    // The words an option's value may be, as the completion offers them (the tests, the
    // formats); none where the value is free or a file (its `value` says which kind).
    std::vector<std::string> (*values)(const OptionDecl& option);
};

// The names of the commands of `all`.
std::vector<std::string> CommandNames(std::span<const Command> all);

// What the shell's completion offers, from the table itself (kinetra-cli --completion-words):
// a line "commands NAME..." and one a shown option, "COMMAND --NAME" for a flag, "COMMAND
// --NAME=KIND [WORD...]" for one with a value (KIND as the help shows it: FILE.json, DIR, N;
// the words its `values` gives).
std::string CompletionWords(std::span<const Command> all);

// The command's help: its usage, what it does, the commands there are (for the first, the
// default), its options and its exit statuses; made to fit 80 columns.
std::string CommandHelp(const Command& command, std::span<const Command> commands);

// "kinetra-cli: TEXT" as a line on standard error, TEXT as a terminal may be shown it: a path
// or a name with an escape sequence, a bell or bytes that are not UTF-8 is shown \xHH.
void Complain(const std::string& text);

// "; did you mean 'x'?" for the entry of `known` within two edits of `word`, or "".
std::string Suggestion(const std::string& word, const std::vector<std::string>& known);

// What the user gave, as a usage error echoes it: in single quotes, on one line (a line feed,
// an escape or a byte that is not UTF-8 is shown \xHH), and cut after kQuotedBytes bytes with
// how long it was.
inline constexpr std::size_t kQuotedBytes = 60;
std::string Quoted(const std::string& given);

// The one number grammar of every option: a decimal number with a point, in any locale (no
// blanks, no sign but a minus, no hexadecimal); false where `text` is not one.
bool ReadNumber(const std::string& text, double& out);
// What a number ReadNumber refused is told where a comma stood for the point, a locale's
// habit: " (with a point: 0.1)", else "".
std::string PointHint(const std::string& text);

} // namespace kinetra
