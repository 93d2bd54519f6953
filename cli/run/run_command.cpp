#include "cli/run/run_command.h"

#include "bench/cache.h"
#include "bench/cpu.h"
#include "bench/disk.h"
#include "bench/fpu.h"
#include "cli/command/command.h"
#include "cli/command/exit_codes.h"
#include "cli/compare/compare.h"
#include "cli/model/run.h"
#include "cli/publish/metrics_file.h"
#include "cli/record/reader.h"
#include "cli/report/common.h"
#include "cli/report/formats.h"
#include "cli/report/json.h"
#include "cli/report/memory.h"
#include "cli/report/metrics.h"
#include "cli/report/storage.h"
#include "cli/report/svg.h"
#include "cli/run/options.h"
#include "cli/run/runner.h"
#include "cli/svga/loader.h"
#include "platform/core/carchive.h"
#include "platform/core/cfile.h"
#include "platform/core/text.h"
#include "platform/linux/cpus.h"
#include "platform/linux/interrupt.h"
#include "platform/linux/io_engine.h"
#include "platform/linux/machine.h"
#include "platform/linux/sector_read.h"
#include "results/results_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <utility>

namespace kinetra {

namespace {

// A file failure, said on standard error; where the framework's text is of no use (an
// unknown error), with the system's reason.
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

// Writes `text` as the file `path` through CFile, which puts it in place of an old file only
// once it is complete; false, said on standard error, when it cannot.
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

// The report: on standard output, or with --output in a file that is always replaced whole, so
// that a reader (the node exporter) sees the old one or the new one, never half of it.
bool Emit(const CliOptions& options, const std::string& text) {
    if (!options.output.empty())
        return WriteText(options.output, text, CFile::modeReplace);
    std::fputs(text.c_str(), stdout);
    return true;
}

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

// The gate: this machine measured in batches of fresh processes and compared with the
// baseline records after each, until every test is decided (faster, slower or same) or the
// processes or the time run out; then the comparison, as compare writes it, and compare's exit.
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
    const TestSelection asked = options.tests.Where(&CliTestEntry::inProcesses);
    if ((has & asked).Empty()) {
        Complain("the gate's baseline has none of its tests (" + asked.Keys() + "): it has " +
                 (has.Empty() ? std::string("none") : has.Keys()) + " (see kinetra-cli --help)");
        return exit_code::kUsage;
    }
    Thresholds thresholds;
    thresholds.fill(kDefaultThreshold);
    if (!options.threshold.empty())
        ParseThresholds(options.threshold, thresholds); // checked with the options
    const std::string autoBands = AutoThresholds(baseline, thresholds);
    // Every look spends its part of the 5 % of a wrong verdict.
    const int looks = (options.maxProcesses + options.batch - 1) / options.batch;
    const double alpha = GateAlpha(looks);
    const bool progress = platform::StandardErrorIsTerminal();
    std::vector<std::vector<TestReport>> batches;
    std::vector<TestReport> all;
    std::vector<CompareRow> rows;
    CompareInput contender;
    int processes = 0;
    bool complete = true;
    for (int look = 1;; ++look) {
        CliOptions batch = options;
        batch.tests = batch.tests.Where(&CliTestEntry::inProcesses);
        batch.processes = std::min(options.batch, options.maxProcesses - processes);
        batch.against.clear();
        const RunOutcome outcome = RunInProcesses(batch, machine);
        complete = complete && outcome.complete;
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
            rows = CompareInputs(baseline, {contender}, thresholds, alpha);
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
        const double elapsed = platform::SecondsSinceEpoch() - startedSeconds;
        const bool done = undecided.empty() || platform::Interrupted() ||
                          processes >= options.maxProcesses ||
                          (options.maxTime > 0 && elapsed >= options.maxTime);
        // A batch stopped before its first process ended decided nothing: no rows are left.
        const std::string state = measuredProcesses == 0 ? "nothing measured"
                                  : undecided.empty()    ? "every test decided"
                                                         : "undecided: " + undecided;
        // Which look this is and at what level each look decides (the looks share 0.05).
        std::fprintf(stderr,
                     "%skinetra-cli: gate: batch %d of at most %d (each at %s), %d processes: "
                     "%s%s",
                     progress ? "\r" : "", look, looks, report::Number(alpha, 4).c_str(),
                     int(measuredProcesses), state.c_str(), progress && !done ? "   " : "\n");
        if (done)
            break;
    }
    machine.atEnd = platform::ProbeLoad();
    if (machine.platform.empty())
        machine.platform = "none";
    RunDescription description{
        all, machine, options, started, platform::SecondsSinceEpoch(), startedSeconds, {}};
    SetContention(description.machine, description.tests);
    const int signal = platform::Interrupted();
    if (signal)
        description.interrupted = platform::SignalName(signal);
    if (!options.record.empty() &&
        !WriteText(options.record, FormatRecord(description), CFile::modeReplace))
        complete = false;
    CompareReport report{baseline, {contender}, rows, {}, platform::StandardOutputIsTerminal(),
                         autoBands};
    report.gateBatches = int(batches.size());
    report.gateProcesses = processes;
    report.gateLevel = alpha;
    if (!Emit(options, FindFormat(CompareFormats(), options.format)->write(report)))
        complete = false;
    if (signal) {
        Complain(std::string("gate: interrupted (") + description.interrupted + ")");
        return exit_code::kInterruptedBase + signal;
    }
    const int verdict = CompareExit(report, options.failOnSlower, options.failOnUncertain);
    return verdict != exit_code::kOk ? verdict : complete ? exit_code::kOk : exit_code::kFailed;
}

// A run as `options` ask for it (their usage errors said first); `help` what --help prints.
// --threads resolved: "all" to the CPUs this process may use; more than it may use is a usage
// error, in `options.error`.
void ResolveThreads(CliOptions& options) {
    if (!options.error.empty() || !(options.allThreads || options.threads > 1))
        return;
    // Each thread has a CPU of its own: no more threads than this process may use.
    const int usable = int(platform::ThreadCpus(platform::ProbeCpus()).size());
    const std::string cpus = usable == 1 ? "1 CPU" : std::to_string(usable) + " CPUs";
    if (options.allThreads) {
        options.threads = usable;
        // all is one: the tests run as without the option, which is said, not silent.
        if (usable == 1 && options.asProcess.empty())
            Complain(
                "--threads=all: this process may run on 1 CPU: the tests run on one thread only");
    } else if (options.threads > usable) {
        options.error =
            "--threads=" + std::to_string(options.threads) + ": this process may run on " + cpus;
    }
}

// Where the results go, checked before the first test, not after an hour of them: false, said,
// when one of them cannot be written.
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

// The machine as the run starts on it: its facts, its limits, how busy it is.
MachineInfo ProbeRunMachine() {
    MachineInfo machine;
    machine.version = KINETRA_VERSION;
    machine.facts = platform::ProbeMachine();
    const platform::CpuFacts cpus = platform::ProbeCpus();
    machine.allowedCpus = cpus.allowed;
    machine.cpuQuota = cpus.quotaCpus;
    machine.atStart = platform::ProbeLoad();
    return machine;
}

// The references of --reference, read once before any test (and before any process of the run
// would say it again); false, said, when the file cannot be read.
bool ReadReferences(const CliOptions& options, ResultsValues& references) {
    if (!options.reference.empty()) {
        try {
            ReadResultsFile(options.reference.c_str(),
                            [&](int i, double v) { references[std::size_t(i)] = v; });
        } catch (const CArchiveException& e) {
            // The framework's archive names no file: this names it.
            Report(CArchiveException(e.m_cause, options.reference));
            return false;
        } catch (const CException& e) {
            Report(e);
            return false;
        }
    }
    return true;
}

// The tests in this process, with the video test through its module.
RunOutcome RunHere(const CliOptions& options, const ResultsValues& references, MachineInfo& machine,
                   int argc, char** argv) {
    CCpuTest cpu;
    CFpuTest fpu;
    CCacheTest cache;
    CDiskTest disk;
    SvgaLoader module;
    CModuleSvgaTest svga(module);
    TestSet set{{&cpu, &fpu, &cache, &disk, &svga}, &disk, nullptr};
    if (!options.reference.empty())
        for (int i = 0; i < kTestCount; ++i) // the file's order is the catalogue's
            set.tests[i]->SetReference(references[std::size_t(i)]);
    // The window system only for the video test, and only through its module.
    if (options.tests.Has(CliTest::Svga) && !module.Start(&argc, argv))
        set.svgaMissing = !module.Loaded() ? "the video test is not installed"
                          : std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")
                              ? "no display (the one named by DISPLAY or WAYLAND_DISPLAY cannot "
                                "be opened)"
                              : "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    machine.platform = module.Platform();
    machine.refreshHz = module.RefreshRate();
    machine.scaleFactor = module.ScaleFactor();
    return RunTests(options, set, machine, platform::StandardErrorIsTerminal());
}

// The memory test, when asked for and this is the run's own process.
MemoryCurve MeasureMemory(const CliOptions& options, bool& complete) {
    MemoryCurve memory;
    if (options.tests.Has(CliTest::Memory) && options.asProcess.empty() &&
        platform::Interrupted()) {
        memory.message = platform::InterruptedWords() + " before it started";
        complete = false;
    } else if (options.tests.Has(CliTest::Memory) && options.asProcess.empty()) {
        MemoryOptions asked;
        if (options.threads > 1) {
            asked.cpus = platform::ThreadCpus(platform::ProbeCpus());
            asked.cpus.resize(std::size_t(options.threads));
        }
        if (platform::StandardErrorIsTerminal())
            asked.progress = [](std::size_t bytes) {
                std::fprintf(stderr, "\rmemory: %s   ", SizeText(bytes).c_str());
            };
        memory = MeasureMemoryApart(asked);
        if (asked.progress)
            std::fprintf(stderr, "\r%40s\r", "");
        if (!memory.ran || !memory.message.empty())
            Complain(std::string("memory: ") + memory.message);
        complete = complete && memory.ran && memory.message.empty();
    }
    return memory;
}

// The storage test, when asked for and this is the run's own process: each read profile on
// the drive, opened read-only with direct I/O as the Disk test opens it.
StorageRun MeasureStorage(const CliOptions& options, bool& complete) {
    StorageRun run;
    if (!options.tests.Has(CliTest::Storage) || !options.asProcess.empty())
        return run;
    run.drive = options.storageDir.empty() ? std::string(1, options.drive) + ":" : "";
    run.secondsEach = options.storageTime;
    const auto fail = [&](const std::string& why) {
        run.message = why;
        complete = false;
        Complain(std::string("storage: ") + why);
        return run;
    };
    if (platform::Interrupted())
        return fail(platform::InterruptedWords() + " before it started");
    const double warmup = std::min(0.5, options.storageTime / 4);
    if (!options.storageDir.empty()) {
        // A test file of its own, of no name: it goes with the program however that ends.
        std::string why;
        bool inMemory = false;
        const int fd =
            platform::MakeTestFile(options.storageDir, options.storageSize, why, inMemory);
        if (fd < 0)
            return fail(why);
        if (inMemory)
            run.note = options.storageDir +
                       " keeps its files in memory (tmpfs): the figures are of memory, not of a "
                       "disk";
        run.testFile = true;
        run.device = options.storageDir + " (a test file of " +
                     std::to_string(options.storageSize >> 20) + " MiB)";
        run.deviceBytes = options.storageSize;
        for (const StorageProfile& profile : kStorageProfiles)
            for (const bool write : {true, false}) {
                if (platform::Interrupted())
                    break;
                run.profiles.push_back(RunStorageProfile(fd, run.deviceBytes, 4096, profile,
                                                         options.storageTime, warmup, run.engine,
                                                         {}, write, options.storageThreads));
                if (const std::string& failure = run.profiles.back().failure; !failure.empty()) {
                    Complain(std::string("storage: ") + run.profiles.back().profile + " " +
                             run.profiles.back().direction + ": " + failure);
                    complete = false;
                }
            }
        platform::CloseDrive(fd);
        run.ran = !run.profiles.empty();
        if (run.profiles.size() < 2 * std::size(kStorageProfiles)) {
            run.message = platform::InterruptedWords();
            complete = false;
        }
        return run;
    }
    const std::map<char, platform::DriveInfo> drives = platform::CurrentDrives();
    const auto mapped = drives.find(options.drive);
    if (mapped == drives.end())
        return fail("no drive is mapped to " + run.drive);
    run.device = mapped->second.device;
    const std::vector<platform::DriveDetails> details = platform::DetailsOf({*mapped});
    run.deviceBytes = details.empty() ? -1 : details.front().bytes;
    const std::size_t alignment = details.empty() || details.front().logicalSector <= 0
                                      ? 4096
                                      : std::size_t(details.front().logicalSector);
    // Read-only, past the page cache: nothing is ever written to a drive.
    int error = 0;
    const int fd = platform::OpenForDirectReads(run.device, error);
    if (fd < 0)
        return fail(run.device + ": " +
                    (error == EINVAL ? "refuses direct I/O (O_DIRECT), which the storage test "
                                       "reads with: its reads would come from the page cache"
                                     : platform::DriveErrorText(error)));
    if (run.deviceBytes <= 0) {
        platform::CloseDrive(fd);
        return fail(run.device + ": its size is not known");
    }
    // Each profile reads its I/O's size at least once.
    std::size_t largest = 0;
    for (const StorageProfile& profile : kStorageProfiles)
        largest = std::max(largest, profile.bytes);
    if (run.deviceBytes < (long long)largest) {
        platform::CloseDrive(fd);
        return fail(run.device + ": " + std::to_string(run.deviceBytes) +
                    " bytes, smaller than the storage profiles' reads of " +
                    std::to_string(largest >> 20) + " MiB");
    }
    // What the kernel counts of the drive: the sectors the devices under it read (where its
    // reads came from), and the drive's own time in flight (the depth it saw).
    const platform::ResolvedDrive resolved(options.drive - 'A');
    const DriveCounters counters{[&resolved] { return resolved.SectorsRead(); },
                                 [&run] {
                                     const platform::BlockCounters c =
                                         platform::OwnBlockCounters(run.device);
                                     return std::pair{c.sectorsRead, c.inFlightMs};
                                 }};
    for (const StorageProfile& profile : kStorageProfiles) {
        if (platform::Interrupted())
            break;
        if (platform::StandardErrorIsTerminal())
            std::fprintf(stderr, "\rstorage: %s on %s\033[K",
                         StorageProfileName(profile, options.storageThreads).c_str(),
                         platform::Printable(run.device).c_str());
        run.profiles.push_back(RunStorageProfile(fd, run.deviceBytes, alignment, profile,
                                                 options.storageTime, warmup, run.engine, counters,
                                                 false, options.storageThreads));
        if (const std::string& why = run.profiles.back().failure; !why.empty()) {
            if (platform::StandardErrorIsTerminal())
                std::fputs("\r\033[K", stderr);
            Complain("storage: " + run.profiles.back().profile + ": " + why);
            complete = false;
        }
    }
    if (platform::StandardErrorIsTerminal())
        std::fprintf(stderr, "\r\033[K");
    platform::CloseDrive(fd);
    run.ran = !run.profiles.empty();
    if (run.profiles.size() < std::size(kStorageProfiles)) {
        run.message = platform::InterruptedWords() + " after " +
                      std::to_string(run.profiles.size()) + " profiles";
        complete = false;
    }
    return run;
}

int RunWith(CliOptions options, const std::string& help, const std::string& helpCommand, int argc,
            char** argv) {
    ResolveThreads(options);
    if (!options.error.empty()) {
        Complain(std::string(options.error) + " (see " + helpCommand + ")");
        return exit_code::kUsage;
    }
    if (options.help) {
        std::fputs(help.c_str(), stdout);
        return exit_code::kOk;
    }
    if (options.version) {
        std::puts("kinetra-cli " KINETRA_VERSION);
        return exit_code::kOk;
    }
    if (options.listDrives)
        return Emit(options, FindFormat(DriveFormats(), options.format)
                                 ->write(platform::DetailsOf(platform::CurrentDrives())))
                   ? exit_code::kOk
                   : exit_code::kFailed;
    if (!OutputsWritable(options))
        return exit_code::kFailed;
    // A process of the run ends with the run, however it ends; Ctrl-C and SIGTERM stop the
    // run at the next boundary, keeping what it measured.
    if (!options.asProcess.empty() && !platform::EndWithParent())
        return exit_code::kFailed;
    platform::CatchInterrupts(platform::StandardErrorIsTerminal());
    MachineInfo machine = ProbeRunMachine();
    const std::string started = platform::UtcNow();
    const double startedSeconds = platform::SecondsSinceEpoch();

    RunOutcome run;
    // The video test always runs in a process of its own (see RunInProcesses), so that a
    // display lost under it leaves the other tests' report.
    const bool svgaAsked = options.tests.Has(CliTest::Svga);
    // The references, read once here: a file that cannot be read is said before any test
    // (and before any process of the run would say it again).
    ResultsValues references{};
    if (!ReadReferences(options, references))
        return exit_code::kUsage;
    if (!options.against.empty())
        return RunGate(options, machine, started, startedSeconds);
    if (options.asProcess.empty() && (ProcessCount(options) > 1 || svgaAsked)) {
        run = RunInProcesses(options, machine);
    } else {
        run = RunHere(options, references, machine, argc, argv);
    }
    // The memory test, after the others, in this process: the run's processes have ended, so
    // nothing else of the run shares the caches or the memory's bandwidth.
    const MemoryCurve memory = MeasureMemory(options, run.complete);
    const StorageRun storage = MeasureStorage(options, run.complete);
    if (machine.platform.empty()) // no test opened a display
        machine.platform = "none";
    machine.atEnd = platform::ProbeLoad();
    bool complete = run.complete;
    RunDescription description{
        run.reports, machine, options, started, platform::SecondsSinceEpoch(), startedSeconds, {}};
    SetContention(description.machine, description.tests);
    description.memoryAsked = options.tests.Has(CliTest::Memory);
    description.memory = memory;
    description.storageAsked = options.tests.Has(CliTest::Storage);
    description.storage = storage;
    const int signal = platform::Interrupted();
    if (signal)
        description.interrupted = platform::SignalName(signal);
    // Stopped by a request: its status says by which signal, as a shell reports one.
    const int status = signal     ? exit_code::kInterruptedBase + signal
                       : complete ? exit_code::kOk
                                  : exit_code::kFailed;
    // The metrics this run replaces keep, for a test that fails now, when it last succeeded.
    if (options.format == "openmetrics" && !options.output.empty()) {
        std::string old, unread;
        if (platform::ReadRegularFile(options.output, kMaxMetricsBytes, old, unread))
            description.lastSuccess = LastSuccesses(old, platform::SecondsSinceEpoch());
    }

    // A process of a run hands its record to the run that started it, which writes the files.
    if (!options.asProcess.empty()) {
        std::fputs(FormatRecord(description).c_str(), stdout);
        return status;
    }

    // An interrupted run's averages are not what the results file holds: the old one stays.
    if (!options.save.empty() && signal) {
        Complain(std::string("interrupted (") + description.interrupted + "): " + options.save +
                 " is not written");
    } else if (!options.save.empty()) {
        try {
            ResultsValues averages{}; // a test that did not run is saved as 0
            for (const TestReport& r : run.reports)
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
        (machine.facts.cpuModel.empty() ? "this machine" : machine.facts.cpuModel) +
        (machine.facts.host.empty() ? "" : " on " + machine.facts.host) + ", " +
        started.substr(0, 10);
    if (!options.plot.empty()) {
        // One picture, or the memory curve's above the storage latencies' where both ran.
        std::vector<std::string> pictures;
        if (description.memoryAsked)
            pictures.push_back(MemoryPlot(memory, whose));
        if (description.storageAsked)
            pictures.push_back(StoragePlot(storage, whose));
        if (!WriteText(options.plot, svg::Stacked(pictures, svg::kPlotWidth, svg::kPlotHeight),
                       CFile::modeReplace))
            complete = false;
    }

    // The format was checked with the options: it is in the table.
    const std::string text = FindFormat(RunFormats(), options.format)->write(description);
    const bool emitted = Emit(options, text);
    return signal ? status : emitted && complete ? exit_code::kOk : exit_code::kFailed;
}

} // namespace

int RunCommand(const Command& self, std::span<const Command> all, int argc, char** argv) {
    return RunWith(ParseCliOptions(argc, argv, CommandNames(all)), CommandHelp(self, all),
                   "kinetra-cli --help", argc, argv);
}

int ListDrivesCommand(const Command& self, std::span<const Command> all, int argc, char** argv) {
    const CliOptions options = ParseDriveListOptions(argc, argv);
    return RunWith(options, CommandHelp(self, all), "kinetra-cli list-drives --help", argc, argv);
}

} // namespace kinetra
