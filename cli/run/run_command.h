// The run and list-drives commands of kinetra-cli.
#pragma once

#include "cli/command/command.h"

namespace kinetra {

// The tests as the options ask, their reports and files.
int RunCommand(const Command& self, std::span<const Command> all, int argc, char** argv);
// The drive letters and what each reads.
int ListDrivesCommand(const Command& self, std::span<const Command> all, int argc, char** argv);

} // namespace kinetra
