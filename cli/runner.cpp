#include "cli/runner.h"

#include "platform/message_box.h"
#include "platform/sector_read.h"
#include "stats/result_stats.h"

#include <cmath>
#include <cstdio>
#include <string>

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
    int Show(const std::string& text, UINT) override {
        std::fprintf(stderr, "kinetra-cli: %s\n", text.c_str());
        last = text;
        return IDOK_RESULT;
    }
};

} // namespace

RunOutcome RunTests(const CliOptions& options, TestSet& set, const MachineInfo& machine,
                    bool progress) {
    CBenchTest* const* tests = set.tests;
    CDiskTest& disk = *set.disk;
    Messages messages;
    std::string& lastMessage = messages.last;
    platform::MessageBoxes* const previousBoxes = platform::SetMessageBoxes(&messages);
    Collected collected;
    CBenchTest::ResultObserver* const previousObserver = CBenchTest::SetResultObserver(&collected);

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
        if (kind == TestKind::Svga && set.svgaMissing) {
            r.ran = false;
            r.message = set.svgaMissing;
            std::fprintf(stderr, "kinetra-cli: svga: %s\n", set.svgaMissing);
        }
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
            if (!added && kind == TestKind::Disk && !disk.LastFailure().empty())
                std::fprintf(stderr, "kinetra-cli: disk: %s\n", disk.LastFailure().c_str());
            return added;
        };
        const bool fixed = options.runs > 0;
        if (r.ran && !fixed) {
            // The first run pays for cold caches, page faults and a clock that has not ramped
            // up yet: it is not counted.
            if (progress)
                std::fprintf(stderr, "\r%s: warm-up   ", kTestInfo[t].key);
            if (measure()) {
                tests[t]->Reset();
                collected.firsts.clear();
            } else {
                r.ran = false;
                r.message = lastMessage;
            }
        }
        double measured = 0; // seconds inside the timed intervals
        for (int k = 1; r.ran && k <= kMaxRuns; ++k) {
            if (fixed ? k > options.runs : k > kMinRuns && measured >= options.minTime)
                break;
            if (progress)
                std::fprintf(stderr, "\r%s: run %d   ", kTestInfo[t].key, k);
            if (!measure()) {
                r.message = lastMessage;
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
            measured += tests[t]->Elapsed();
            ++r.runs;
            if (kind == TestKind::Disk)
                r.reads.push_back(DiskReadsKey(disk.LastReads()));
        }
        if (progress)
            std::fprintf(stderr, "\r%40s\r", "");
        allRan = allRan && r.ran && !r.stopped;
        r.results = collected.firsts;
        r.average = tests[t]->Average();
        r.reference = tests[t]->GetReference();
        r.score = tests[t]->Score();
        if (kind == TestKind::Svga && r.ran && machine.platform == "wayland")
            r.note = "on Wayland the frames reach the compositor when the test ends: the figure is "
                     "the drawing rate, not comparable with one from X11";
        if (kind == TestKind::Svga && r.ran && machine.refreshHz > 0) {
            const ResultStats s = StatsOf(r.results);
            if (std::fabs(s.median - machine.refreshHz) < 0.05 * machine.refreshHz)
                r.note =
                    "close to the display's refresh rate: frames may be capped by the compositor";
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
        reports.push_back(r);
    }
    CBenchTest::SetResultObserver(previousObserver);
    platform::SetMessageBoxes(previousBoxes);
    return {reports, allRan};
}

} // namespace kinetra
