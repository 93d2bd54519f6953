#include "cli/run/gate.h"

#include "bench/storage_session.h"
#include "cli/command/command.h"
#include "cli/command/exit_codes.h"
#include "cli/compare/compare.h"
#include "cli/report/common.h"
#include "cli/report/json.h"
#include "cli/run/outputs.h"
#include "cli/run/runner.h"
#include "platform/core/cfile.h"
#include "platform/core/text.h"
#include "platform/linux/interrupt.h"
#include "platform/linux/machine.h"

#include <algorithm>
#include <cstdio>

namespace kinetra {

namespace {

// The reports of the gate's batches joined: each test on each thread count one report, of all
// the batches' processes.
std::vector<TestReport> JoinBatches(const std::vector<std::vector<TestReport>>& batches) {
    std::vector<TestReport> joined;
    for (const std::vector<TestReport>& batch : batches)
        for (const TestReport& first : batch) {
            const auto same = [&first](const TestReport& r) {
                return r.info == first.info && r.threads == first.threads;
            };
            if (std::any_of(joined.begin(), joined.end(), same))
                continue;
            std::vector<const TestReport*> parts;
            std::vector<int> slots; // each process's batch
            for (std::size_t b = 0; b < batches.size(); ++b)
                for (const TestReport& r : batches[b])
                    if (same(r)) {
                        parts.push_back(&r);
                        if (r.ran)
                            slots.insert(slots.end(),
                                         r.processRuns.empty() ? 1 : r.processRuns.size(), int(b));
                    }
            TestReport all =
                JoinProcesses(*first.info, parts, int(batches.size()), {}, first.threads);
            // Each batch is a time slot of its own, for a comparison of the gate's record.
            if (batches.size() > 1 && slots.size() == all.processRuns.size())
                all.processSlots = std::move(slots);
            joined.push_back(std::move(all));
        }
    SetEfficiencies(joined);
    return joined;
}

// A batch's storage windows added to the gate's: each profile's to its own.
void AddStorage(StorageRun& all, const StorageRun& batch) {
    if (!all.ran) {
        all = batch;
        return;
    }
    for (const StorageFigures& f : batch.profiles) {
        const auto same = std::find_if(all.profiles.begin(), all.profiles.end(), [&f](auto& a) {
            return a.profile == f.profile && a.direction == f.direction;
        });
        if (same == all.profiles.end())
            all.profiles.push_back(f);
        else
            AddWindow(*same, f);
    }
    all.windows += batch.windows;
    if (all.message.empty())
        all.message = batch.message;
}

// A run record of storage profiles alone, as the comparison reads one.
RunRecord StorageRecord(const MachineInfo& machine, const StorageRun& run) {
    RunRecord record;
    record.machine = machine;
    for (const StorageFigures& f : run.profiles)
        record.storage.push_back(Recorded(f));
    return record;
}

} // namespace

// Why the baseline has nothing to compare the asked tests with, or "": every process of each
// of them that it has was set aside as disturbed.
std::string NoUndisturbedProcess(const CompareInput& baseline, const TestSelection& asked) {
    int present = 0, setAside = 0;
    double shares = 0;
    for (int t = 0; t < kSeriesSlots; ++t) {
        const CompareInput::Slot& slot = baseline.figures[std::size_t(t)];
        if (!slot.present || !asked.Has(kCliTests[t % kTestCount].test))
            continue;
        ++present;
        std::size_t kept = 0;
        for (const ProcessResults& record : slot.results)
            kept += record.size();
        if (kept > 0)
            return "";
        setAside += slot.setAside;
        shares += slot.setAsideShares;
    }
    if (present == 0 || setAside == 0)
        return "";
    return "the gate's baseline has no undisturbed process: all " + std::to_string(setAside) +
           " were set aside (others took " + report::Number(100 * shares / setAside, 0) +
           " % of their runs' time); record it again on a quieter machine";
}

// Why no more batches could decide the rows still open, or "": the records differ so much that
// even a contender of unlimited slots would leave an interval wider than the band either way
// (LeastHalfWidth), so it could be called neither the same nor beyond the band. Against
// several baseline records their spread says it; against one, the gate's own batches' spread,
// which that one record's slot is taken to have, however many batches come.
std::string Futility(const CompareInput& baseline, const CompareInput& contender,
                     const std::vector<CompareRow>& rows, const Thresholds& thresholds,
                     double alpha) {
    std::string why;
    for (const CompareRow& r : rows) {
        const Comparison& c = r.result;
        if (c.verdict != Verdict::Inconclusive && c.verdict != Verdict::Unknown)
            continue;
        const int t = SeriesSlot(r.test, r.threads);
        const auto [baseSd, baseRecords] = RecordSpread(baseline, t);
        const auto [ownSd, batches] = RecordSpread(contender, t);
        double least = 0, sd = 0;
        std::string whose;
        // Records that differ beyond their processes are compared as slots, whatever the
        // contender's processes (a loaded batch's set aside among them): their spread stays.
        if (baseRecords >= 2 && RecordsDiffer(baseline.figures[std::size_t(t)].results, {})) {
            sd = baseSd;
            least = LeastHalfWidth(sd, baseRecords, alpha);
            whose = "the baseline's " + std::to_string(baseRecords) + " records differ by ";
        } else if (baseRecords == 1 && batches >= 2 && c.baselineRecordsDiffer) {
            sd = ownSd;
            least = LeastOneSlotHalfWidth(sd, alpha);
            whose = "one baseline record, and the gate's " + std::to_string(batches) +
                    " batches differ by ";
        } else if (!c.baselineRecordsDiffer && c.baselineProcesses >= kMinProcessesToCompare) {
            // Processes pooled: the baseline's own stay as few and as spread as they are.
            std::vector<double> logs;
            for (const ProcessResults& record : baseline.figures[std::size_t(t)].results)
                for (std::vector<double> process : record)
                    if (!process.empty() && MedianOf(process) > 0)
                        logs.push_back(std::log(MedianOf(process)));
            if (logs.size() < 2)
                return "";
            sd = SpreadOfLogs(logs);
            least = LeastHalfWidth(sd, int(logs.size()), alpha);
            whose = "the baseline's " + std::to_string(logs.size()) + " processes spread by ";
        } else {
            return "";
        }
        const double band = std::log1p(thresholds[kCliTests[r.test].test]);
        const double off = std::isfinite(c.ratio) && c.ratio > 0 ? std::abs(std::log(c.ratio)) : 0;
        if (least < band || off > band + least)
            return ""; // this one may still be decided
        why += std::string(why.empty() ? "" : "; ") + kTestInfo[r.test].key +
               (r.threads > 1 ? " x" + std::to_string(r.threads) : "") + ": " + whose +
               report::Number(100 * sd, 1) + " % (sd in log)";
    }
    return why.empty() ? ""
                       : "stopped: " + why +
                             ", so that no number of processes can decide within the band at "
                             "this level; record more baseline records, or compare live";
}

int RunGate(const CliOptions& options, MachineInfo& machine, const std::string& started,
            double startedSeconds) {
    CompareInput baseline;
    try {
        for (const std::string& file : options.against)
            AddCompareInput(file, baseline);
    } catch (const InputError& e) {
        Complain(e.what());
        return exit_code::kUsage;
    }
    // A gate whose baseline has none of its tests could only ever say nothing.
    TestSelection has; // the baseline's tests, on any number of threads
    for (int t = 0; t < kSeriesSlots; ++t)
        if (baseline.figures[std::size_t(t)].present)
            has.Add(kCliTests[t % kTestCount].test);
    if (!baseline.storage.empty())
        has.Add(CliTest::Storage);
    const bool storageAsked = options.tests.Has(CliTest::Storage);
    TestSelection asked = options.tests.Where(&CliTestEntry::inProcesses);
    if (storageAsked)
        asked.Add(CliTest::Storage);
    if ((has & asked).Empty()) {
        Complain("the gate's baseline has none of its tests (" + asked.Keys() + "): it has " +
                 (has.Empty() ? std::string("none") : has.Keys()) + " (see kinetra-cli --help)");
        return exit_code::kUsage;
    }
    // A baseline whose every process of the asked tests was set aside has nothing to compare
    // with: refused now, not after the gate's whole budget.
    if (const std::string none = NoUndisturbedProcess(baseline, asked); !none.empty()) {
        Complain(none);
        return exit_code::kUsage;
    }
    Thresholds thresholds = options.verdict.thresholds;
    const std::string autoBands = AutoThresholds(baseline, thresholds);
    // Every look spends its part of the 5 % of a wrong verdict.
    const int looks = (options.maxProcesses + options.batch - 1) / options.batch;
    const double alpha = GateAlpha(looks);
    const bool progress = platform::StandardErrorIsTerminal();
    std::vector<std::vector<TestReport>> batches;
    std::vector<TestReport> all;
    std::vector<CompareRow> rows;
    std::vector<StorageCompareRow> storageRows;
    CompareInput contender;
    int processes = 0;
    bool complete = true;
    std::string gateStopped;
    // The storage test: a batch of windows a look. Against a baseline of one record a side the
    // gate's windows are one record (its windows the units); against several, each batch is.
    StorageRun storage;
    std::vector<StorageRun> storageBatches;
    const bool storageOneRecord =
        std::all_of(baseline.storage.begin(), baseline.storage.end(),
                    [](const CompareInput::StorageSlot& s) { return s.records.size() == 1; });
    for (int look = 1;; ++look) {
        CliOptions batch = options;
        batch.tests = batch.tests.Where(&CliTestEntry::inProcesses);
        batch.processes = std::min(options.batch, options.maxProcesses - processes);
        batch.against.clear();
        // One countdown over the gate: its processes so far of the most it may run, since
        // it started.
        batch.processesBefore = processes;
        batch.processesInAll = options.maxProcesses;
        batch.runStarted = startedSeconds;
        const RunOutcome outcome =
            batch.tests.Empty() ? RunOutcome{{}, true} : RunInProcesses(batch, machine);
        complete = complete && outcome.complete;
        if (storageAsked && !platform::Interrupted()) {
            const StorageRun part = MeasureStorageApart(options);
            complete = complete && StorageComplete(part);
            if (part.ran) {
                storageBatches.push_back(part);
                AddStorage(storage, part);
            }
        }
        batches.push_back(outcome.reports);
        all = JoinBatches(batches);
        processes += batch.processes;
        // What was measured: a batch cut short by a request to stop has fewer.
        std::size_t measuredProcesses = 0;
        for (const TestReport& r : all)
            measuredProcesses = std::max(measuredProcesses, r.processRuns.size());
        contender = CompareInput{};
        contender.name = "this machine";
        try {
            // Each batch a record of the side, as a time slot of its own: where the batches
            // differ by more than their processes do (the host's pace moved between them),
            // they are the units the interval and the test count, as a baseline's records are.
            for (const std::vector<TestReport>& reports : batches) {
                RunRecord slot;
                slot.machine = machine;
                slot.tests = reports;
                AddRecord(slot, contender.name, contender);
            }
            if (storageOneRecord && storage.ran)
                AddRecord(StorageRecord(machine, storage), contender.name, contender);
            else
                for (const StorageRun& part : storageBatches)
                    AddRecord(StorageRecord(machine, part), contender.name, contender);
            rows = CompareInputs(baseline, {contender}, thresholds, alpha);
            if (storageAsked)
                storageRows =
                    CompareStorage(baseline, {contender}, thresholds[CliTest::Storage], alpha);
            // The tests this gate measures: a baseline's others are no question of it.
            std::erase_if(rows, [&contender](const CompareRow& r) {
                return !contender.figures[std::size_t(SeriesSlot(r.test, r.threads))].present;
            });
        } catch (const InputError& e) {
            Complain(e.what());
            return exit_code::kUsage;
        }
        std::string undecided;
        for (const CompareRow& r : rows)
            if (r.result.verdict == Verdict::Unknown || r.result.verdict == Verdict::Inconclusive)
                undecided += std::string(undecided.empty() ? "" : ", ") + kTestInfo[r.test].key;
        std::size_t undecidedStorage = 0;
        for (const StorageCompareRow& r : storageRows)
            undecidedStorage +=
                r.result.verdict == Verdict::Unknown || r.result.verdict == Verdict::Inconclusive;
        if (undecidedStorage > 0 || (storageAsked && !storage.ran))
            undecided += std::string(undecided.empty() ? "" : ", ") + "storage (" +
                         std::to_string(undecidedStorage) + " of " +
                         std::to_string(storageRows.size()) + " figures)";
        const double elapsed = platform::SecondsSinceEpoch() - startedSeconds;
        // No budget could decide what is open: stopped now, and said why.
        if (!undecided.empty() && storageRows.empty() && !platform::Interrupted() &&
            processes < options.maxProcesses)
            gateStopped = Futility(baseline, contender, rows, thresholds, alpha);
        const bool done = undecided.empty() || platform::Interrupted() ||
                          processes >= options.maxProcesses || !gateStopped.empty() ||
                          (options.maxTime > 0 && elapsed >= options.maxTime);
        // A batch stopped before its first process ended decided nothing: no rows are left.
        const bool measured = measuredProcesses > 0 || storage.ran;
        const std::string state = !measured           ? "nothing measured"
                                  : undecided.empty() ? "every test decided"
                                                      : "undecided: " + undecided;
        // Which look this is and at what level each look decides (the looks share 0.05).
        std::fprintf(stderr,
                     "%skinetra-cli: gate: batch %d of at most %d (each at %s), %d processes%s: "
                     "%s%s",
                     progress ? "\r" : "", look, looks, report::Number(alpha, 4).c_str(),
                     int(measuredProcesses),
                     storageAsked ? (", " + std::to_string(storage.ran ? storage.windows : 0) +
                                     " storage windows")
                                        .c_str()
                                  : "",
                     state.c_str(), progress && !done ? "   " : "\n");
        if (done)
            break;
    }
    machine.atEnd = platform::ProbeLoad();
    if (machine.platform.empty())
        machine.platform = "none";
    RunDescription description{
        all, machine, options, started, platform::SecondsSinceEpoch(), startedSeconds, {}};
    SetContention(description.machine, description.tests);
    description.storageAsked = storageAsked;
    description.storage = storage;
    const int signal = platform::Interrupted();
    if (signal)
        description.interrupted = platform::SignalName(signal);
    if (!options.record.empty() &&
        !WriteText(options.record, FormatRecord(description), CFile::modeReplace))
        complete = false;
    CompareReport report{baseline,
                         {contender},
                         rows,
                         storageRows,
                         ColourWanted(options.verdict.colour, options.output.empty()),
                         autoBands};
    report.gateBatches = int(batches.size());
    report.gateProcesses = processes;
    report.gateLevel = alpha;
    report.gateStopped = gateStopped;
    if (!gateStopped.empty())
        Complain("gate: " + gateStopped);
    if (!Emit(options, FindFormat(CompareFormats(), options.format)->write(report)))
        complete = false;
    if (signal) {
        Complain(std::string("gate: interrupted (") + description.interrupted + ")");
        return exit_code::kInterruptedBase + signal;
    }
    const int verdict = CompareExit(report, options.verdict);
    return verdict != exit_code::kOk ? verdict : complete ? exit_code::kOk : exit_code::kFailed;
}

} // namespace kinetra
