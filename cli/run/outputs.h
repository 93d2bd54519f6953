// What a run writes: the results file, the record, the picture and the report, each put in
// place whole or not at all, and every failure said on standard error.
#pragma once

#include "cli/model/run.h"
#include "platform/core/exceptions.h"
#include "platform/core/wintypes.h"

#include <string>

namespace kinetra {

// A file failure, said on standard error; where the framework's text is of no use (an
// unknown error), with the system's reason.
void Report(const CException& e);

// Writes `text` as the file `path` through CFile, which puts it in place of an old file only
// once it is complete; false, said on standard error, when it cannot.
bool WriteText(const std::string& path, const std::string& text, UINT flags);

// The report: on standard output, or with --output in a file that is always replaced whole, so
// that a reader (the node exporter) sees the old one or the new one, never half of it.
bool Emit(const CliOptions& options, const std::string& text);

// Where the results go, checked before the first test, not after an hour of them: false, said,
// when one of them cannot be written.
bool OutputsWritable(const CliOptions& options);

// The run's files as its options ask (the results file only of a run that was not
// interrupted), then its report; false when one of them could not be written.
bool WriteOutputs(const RunDescription& description);

} // namespace kinetra
