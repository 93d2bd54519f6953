// kinetra-cli: the same tests as the window, run from the command line.
#include "bench/cache_test.h"
#include "bench/cpu_test.h"
#include "bench/disk_test.h"
#include "bench/fpu_test.h"
#include "cli/cli_report.h"
#include "cli/svga_module.h"
#include "platform/carchive.h"
#include "platform/cfile.h"
#include "platform/message_box.h"
#include "platform/sector_read.h"
#include "res/resource.h"
#include "results/results_file.h"

#include <dlfcn.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <glob.h>
#include <memory>
#include <set>

namespace {

// Takes the first line starting with "model name" and skips its colon and the one space after it,
// so "model name : Foo 3" gives "Foo 3". Without such a line the result is empty, and the table
// prints "unknown CPU".
std::string CpuModel() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return {};
}

std::string Kernel() {
    utsname u{};
    return uname(&u) == 0 ? u.release : "";
}

// The scaling governors in use, joined: "performance", "powersave", "powersave,performance".
std::string Governors() {
    // The set merges equal names: eight CPUs all on "powersave" give a single "powersave".
    std::set<std::string> seen;
    glob_t g{};
    // One path per CPU. Where the kernel offers no frequency scaling nothing matches, the result
    // stays empty and the table gives no note about it.
    if (glob("/sys/devices/system/cpu/cpu*/cpufreq/scaling_governor", 0, nullptr, &g) == 0) {
        for (std::size_t i = 0; i < g.gl_pathc; ++i) {
            std::ifstream in(g.gl_pathv[i]);
            std::string name;
            if (in >> name)
                seen.insert(name);
        }
    }
    // Runs after a failed glob too, which is why g starts zeroed.
    globfree(&g);
    std::string out;
    for (const std::string& s : seen)
        out += (out.empty() ? "" : ",") + s;
    return out;
}

// The video test's module, loaded from beside the program (the build tree) or from the
// library folder it is installed to beside the program's folder: places fixed relative to the
// program itself, nothing the environment names.
class SvgaModule {
public:
    // Ends in one of two states: the handle and all five functions set, or a null handle. The
    // other methods rely on this and test no function pointer.
    SvgaModule() {
        char self[4096];
        // readlink writes no terminator, so the string below is built from the count it returns.
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            return;
        std::string folder(self, std::size_t(n));
        // Keeps the trailing slash: "/opt/k/bin/kinetra-cli" gives "/opt/k/bin/", to which the
        // names are appended directly.
        folder = folder.substr(0, folder.find_last_of('/') + 1);
        for (const std::string& path :
             {folder + "kinetra-svga.so", folder + KINETRA_MODULE_FROM_BIN "/kinetra-svga.so"}) {
            // RTLD_NOW makes a module with an unresolved function fail here, where the next place
            // can still be tried, and not in the middle of a run.
            if ((m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)))
                break;
        }
        if (!m_handle)
            return;
        m_start = reinterpret_cast<KinetraSvgaStartFn>(dlsym(m_handle, "KinetraSvgaStart"));
        m_platform =
            reinterpret_cast<KinetraSvgaPlatformFn>(dlsym(m_handle, "KinetraSvgaPlatform"));
        m_refresh =
            reinterpret_cast<KinetraSvgaRefreshRateFn>(dlsym(m_handle, "KinetraSvgaRefreshRate"));
        m_measure = reinterpret_cast<KinetraSvgaMeasureFn>(dlsym(m_handle, "KinetraSvgaMeasure"));
        m_stop = reinterpret_cast<KinetraSvgaStopFn>(dlsym(m_handle, "KinetraSvgaStop"));
        // A module lacking even one function counts as not installed.
        if (!m_start || !m_platform || !m_refresh || !m_measure || !m_stop) {
            dlclose(m_handle);
            m_handle = nullptr;
        }
    }
    ~SvgaModule() {
        if (m_session)
            m_stop(m_session);
        // Not unloaded: the toolkit inside registers handlers that live to the process's end.
    }
    SvgaModule(const SvgaModule&) = delete;
    SvgaModule& operator=(const SvgaModule&) = delete;

    bool Loaded() const { return m_handle != nullptr; }
    // Call it once: a second session would overwrite the pointer to the first, which the
    // destructor could then no longer stop. False means no module or no session; Loaded() tells
    // the two apart.
    bool Start(int* argc, char** argv) { return m_handle && (m_session = m_start(argc, argv)); }
    std::string Platform() const { return m_session ? m_platform(m_session) : "none"; }
    double RefreshRate() const { return m_session ? m_refresh(m_session) : 0.0; }
    // Needs a session and, unlike Platform and RefreshRate, does not check for one. main calls it
    // only after Start succeeded.
    double Measure() { return m_measure(m_session); }

