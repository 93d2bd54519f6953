// The run command's options: the settings of a run (model/settings.h), read from the command
// line.
#pragma once

#include "cli/command/command.h"
#include "cli/model/settings.h"

#include <span>
#include <string>
#include <vector>

namespace kinetra {

// run's options from argv[1..argc); an operand is an error, which offers the closest of
// `commands`.
CliOptions ParseCliOptions(int argc, char* const* argv,
                           const std::vector<std::string>& commands = {});
// list-drives' options from argv[1..argc): its format, its output and its help; an operand is
// an error.
CliOptions ParseDriveListOptions(int argc, char* const* argv);
// The option tables of run and of list-drives.
std::span<const OptionDecl> RunOptions();
std::span<const OptionDecl> DriveListOptions();

} // namespace kinetra
