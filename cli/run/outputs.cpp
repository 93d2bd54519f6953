#include "cli/run/outputs.h"

#include "cli/command/command.h"
#include "cli/report/formats.h"
#include "cli/report/json.h"
#include "cli/report/memory.h"
#include "cli/report/storage.h"
#include "cli/report/svg.h"
#include "platform/core/carchive.h"
#include "platform/core/cfile.h"
#include "results/results_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kinetra {

void Report(const CException& e) {
    std::string text;
    e.GetErrorMessage(text);
    if (const auto* file = dynamic_cast<const CFileException*>(&e);
        file && file->m_cause == CFileException::genericException && file->m_lOsError != 0)
        text = file->m_strFileName + ": " +
               (file->m_lOsError == ENXIO ? std::string("a pipe that no program reads")
                                          : std::string(std::strerror(file->m_lOsError)));
    Complain(text);
}

bool WriteText(const std::string& path, const std::string& text, UINT flags) {
    try {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite | flags);
        file.Write(text.data(), UINT(text.size()));
        file.Close();
        return true;
    } catch (const CException& e) {
        Report(e);
        return false;
    }
}

bool Emit(const CliOptions& options, const std::string& text) {
    if (!options.output.empty())
        return WriteText(options.output, text, CFile::modeReplace);
    std::fputs(text.c_str(), stdout);
    return true;
}

bool OutputsWritable(const CliOptions& options) {
    for (const auto& [option, path] :
         {std::pair{"--save", &options.save}, std::pair{"--record", &options.record},
          std::pair{"--output", &options.output}, std::pair{"--plot", &options.plot}}) {
        std::string why;
        // A results file the user may write is written in place where its folder takes no
        // new file; the other files are always new files put in place of the old.
        if (!path->empty() && options.asProcess.empty() &&
            !platform::CanWriteFile(*path, why, path == &options.save)) {
            Complain(std::string(option) + " " + path->c_str() + ": " + why);
            return false;
        }
    }
    return true;
}

bool WriteOutputs(const RunDescription& description) {
    const CliOptions& options = description.options;
    bool complete = true;
    // An interrupted run's averages are not what the results file holds: the old one stays.
    if (!options.save.empty() && !description.interrupted.empty()) {
        Complain(std::string("interrupted (") + description.interrupted + "): " + options.save +
                 " is not written");
    } else if (!options.save.empty()) {
        try {
            ResultsValues averages{}; // a test that did not run is saved as 0
            for (const TestReport& r : description.tests)
                if (r.threads == 1) // the file holds the figures on one thread
                    averages[std::size_t(r.info - kTestInfo)] = r.average;
            WriteResultsFile(options.save.c_str(), averages);
        } catch (const CException& e) {
            Report(e);
            complete = false;
        }
    }

    if (!options.record.empty() &&
        !WriteText(options.record, FormatRecord(description), CFile::modeReplace))
        complete = false;
    // The picture says whose curve it is and when: the processor, the host, the day (UTC).
    const std::string whose =
        (description.machine.facts.cpuModel.empty() ? "this machine"
                                                    : description.machine.facts.cpuModel) +
        (description.machine.facts.host.empty() ? "" : " on " + description.machine.facts.host) +
        ", " + description.startedUtc.substr(0, 10);
    if (!options.plot.empty()) {
        // One picture, or the memory curve's above the storage latencies' where both ran.
        std::vector<std::string> pictures;
        if (description.memoryAsked)
            pictures.push_back(MemoryPlot(description.memory, whose));
        if (description.storageAsked)
            pictures.push_back(StoragePlot(description.storage, whose));
        if (!WriteText(options.plot, svg::Stacked(pictures, svg::kPlotWidth, svg::kPlotHeight),
                       CFile::modeReplace))
            complete = false;
    }

    // The format was checked with the options: it is in the table.
    const std::string text = FindFormat(RunFormats(), options.format)->write(description);
    return Emit(options, text) && complete;
}

} // namespace kinetra
