#include "cli/run/run_command.h"

#include "bench/cache.h"
#include "bench/cpu.h"
#include "bench/disk.h"
#include "bench/fpu.h"
#include "bench/storage_session.h"
#include "cli/command/command.h"
#include "cli/command/exit_codes.h"
#include "cli/model/run.h"
#include "cli/publish/metrics_file.h"
#include "cli/record/reader.h"
#include "cli/report/formats.h"
#include "cli/report/json.h"
#include "cli/report/memory.h"
#include "cli/report/metrics.h"
#include "cli/run/gate.h"
#include "cli/run/options.h"
#include "cli/run/outputs.h"
#include "cli/run/runner.h"
#include "cli/svga/loader.h"
#include "platform/core/carchive.h"
#include "platform/core/text.h"
#include "platform/linux/cpus.h"
#include "platform/linux/interrupt.h"
#include "platform/linux/machine.h"
#include "platform/linux/memory_facts.h"
#include "results/results_file.h"

#include <cstdio>
#include <cstdlib>

namespace kinetra {

namespace {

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

// The machine as the run starts on it: its facts, its limits, how busy it is. A process of
// the run tells only its limits: the run has the rest (and the processor's description, which
// the kernel makes anew for each reading, costs a process of one run a twentieth of its time).
MachineInfo ProbeRunMachine(bool processOfARun) {
    MachineInfo machine;
    machine.version = KINETRA_VERSION;
    const platform::CpuFacts cpus = platform::ProbeCpus();
    machine.allowedCpus = cpus.allowed;
    machine.cpuQuota = cpus.quotaCpus;
    if (!processOfARun) {
        const std::string cpuinfo = platform::ReadCpuInfo();
        machine.facts = platform::ProbeMachine(cpuinfo);
        machine.atStart = platform::ProbeLoad(cpuinfo);
    }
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

// A record of what this process of the run has measured so far, for the run that started it:
// a kill later (the memory limit's) leaves it (ProcessOutput).
void HandBackSoFar(RunDescription soFar) {
    soFar.soFar = true;
    std::fputc(kRecordSeparator, stdout);
    std::fputs(FormatRecord(soFar).c_str(), stdout);
    std::fflush(stdout);
}

// The memory test: in a process of its own, which measures it where it is that process.
MemoryCurve MeasureMemory(const CliOptions& options) {
    if (options.asProcess.empty())
        return MeasureMemoryApart(options);
    platform::KillFirstWhenMemoryRunsOut();
    MemoryOptions asked;
    if (options.threads > 1) {
        asked.cpus = platform::ThreadCpus(platform::ProbeCpus());
        asked.cpus.resize(std::size_t(options.threads));
    }
    if (platform::StandardErrorIsTerminal())
        asked.progress = [](std::size_t bytes) {
            std::fprintf(stderr, "\rmemory: %s   ", SizeText(bytes).c_str());
        };
    asked.measured = [](const MemoryCurve& curve) {
        RunDescription soFar;
        soFar.memoryAsked = true;
        soFar.memory = curve;
        soFar.memory.ran = true;
        HandBackSoFar(soFar);
    };
    const MemoryCurve memory = kinetra::MeasureMemory(asked);
    if (asked.progress)
        std::fprintf(stderr, "\r%40s\r", "");
    return memory;
}

// The storage test in a process of its own (in a session of its own, as the run's other
// processes), which measures it where it is that process: each profile's progress shown on a
// terminal, what went wrong said after.
StorageRun MeasureStorage(const CliOptions& options) {
    if (options.asProcess.empty())
        return MeasureStorageApart(options);
    StorageRequest request;
    request.drive = options.drive;
    request.folder = options.storageDir;
    request.fileBytes = options.storageSize;
    request.seconds = options.storageTime;
    request.threads = options.storageThreads;
    request.windows = options.storageRuns;
    request.preset = FindStoragePreset(options.storagePreset);
    const bool terminal = platform::StandardErrorIsTerminal();
    if (terminal)
        request.starting = [&options](const std::string& profile, int window,
                                      const std::string& device) {
            std::fprintf(stderr, "\rstorage: %s, window %d of %d, on %s\033[K", profile.c_str(),
                         window, options.storageRuns, platform::Printable(device).c_str());
        };
    request.measured = [](const StorageRun& run) {
        RunDescription soFar;
        soFar.storageAsked = true;
        soFar.storage = run;
        HandBackSoFar(soFar);
    };
    const StorageRun run = kinetra::MeasureStorage(request);
    if (terminal)
        std::fputs("\r\033[K", stderr);
    if (!run.message.empty() && !platform::Interrupted())
        Complain("storage: " + run.message);
    for (const StorageFigures& f : run.profiles)
        if (!f.failure.empty())
            Complain("storage: " + f.profile + (run.testFile ? " " + f.direction : "") + ": " +
                     f.failure);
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
    MachineInfo machine = ProbeRunMachine(!options.asProcess.empty());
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
    // The memory test, after the others: the run's processes have ended, so nothing else of
    // the run shares the caches or the memory's bandwidth. Then the storage test, in the
    // run's own process.
    const bool memoryAsked = options.tests.Has(CliTest::Memory);
    const MemoryCurve memory = memoryAsked ? MeasureMemory(options) : MemoryCurve{};
    if (memoryAsked && options.asProcess.empty() && !MemoryComplete(memory) &&
        !platform::Interrupted())
        Complain("memory: " + memory.message);
    const bool storageAsked = options.tests.Has(CliTest::Storage);
    const StorageRun storage = storageAsked ? MeasureStorage(options) : StorageRun{};
    run.complete = run.complete && (!memoryAsked || MemoryComplete(memory)) &&
                   (!storageAsked || StorageComplete(storage));
    if (machine.platform.empty()) // no test opened a display
        machine.platform = "none";
    if (options.asProcess.empty())
        machine.atEnd = platform::ProbeLoad();
    bool complete = run.complete;
    RunDescription description{
        run.reports, machine, options, started, platform::SecondsSinceEpoch(), startedSeconds, {}};
    SetContention(description.machine, description.tests);
    description.memoryAsked = memoryAsked;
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
        if (platform::ReadRegularFile(options.output, kMaxMetricsBytes, old, unread)) {
            description.lastSuccess = LastSuccesses(old, platform::SecondsSinceEpoch());
            if (MetricsTextProblem(old).empty())
                description.replacedMetrics = old;
        }
    }

    // A process of a run hands its record to the run that started it, which writes the files.
    if (!options.asProcess.empty()) {
        std::fputc(kRecordSeparator, stdout);
        std::fputs(FormatRecord(description).c_str(), stdout);
        return status;
    }

    const bool written = WriteOutputs(description);
    return signal ? status : written && complete ? exit_code::kOk : exit_code::kFailed;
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