private:
    void* m_handle = nullptr;
    KinetraSvga* m_session = nullptr;
    KinetraSvgaStartFn m_start = nullptr;
    KinetraSvgaPlatformFn m_platform = nullptr;
    KinetraSvgaRefreshRateFn m_refresh = nullptr;
    KinetraSvgaMeasureFn m_measure = nullptr;
    KinetraSvgaStopFn m_stop = nullptr;
};

// The video test's record on this side: each run is one measurement of the module's.
class CModuleSvgaTest : public CBenchTest {
public:
    // This reference holds unless main reads another from a results file. The module is only
    // referred to, so it must outlive the test.
    explicit CModuleSvgaTest(SvgaModule& module) : m_module(module) { SetReference(53.0); }
    void Run() override { AddResult(m_module.Measure()); }

private:
    SvgaModule& m_module;
};

// Shared between main, which sets current and zeroes added before a measurement, and Observe,
// which fills in the rest.
struct Collected {
    const CBenchTest* current = nullptr;
    std::vector<double> firsts; // the first result each measurement added
    int added = 0;
};

// The count goes up only for the current test. A measurement that adds three results leaves added
// at 3 but puts just its first into firsts.
void Observe(const CBenchTest& test, double result, void* context) {
    auto* c = static_cast<Collected*>(context);
    if (&test == c->current && c->added++ == 0)
        c->firsts.push_back(result);
}

} // namespace

