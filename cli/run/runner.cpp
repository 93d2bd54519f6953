#include "cli/run/runner.h"

#include "platform/core/seam.h"

#include "bench/cache.h"
#include "bench/cpu.h"
#include "bench/fpu.h"
#include "bench/threads.h"
#include "platform/core/perf_counter.h"
#include "platform/linux/contention.h"
#include "platform/linux/cpus.h"
#include "platform/linux/interrupt.h"
#include "platform/linux/memory_facts.h"

#include "bench/measurement.h"
#include "cli/command/command.h"
#include "cli/record/reader.h"
#include "cli/report/common.h"
#include "platform/core/cstring.h"
#include "platform/core/message_box.h"
#include "platform/linux/machine.h"
#include "platform/linux/sector_read.h"
#include "stats/result_stats.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <type_traits>

namespace kinetra {

namespace {

// The single results of the test under way: the first result each measurement adds (the
// Disk test adds an extra zero after some, which is no measurement).
struct Collected : CBenchTest::ResultObserver {
    const CBenchTest* current = nullptr;
    std::vector<double> firsts;
    int added = 0;
    void Added(const CBenchTest& test, double result) override {
        if (&test == current && added++ == 0)
            firsts.push_back(result);
    }
};

// A test that cannot start says why in a message box: here the words go to standard error
// and are kept for the report.
struct Messages : platform::MessageBoxes {
    std::string last;
    bool aloud = true;
    int Show(const std::string& text, UINT) override {
        if (aloud)
            Complain(text);
        last = text;
        return IDOK_RESULT;
    }
};

// Why a test did not run or stopped, on standard error. A process of the run says nothing of
// it: its record carries the words, and the run says them once for all its processes.
void Say(const CliOptions& options, const std::string& text) {
    if (options.asProcess.empty())
        Complain(text);
}

// Whether a series has had its runs before run `k`, with `measured` seconds timed so far:
// exactly --runs, or at least kMinRuns and --min-time.
bool SeriesDone(const CliOptions& options, int k, double measured) {
    return options.runs > 0 ? k > options.runs : k > kMinRuns && measured >= options.minTime;
}

// The progress line on a terminal: the run's share done, the time left at the pace so far and
// the test now running, rewritten at most a few times a second (between runs, never inside
// one). A process of the run knows which of how many it is and when the run started.
class ProgressLine {
public:
    ProgressLine(bool on, const CliOptions& options) : on_(on) {
        if (!on_)
            return;
        std::sscanf(options.asProcess.c_str(), "%d/%d", &process_, &processes_);
        process_ = std::max(1, process_);
        processes_ = std::max(process_, processes_);
        started_ = options.runStarted > 0 ? options.runStarted : platform::SecondsSinceEpoch();
        for (const CliTestEntry& e : kCliTests)
            if (e.info && options.tests.Has(e.test))
                series_ += options.threads > 1 && e.onThreads ? 2 : 1;
        series_ = std::max(1, series_);
    }
    // The series `label` is `within` done (0 to 1); `done` series of this process before it.
    void Show(const std::string& label, double within) {
        if (!on_)
            return;
        const double now = platform::SecondsSinceEpoch();
        if (now - shown_ < 0.25)
            return;
        shown_ = now;
        const double share =
            (process_ - 1 + (done_ + std::clamp(within, 0.0, 1.0)) / series_) / processes_;
        std::string left = "";
        if (share > 0.02) {
            const int seconds = int(std::lround((now - started_) * (1 - share) / share));
            left = seconds >= 60 ? ", about " + std::to_string(seconds / 60) + " min " +
                                       std::to_string(seconds % 60) + " s left"
                                 : ", about " + std::to_string(seconds) + " s left";
        }
        const std::string of = processes_ > 1 ? " (process " + std::to_string(process_) + "/" +
                                                    std::to_string(processes_) + ")"
                                              : "";
        std::fprintf(stderr, "\r%3d %% %s%s%s\033[K", int(100 * share), label.c_str(), of.c_str(),
                     left.c_str());
    }
    // A series has ended: the line is cleared.
    void SeriesDone() {
        ++done_;
        if (on_)
            std::fprintf(stderr, "\r\033[K");
        shown_ = 0;
    }

private:
    bool on_;
    int process_ = 1, processes_ = 1, series_ = 0, done_ = 0;
    double started_ = 0, shown_ = 0;
};

// How far a series is: by its runs (--runs) or by the further of kMinRuns and --min-time.
double SeriesShare(const CliOptions& options, int k, double measured) {
    if (options.runs > 0)
        return double(k - 1) / options.runs;
    const double byRuns = double(k - 1) / kMinRuns;
    return options.minTime > 0 ? std::min(byRuns, measured / options.minTime) : byRuns;
}

// How long each thread runs its test back to back in a round of all threads: long beside a
// run (the longest, FPU's, takes about 20 ms; Cache's 1.6 ms) and beside waking a thread.
constexpr double kThreadWindowSeconds = 0.1;

// The series of `kind` on `options.threads` threads at once, as the series on one thread is run:
// a warm-up round that is not counted, then rounds until kMinRuns and the measured time (of
// the rounds' windows) are reached, or exactly --runs rounds; after each, a round of the first
// thread alone.
TestReport RunOnThreads(const CliOptions& options, const TestInfo& info, double reference,
                        ProgressLine& progress) {
    TestReport r;
    r.info = &info;
    r.threads = options.threads;
    r.reference = reference;
    std::vector<int> cpus = platform::ThreadCpus(platform::ProbeCpus());
    if (int(cpus.size()) < options.threads) {
        r.message = "this process may run on " + std::to_string(cpus.size()) + " CPUs, not " +
                    std::to_string(options.threads);
        Say(options, std::string(info.key) + ": " + r.message);
        return r;
    }
    cpus.resize(std::size_t(options.threads));
    const TestMaker maker = info.kind == TestKind::Cpu   ? MakerOf<CCpuTest>()
                            : info.kind == TestKind::Fpu ? MakerOf<CFpuTest>()
                                                         : MakerOf<CCacheTest>();
    ThreadTeam team(cpus, maker, reference);
    if (!team.PinFailure().empty()) {
        r.message = team.PinFailure();
        Say(options, std::string(info.key) + ": " + r.message);
        return r;
    }
    r.cpus = cpus;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::vector<ThreadTiming> timings;
    const auto round = [&](bool firstAlone) {
        if (!team.Round(timings, kThreadWindowSeconds, firstAlone)) {
            r.message = "a thread's test could not start";
            return false;
        }
        for (std::size_t i = 0; i < timings.size(); ++i)
            if (timings[i].runs > 0 && timings[i].cpu != cpus[i]) {
                r.message = "a thread pinned to CPU " + std::to_string(cpus[i]) + " ran on CPU " +
                            std::to_string(timings[i].cpu);
                return false;
            }
        return true;
    };
    const std::string label = std::string(info.key) + " x" + std::to_string(options.threads);
    const bool fixed = options.runs > 0;
    if (!fixed) {
        progress.Show(label + " warm-up", 0);
        if (!round(false)) {
            Say(options, std::string(label) + ": " + r.message);
            return r;
        }
    }
    r.ran = true;
    double measured = 0;
    platform::Contention contention; // of the counted rounds' threads, together
    for (int k = 1; k <= kMaxRuns; ++k) {
        if (SeriesDone(options, k, measured))
            break;
        if (platform::Interrupted()) {
            r.ran = k > 1;
            r.stopped = k > 1;
            r.message = platform::InterruptedWords();
            break;
        }
        progress.Show(label, SeriesShare(options, k, measured));
        if (!round(false)) {
            r.ran = k > 1;
            r.stopped = k > 1;
            Say(options, std::string(label) + ": " + r.message);
            break;
        }
        r.results.push_back(SumOfThreads(timings));
        for (const ThreadTiming& t : timings) {
            contention.Add(t.before, t.after);
            r.threadMin = std::isnan(r.threadMin) ? t.result : std::min(r.threadMin, t.result);
            r.threadMax = std::isnan(r.threadMax) ? t.result : std::max(r.threadMax, t.result);
        }
        measured += CommonSeconds(timings, frequency.QuadPart);
        ++r.runs;
        // The first thread alone on its CPU, at once: the single figure of this phase.
        if (!round(true)) {
            r.stopped = true;
            Say(options, std::string(label) + ": " + r.message);
            break;
        }
        r.soloResults.push_back(timings.front().result);
    }
    progress.SeriesDone();
    r.waitShare = contention.WaitShare();
    double sum = 0;
    for (double v : r.results)
        sum += v;
    r.average = r.results.empty() ? 0 : sum / double(r.results.size());
    r.score = ScoreOf(r.average, r.reference);
    return r;
}

// The cautions a finished series comes with: Svga on Wayland or at the refresh rate, and
// where the Disk test's reads came from (with the drive's details).
void AddNotes(TestReport& r, const CliOptions& options, const MachineInfo& machine) {
    const TestKind kind = r.info->kind;
    if (kind == TestKind::Svga && r.ran && machine.platform == "wayland")
        r.note = "on Wayland the frames reach the compositor when the test ends: the figure is "
                 "the drawing rate, not comparable with one from X11";
    if (kind == TestKind::Svga && r.ran && machine.refreshHz > 0) {
        const ResultStats s = StatsOf(r.results);
        if (std::fabs(s.median - machine.refreshHz) < 0.05 * machine.refreshHz)
            r.note = "close to the display's refresh rate: frames may be capped by the compositor";
    }
    if (kind == TestKind::Disk) {
        r.drive = std::string(1, options.drive) + ":";
        for (const platform::DriveDetails& d : platform::DetailsOf(platform::CurrentDrives()))
            if (d.letter == options.drive) {
                r.device = d.info.device;
                r.deviceBytes = d.bytes;
                r.sectorBytes = d.logicalSector;
            }
    }
    if (kind == TestKind::Disk && r.ran) {
        for (const std::string& v : r.reads)
            if (v == "cache?")
                r.note = "the device read fewer sectors than asked: some reads may have come "
                         "from a cache";
            else if (v == "page cache")
                r.note = "no sector was read from the device: the reads came from the page "
                         "cache, not the disk";
    }
}

} // namespace

RunOutcome RunTests(const CliOptions& options, TestSet& set, const MachineInfo& machine,
                    bool showProgress) {
    CBenchTest* const* tests = set.tests;
    CDiskTest& disk = *set.disk;
    Messages messages;
    messages.aloud = options.asProcess.empty();
    std::string& lastMessage = messages.last;
    const platform::Installed<platform::MessageBoxes> boxes(platform::SetMessageBoxes, &messages);
    Collected collected;
    const platform::Installed<CBenchTest::ResultObserver> observer(CBenchTest::SetResultObserver,
                                                                   &collected);

    ProgressLine progress(showProgress, options);
    std::vector<TestReport> reports;
    bool allRan = true;
    for (int t = 0; t < kTestCount; ++t) {
        if (!options.tests.Has(kTestInfo[t]))
            continue;
        const TestKind kind = kTestInfo[t].kind;
        TestReport r;
        r.info = &kTestInfo[t];
        r.ran = true;
        collected.current = tests[t];
        collected.firsts.clear();
        if (platform::Interrupted()) {
            r.ran = false;
            r.message = platform::InterruptedWords();
        } else if (kind == TestKind::Svga && set.svgaMissing) {
            r.ran = false;
            r.message = set.svgaMissing;
            Say(options, std::string("svga: ") + set.svgaMissing);
        }
        bool shortRead = false; // the drive ended before the run's last read
        // One measurement; false when it could not start: it added no result (and said why
        // in a message, kept in lastMessage).
        auto measure = [&] {
            collected.added = 0;
            lastMessage.clear();
            const int before = tests[t]->ResultCount();
            if (kind == TestKind::Disk)
                disk.RunOnDrive(options.drive);
            else
                tests[t]->Run();
            const bool added = tests[t]->ResultCount() > before;
            if (!added && kind == TestKind::Disk && !disk.LastFailure().empty()) {
                Say(options, std::string("disk: ") + disk.LastFailure());
                // The window's words, and what they are of: the drive, the device and why.
                std::string why = disk.LastFailure();
                why[0] = char(std::toupper(static_cast<unsigned char>(why[0])));
                lastMessage += " " + why;
            }
            shortRead =
                added && kind == TestKind::Disk && disk.LastReadCount() < CDiskTest::kFullReads;
            return added;
        };
        const bool fixed = options.runs > 0;
        if (r.ran && !fixed) {
            // The first run pays for cold caches, page faults and a clock that has not ramped
            // up yet: it is not counted.
            progress.Show(std::string(kTestInfo[t].key) + " warm-up", 0);
            if (measure()) {
                tests[t]->Reset();
                collected.firsts.clear();
            } else {
                r.ran = false;
                r.message = lastMessage;
            }
        }
        double measured = 0; // seconds inside the timed intervals
        // The span of the counted runs on the wall clock, and their work (result times time).
        const bool rate = kind == TestKind::Cpu || kind == TestKind::Fpu || kind == TestKind::Cache;
        LARGE_INTEGER frequency, spanStart{}, spanEnd{};
        QueryPerformanceFrequency(&frequency);
        double work = 0;
        platform::Contention contention; // of the counted runs
        for (int k = 1; r.ran && k <= kMaxRuns; ++k) {
            if (SeriesDone(options, k, measured))
                break;
            // Asked to stop: the runs so far are the series, which says so.
            if (platform::Interrupted()) {
                r.ran = k > 1;
                r.stopped = k > 1;
                r.message = platform::InterruptedWords();
                break;
            }
            if (k == 1)
                QueryPerformanceCounter(&spanStart);
            progress.Show(kTestInfo[t].key, SeriesShare(options, k, measured));
            // What the host took of the run, read on either side of it (never inside).
            const platform::ThreadTimes runBefore = platform::ThreadTimesNow();
            const bool madeIt = measure();
            const platform::ThreadTimes runAfter = platform::ThreadTimesNow();
            if (!madeIt) {
                r.message = lastMessage;
                if (k == 1 && fixed) {
                    r.ran = false;
                } else {
                    // The drive went away or shrank under the series: what ran is shown, but
                    // the series is not what was asked for.
                    r.stopped = true;
                    Say(options, std::string(kTestInfo[t].key) + ": stopped after " +
                                     std::to_string(k - 1) + " runs: " + lastMessage);
                }
                break;
            }
            QueryPerformanceCounter(&spanEnd);
            contention.Add(runBefore, runAfter);
            measured += tests[t]->Elapsed();
            if (rate && !collected.firsts.empty())
                work += collected.firsts.back() * tests[t]->Elapsed();
            ++r.runs;
            if (kind == TestKind::Disk)
                r.reads.push_back(DiskReadsKey(disk.LastReads()));
            if (shortRead) {
                // The figure is of the reads the drive had room for, not of the 8 MB.
                r.stopped = true;
                r.message = "the drive ended after " + std::to_string(disk.LastReadCount()) +
                            " of the " + std::to_string(CDiskTest::kFullReads) +
                            " reads of 1 MB: the figure is of those alone";
                Say(options, std::string("disk: ") + r.message);
                break;
            }
        }
        progress.SeriesDone();
        allRan = allRan && r.ran && !r.stopped;
        r.results = collected.firsts;
        r.waitShare = contention.WaitShare();
        if (rate && r.runs > 0) {
            r.spanSeconds =
                ElapsedSeconds(spanStart.QuadPart, spanEnd.QuadPart, frequency.QuadPart);
            if (r.spanSeconds > 0)
                r.sustained = work / r.spanSeconds;
        }
        r.average = tests[t]->Average();
        r.reference = tests[t]->GetReference();
        r.score = tests[t]->Score();
        AddNotes(r, options, machine);
        reports.push_back(r);
        if (options.threads > 1 && r.ran && !platform::Interrupted() &&
            EntryOf(kTestInfo[t]).onThreads) {
            TestReport multi =
                RunOnThreads(options, kTestInfo[t], tests[t]->GetReference(), progress);
            allRan = allRan && multi.ran && !multi.stopped;
            reports.push_back(multi);
        }
    }
    SetEfficiencies(reports);
    return {reports, allRan};
}

TestReport JoinProcesses(const TestInfo& info, const std::vector<const TestReport*>& parts,
                         int processes, const std::string& missing, int threads) {
    TestReport r;
    r.info = &info;
    r.threads = threads;
    double weighted = 0, work = 0;
    int ranIn = 0;
    for (const TestReport* p : parts) {
        if (!p->ran) {
            if (r.message.empty())
                r.message = p->message;
            continue;
        }
        ++ranIn;
        r.ran = true;
        r.stopped = r.stopped || p->stopped;
        if (r.message.empty())
            r.message = p->message;
        if (r.note.empty())
            r.note = p->note;
        r.runs += p->runs;
        weighted += p->average * p->runs;
        if (std::isfinite(p->sustained) && p->spanSeconds > 0) {
            work += p->sustained * p->spanSeconds;
            r.spanSeconds += p->spanSeconds;
        }
        r.results.insert(r.results.end(), p->results.begin(), p->results.end());
        // A part of several processes (a batch of the gate) says how its results part.
        if (p->processRuns.empty())
            r.processRuns.push_back(int(p->results.size()));
        else
            r.processRuns.insert(r.processRuns.end(), p->processRuns.begin(), p->processRuns.end());
        if (p->processWaitShares.empty())
            r.processWaitShares.push_back(p->waitShare);
        else
            r.processWaitShares.insert(r.processWaitShares.end(), p->processWaitShares.begin(),
                                       p->processWaitShares.end());
        r.reads.insert(r.reads.end(), p->reads.begin(), p->reads.end());
        r.soloResults.insert(r.soloResults.end(), p->soloResults.begin(), p->soloResults.end());
        for (double v : {p->threadMin, p->threadMax}) {
            r.threadMin = std::isnan(r.threadMin) || v < r.threadMin ? v : r.threadMin;
            r.threadMax = std::isnan(r.threadMax) || v > r.threadMax ? v : r.threadMax;
        }
        if (r.cpus.empty())
            r.cpus = p->cpus;
        if (r.drive.empty())
            r.drive = p->drive;
        if (r.device.empty()) {
            r.device = p->device;
            r.deviceBytes = p->deviceBytes;
            r.sectorBytes = p->sectorBytes;
        }
    }
    if (ranIn < processes && r.message.empty() && (ranIn > 0 || !missing.empty()))
        r.message = !missing.empty() ? missing
                                     : "ran in " + std::to_string(ranIn) + " of " +
                                           std::to_string(processes) + " processes";
    r.stopped = r.stopped || (ranIn > 0 && ranIn < processes);
    r.waitShare = MeanWaitShare(r.processWaitShares);
    // The average of all runs, each process weighted by its runs (what one record holding
    // them all would show, but for Disk's extra zero results).
    r.average = r.runs > 0 ? weighted / r.runs : 0;
    if (r.spanSeconds > 0)
        r.sustained = work / r.spanSeconds;
    if (!parts.empty()) // every process has the same reference
        r.reference = parts.front()->reference;
    r.score = ScoreOf(r.average, r.reference);
    return r;
}

RunOutcome RunInProcesses(const CliOptions& options, MachineInfo& machine) {
    const int processes = ProcessCount(options);
    std::vector<std::string> args = {"run", "--processes=1"};
    // Written as the option reads it, whatever locale a library it loads set.
    if (options.runs > 0)
        args.push_back("--runs=" + std::to_string(options.runs));
    else
        args.push_back("--min-time=" + platform::FormatShortest(options.minTime));
    args.push_back("--as-process-since=" +
                   platform::FormatShortest(options.runStarted > 0
                                                ? options.runStarted
                                                : platform::SecondsSinceEpoch()));
    args.push_back(std::string("--drive=") + options.drive + ":");
    if (!options.reference.empty())
        args.push_back("--reference=" + options.reference);
    if (options.threads > 1)
        args.push_back("--threads=" + std::to_string(options.threads));
    // The video test in a process of its own: a display lost under it ends that process (the
    // window system's library exits), and the other tests' results stay.
    std::vector<TestSelection> groups;
    // The memory and storage tests run in the run's own process, after these.
    const TestSelection inProcesses = options.tests.Where(&CliTestEntry::inProcesses);
    for (bool apart : {false, true})
        if (const TestSelection group = inProcesses.Where(&CliTestEntry::processOfItsOwn, apart);
            !group.Empty())
            groups.push_back(group);
    const TestSelection svga{CliTest::Svga};

    std::vector<RunRecord> parts;
    bool complete = true, displayTaken = false, svgaCannotRun = false;
    std::string failure[kTestCount]; // why a process of a test's group made no record
    int finished = 0;                // processes whose every group made its record
    std::set<std::string> said;      // the failures said so far
    for (int k = 1; k <= processes && !platform::Interrupted(); ++k, ++finished)
        for (const TestSelection& group : groups) {
            if (group == svga && svgaCannotRun)
                continue;
            std::vector<std::string> a = args;
            const std::string keys = group.Keys();
            a.push_back("--tests=" + keys);
            a.push_back(
                "--as-process=" + std::to_string(options.processesBefore + k) + "/" +
                std::to_string(options.processesInAll > 0 ? options.processesInAll : processes));
            int status = -1;
            const std::string out = platform::RunSelf(a, status);
            // A process that a request to stop cut short is not kept: only whole ones are.
            if (platform::Interrupted() && status != 0) {
                complete = false;
                --finished;
                break;
            }
            ProcessOutput output = ParseProcessOutput(out);
            if (!output.whole) {
                const std::string why = status < 0 || status >= 128 ? platform::EndedWords(status)
                                        : group == svga
                                            ? "ended without a record: the display may be gone"
                                            : "ended without a record (" + output.error + ")";
                const std::string what = "process " + std::to_string(k) + " of " +
                                         std::to_string(processes) + " (" + keys + ") " + why;
                Complain(what);
                for (int t = 0; t < kTestCount; ++t)
                    if (group.Has(kTestInfo[t]) && failure[t].empty())
                        failure[t] =
                            (group == svga ? "the video test could not finish: " : "") + what;
                complete = false;
                continue;
            }
            RunRecord part = std::move(*output.record);
            complete = complete && status == 0;
            // What stopped a test in this process, said once however many processes it stopped.
            for (const TestReport& r : part.tests) {
                const std::string label =
                    r.info->key + (r.threads > 1 ? " x" + std::to_string(r.threads) : "");
                if ((!r.ran || r.stopped) && !r.message.empty() && !platform::Interrupted() &&
                    said.insert(label + ": " + r.message).second)
                    Complain(label + ": " + r.message);
            }
            // No display or no video module: the next processes would only say it again.
            if (group == svga)
                for (const TestReport& r : part.tests)
                    svgaCannotRun = svgaCannotRun || !r.ran;
            if (!displayTaken && !part.machine.platform.empty() &&
                part.machine.platform != "none") {
                machine.platform = part.machine.platform;
                machine.refreshHz = part.machine.refreshHz;
                machine.scaleFactor = part.machine.scaleFactor;
                displayTaken = true;
            }
            parts.push_back(std::move(part));
        }
    if (!displayTaken && !parts.empty())
        machine.platform = parts.back().machine.platform;
    if (platform::Interrupted()) {
        complete = false;
        for (std::string& why : failure)
            if (why.empty())
                why = platform::InterruptedWords() + " after " + std::to_string(finished) + " of " +
                      std::to_string(processes) + " processes";
    }

    RunOutcome outcome;
    for (int t = 0; t < kTestCount; ++t) {
        if (!options.tests.Has(kTestInfo[t]))
            continue;
        const bool onThreads = options.threads > 1 && EntryOf(kTestInfo[t]).onThreads;
        for (int threads : {1, onThreads ? options.threads : 0}) {
            if (threads == 0)
                continue;
            std::vector<const TestReport*> of;
            for (const RunRecord& p : parts)
                for (const TestReport& r : p.tests)
                    if (r.info == &kTestInfo[t] && r.threads == threads)
                        of.push_back(&r);
            // A process whose test did not run on one thread made no report on many.
            if (threads > 1 && of.empty())
                continue;
            TestReport r = JoinProcesses(kTestInfo[t], of, processes, failure[t], threads);
            r.drive =
                kTestInfo[t].kind == TestKind::Disk ? std::string(1, options.drive) + ":" : "";
            complete = complete && r.ran && !r.stopped;
            outcome.reports.push_back(r);
        }
    }
    SetEfficiencies(outcome.reports);
    outcome.complete = complete;
    return outcome;
}

namespace {

// The record of a test run in a fresh process of this program (`args`); where it made none,
// why not, in `why`: "interrupted (SIGINT) before it started", "the test's process was killed
// by signal 9 (Killed)".
std::optional<RunRecord> RecordOfProcess(const std::vector<std::string>& args, std::string& why,
                                         bool& whole) {
    whole = false;
    if (platform::Interrupted()) {
        why = platform::InterruptedWords() + " before it started";
        return std::nullopt;
    }
    int status = -1;
    const std::string out = platform::RunSelf(args, status);
    ProcessOutput output = ParseProcessOutput(out);
    whole = output.whole;
    if (!whole)
        why = platform::Interrupted()
                  ? platform::InterruptedWords()
                  : "the test's process was " + (status == 0 ? std::string("ended without a record")
                                                             : platform::EndedWords(status));
    return std::move(output.record);
}

// What a process killed on the way is said with: the memory limit it ran under, if any.
std::string LimitWords(const std::string& why) {
    const platform::MemoryRoom room = platform::ProbeMemoryRoom();
    return why.rfind("the test's process was", 0) == 0 && room.cgroupLimit > 0
               ? ", under a cgroup's memory limit of " + std::to_string(room.cgroupLimit >> 20) +
                     " MiB"
               : std::string();
}

} // namespace

StorageRun MeasureStorageApart(const CliOptions& options) {
    std::vector<std::string> args = {"run",
                                     "--tests=storage",
                                     "--as-process=1/1",
                                     std::string("--drive=") + options.drive + ":",
                                     "--storage-time=" +
                                         platform::FormatShortest(options.storageTime),
                                     "--storage-threads=" + std::to_string(options.storageThreads),
                                     "--storage-runs=" + std::to_string(options.storageRuns),
                                     "--storage-preset=" + options.storagePreset};
    if (!options.storageDir.empty()) {
        args.push_back("--storage-dir=" + options.storageDir);
        args.push_back("--storage-size=" + std::to_string(options.storageSize));
    }
    std::string why = "the test's process ended without the storage test";
    const bool stoppedBefore = platform::Interrupted() != 0;
    bool whole = false;
    std::optional<RunRecord> part = RecordOfProcess(args, why, whole);
    if (part && part->hasStorage && whole)
        return std::move(part->storageRun);
    // Cut short (the memory limit's kill): the windows measured before it are kept.
    if (part && part->hasStorage) {
        StorageRun run = std::move(part->storageRun);
        run.message = "cut short: " + why + LimitWords(why) + "; the windows measured before it " +
                      "are kept";
        Complain("storage: " + run.message);
        return run;
    }
    StorageRun run;
    run.drive = options.storageDir.empty() ? std::string(1, options.drive) + ":" : "";
    run.secondsEach = options.storageTime;
    run.windows = options.storageRuns;
    run.preset = options.storagePreset;
    run.message = why;
    if (!stoppedBefore)
        Complain("storage: " + run.message);
    return run;
}

MemoryCurve MeasureMemoryApart(const CliOptions& options) {
    std::vector<std::string> args = {"run", "--tests=memory", "--as-process=1/1"};
    if (options.threads > 1)
        args.push_back("--threads=" + std::to_string(options.threads));
    std::string why = "the test's process ended without the memory test";
    MemoryCurve curve;
    bool whole = false;
    if (std::optional<RunRecord> part = RecordOfProcess(args, why, whole);
        part && part->hasMemory) {
        curve = std::move(part->memory);
        curve.plateaus = PlateausOf(curve.points, curve.caches);
        // Cut short (the memory limit's kill): the sets measured before it are kept.
        if (!whole)
            curve.message = "cut short: " + why + LimitWords(why) + "; the " +
                            std::to_string(curve.points.size()) +
                            " working sets measured before it are kept";
        return curve;
    }
    curve.caches = platform::KernelCaches();
    // A process the kernel killed under a cgroup's limit: the limit is said with it.
    curve.message = why + LimitWords(why);
    return curve;
}

} // namespace kinetra
