// kinetra-cli: the same tests as the window, run from the command line.
#include "cli/command/command.h"
#include "cli/command/exit_codes.h"
#include "cli/compare/compare.h"
#include "cli/model/tests.h"
#include "cli/report/formats.h"
#include "cli/run/options.h"
#include "cli/run/run_command.h"

#include "bench/storage.h"
#include "platform/linux/sector_read.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <unistd.h>

using namespace kinetra;

namespace {

int CompareCommand(const Command& self, std::span<const Command> all, int argc, char** argv) {
    return RunCompare(argc, argv, CommandHelp(self, all));
}

// The words each command's options take, for the completion: the tests the table has, the
// formats each command writes, "all" for --threads.
std::vector<std::string> RunValues(const OptionDecl& option) {
    const std::string name = option.name;
    std::vector<std::string> words;
    if (name == "tests")
        for (const CliTestEntry& e : kCliTests)
            words.push_back(e.key);
    if (name == "format")
        words = FormatNameList(RunFormats());
    if (name == "threads")
        words = {"all"};
    if (name == "storage-preset")
        for (const StoragePreset& p : StoragePresets())
            words.push_back(p.name);
    if (name == "color")
        words = {"auto", "always", "never"};
    // The letters of this machine's drives that are there (no floppy drive, mostly).
    if (name == "drive")
        for (const auto& [letter, drive] : platform::CurrentDrives())
            if (access(drive.device.c_str(), F_OK) == 0)
                words.push_back(std::string(1, letter) + ":");
    return words;
}
std::vector<std::string> CompareValues(const OptionDecl& option) {
    const std::string name = option.name;
    if (name == "color")
        return {"auto", "always", "never"};
    return name == "format" ? FormatNameList(CompareFormats()) : std::vector<std::string>{};
}
std::vector<std::string> DriveValues(const OptionDecl& option) {
    return option.name == std::string("format") ? FormatNameList(DriveFormats())
                                                : std::vector<std::string>{};
}

// Every command, once: the dispatch, the help and the checks of the completion and the
// manual pages are made from this table. The first is the one meant when none is named.
const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"run",
         "run the tests (the default)",
         {"[OPTION...]"},
         "Runs Kinetra's tests without the window and prints per test the average, as the "
         "window shows it, the median with its 95 % confidence interval, the spread of the "
         "single results and the score against the reference.",
         RunOptions(),
         "Exit status: 0 when every test asked for ran all its runs; 1 when one could not or "
         "stopped early, or a file could not be written; 2 for a usage error or an input that "
         "cannot be read; compare adds 3 (slower) and 4 (not decided).",
         RunCommand,
         RunValues},
        {"compare",
         "compare run records or results files (see compare --help)",
         {"[OPTION...] BASELINE CONTENDER...", "[OPTION...] BASELINE... vs CONTENDER... [vs ...]"},
         "Compares run records (--record) or results files per test: the ratio of the medians, "
         "its 95 % interval and a rank test over the records' processes, and a verdict: faster, "
         "slower, same, inconclusive (the processes spread too far to tell) or unknown (too few "
         "results or processes: the rank test needs at least 4 processes a side, or 5 against "
         "3). With \"vs\", the files between two of them are one side: "
         "several records of one machine.",
         CompareOptionDecls(),
         "Exit status: 0; 3 or 4 as asked for above (3 first); 2 for a usage error or an input "
         "that cannot be read as a record or results file.",
         CompareCommand,
         CompareValues},
        {"list-drives",
         "list the drive letters and what they read",
         {"[OPTION...]"},
         "Lists the drive letters the Disk test can read (--drive), what each of them reads "
         "and how large it is, or why it cannot be read.",
         DriveListOptions(),
         "Exit status: 0; 1 when the list could not be written; 2 for a usage error.",
         ListDrivesCommand,
         DriveValues},
    };
    return commands;
}

// The command named first (or the default) with the arguments after its name.
int Dispatch(int argc, char** argv) {
    const std::vector<Command>& all = Commands();
    // The shell's completion asks the program for its words (not in the help: it is for it).
    if (argc == 2 && argv[1] == std::string("--completion-words")) {
        std::fputs(CompletionWords(all).c_str(), stdout);
        return std::fflush(stdout) == 0 ? exit_code::kOk : exit_code::kFailed;
    }
    const Command* command = &all.front();
    int first = 1;
    for (const Command& c : all)
        if (argc > 1 && argv[1] == std::string(c.name))
            command = &c, first = 2;
    std::vector<char*> args = {argv[0]};
    args.insert(args.end(), argv + first, argv + argc);
    args.push_back(nullptr);
    return command->run(*command, all, int(args.size()) - 1, args.data());
}

} // namespace

int main(int argc, char** argv) {
    // The statistics refuse what is not a finite number rather than report garbage: said, as
    // a failure, never a crash.
    try {
        return Dispatch(argc, argv);
    } catch (const std::exception& e) {
        Complain(e.what());
        return exit_code::kFailed;
    }
}