int main(int argc, char** argv) {
    const CliOptions options = ParseCliOptions(argc, argv);
    if (!options.error.empty()) {
        std::fprintf(stderr, "kinetra-cli: %s\n%s", options.error.c_str(), CliUsage().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(CliUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::puts("kinetra-cli " KINETRA_VERSION);
        return 0;
    }
    RegisterKinetraResources();

    std::string lastMessage;
    // What a test would show in a message box goes to stderr and is kept as the reason for the
    // report. The hook holds lastMessage by reference.
    platform::SetMessageBoxHook([&](const std::string& text, UINT) {
        std::fprintf(stderr, "kinetra-cli: %s\n", text.c_str());
        lastMessage = text;
        return 1;
    });

    CCpuTest cpu;
    CFpuTest fpu;
    CCacheTest cache;
    CDiskTest disk;
    SvgaModule module;
    CModuleSvgaTest svga(module);
    // The position here must match kTestInfo, the bits of options.tests and the indices of a
    // results file, since one index serves them all.
    CBenchTest* const tests[kTestCount] = {&cpu, &fpu, &cache, &disk, &svga}; // catalogue order

    if (!options.reference.empty()) {
        try {
            // Done before any test runs, so an unreadable file costs no measuring time and ends
            // like a usage error.
            ReadResultsFile(options.reference.c_str(),
                            [&](int i, double v) { tests[i]->SetReference(v); });
        } catch (const CException& e) {
            std::string text;
            e.GetErrorMessage(text);
            std::fprintf(stderr, "kinetra-cli: %s\n", text.c_str());
            return 2;
        }
    }

    const bool wantSvga = options.tests & (1u << int(TestKind::Svga));
    // The module is started only when its test is asked for, so the other tests need no display.
    const bool windows = wantSvga && module.Start(&argc, argv);

    // Filled in after Start, because platform and refresh rate come from the session; without one
    // they are "none" and 0.
    MachineInfo machine{KINETRA_VERSION,   CpuModel(),  Kernel(),
                        module.Platform(), Governors(), module.RefreshRate()};
    // Progress lines rewrite themselves with a carriage return, which would only clutter a
    // redirected log.
    const bool progress = isatty(STDERR_FILENO);
    Collected collected;
    CBenchTest::SetResultObserver(&Observe, &collected);

    std::vector<TestReport> reports;
    bool allRan = true;
    for (int t = 0; t < kTestCount; ++t) {
        if (!(options.tests & (1u << t)))
            continue;
        const TestKind kind = kTestInfo[t].kind;
        TestReport r;
        r.info = &kTestInfo[t];
        r.ran = true;
        collected.current = tests[t];
        collected.firsts.clear();
        if (kind == TestKind::Svga && !windows) {
            r.ran = false;
            r.message = module.Loaded() ? "no display" : "the video test is not installed";
            std::fprintf(stderr, "kinetra-cli: svga: %s\n",
                         module.Loaded() ? "no display (none reachable through DISPLAY or "
                                           "WAYLAND_DISPLAY)"
                                         : "its module kinetra-svga.so is not installed");
        }
        // One measurement; false when it could not start (its message is in lastMessage).
        auto measure = [&] {
            // Success is judged by whether the observer saw a result, so the count must be back at
            // zero before each run.
            collected.added = 0;
            lastMessage.clear();
            if (kind == TestKind::Disk)
                disk.RunOnDrive(options.drive);
            else
                tests[t]->Run();
            return collected.added > 0;
        };
        const bool fixed = options.runs > 0;
        if (r.ran && !fixed) {
            // The first run pays for cold caches, page faults and a clock that has not ramped
            // up yet: it is not counted.
            if (progress)
                std::fprintf(stderr, "\r%s: warm-up   ", kTestInfo[t].key);
            if (measure()) {
                // The warm-up is in two records, the test's own and firsts, and has to leave both.
                tests[t]->Reset();
                collected.firsts.clear();
            } else {
                r.ran = false;
                r.message = lastMessage;
            }
        }
        double measured = 0; // seconds inside the timed intervals
        for (int k = 1; r.ran && k <= kMaxRuns; ++k) {
            // With a minimum of 5 runs, a minTime of 1 and runs of 0.15 s, five runs measure 0.75
            // s, so the series goes on to the seventh, at 1.05 s. Runs of 2 s still make five.
            // kMaxRuns ends a series whose intervals are too short to add up.
            if (fixed ? k > options.runs : k > kMinRuns && measured >= options.minTime)
                break;
            if (progress)
                std::fprintf(stderr, "\r%s: run %d   ", kTestInfo[t].key, k);
            if (!measure()) {
                r.message = lastMessage;
                // A fixed series has no warm-up, so a failing first run means the test never
                // started. Otherwise the warm-up has shown that it could, and a failure counts as
                // a stop even with no run counted.
                if (k == 1 && fixed) {
                    r.ran = false;
                } else {
                    // The drive went away or shrank under the series: what ran is shown, but
                    // the series is not what was asked for.
                    r.stopped = true;
                    std::fprintf(stderr, "kinetra-cli: %s: stopped after %d runs: %s\n",
                                 kTestInfo[t].key, k - 1, lastMessage.c_str());
                }
                break;
            }
            // Reached only after a successful run, so runs, measured and reads stay in step.
            measured += tests[t]->Elapsed();
            ++r.runs;
            if (kind == TestKind::Disk)
                r.reads.push_back(DiskReadsKey(disk.LastReads()));
        }
        if (progress)
            std::fprintf(stderr, "\r%40s\r", "");
        // One failed or stopped test makes the exit status 1, but the tests after it still run.
        allRan = allRan && r.ran && !r.stopped;
        r.results = collected.firsts;
        r.average = tests[t]->Average();
        r.reference = tests[t]->GetReference();
        r.score = tests[t]->Score();
        if (kind == TestKind::Svga && r.ran && machine.refreshHz > 0) {
            const ResultStats s = StatsOf(r.results);
            // Within 5 % of the rate: at 60 Hz, a median between 57 and 63. An unknown rate of 0
            // was excluded above.
            if (std::fabs(s.median - machine.refreshHz) < 0.05 * machine.refreshHz)
                r.note =
                    "close to the display's refresh rate: frames may be capped by the compositor";
        }
        if (kind == TestKind::Disk && r.ran) {
            // A later run's note replaces an earlier one, so the last run with either key decides.
            for (const std::string& v : r.reads)
                if (v == "cache?")
                    r.note = "the device read fewer sectors than asked: some reads may have come "
                             "from a cache";
                else if (v == "page cache")
                    r.note = "no sector was read from the device: the reads came from the page "
                             "cache, not the disk";
        }
        reports.push_back(r);
    }
    // collected is a local of main, so the observer must not keep its address.
    CBenchTest::SetResultObserver(nullptr, nullptr);

    if (!options.save.empty()) {
        try {
            ResultsValues averages{};
            for (int t = 0; t < kTestCount; ++t) // the file's order is the catalogue's
                averages[std::size_t(t)] = tests[t]->Average();
            WriteResultsFile(options.save.c_str(), averages);
        } catch (const CException& e) {
            std::string text;
            e.GetErrorMessage(text);
            std::fprintf(stderr, "kinetra-cli: %s\n", text.c_str());
            // A failed save changes the exit status, but the report is still printed.
            allRan = false;
        }
    }

    using Reporter = std::string (*)(const std::vector<TestReport>&, const MachineInfo&);
    // The parser refuses other names, so the last case is "table".
    const Reporter report = options.format == "json"  ? &FormatJson
                            : options.format == "csv" ? &FormatCsv
                                                      : &FormatTable;
    const std::string out = report(reports, machine);
    // Only the report goes to stdout; messages and progress went to stderr, so redirected JSON or
    // CSV stays parseable.
    std::fputs(out.c_str(), stdout);
    return allRan ? 0 : 1;
}
