// The metrics of a run, for Prometheus's node exporter.
#include "bench/disk.h"
#include "bench/memory.h"
#include "cli/compare/compare.h"
#include "cli/model/run.h"
#include "cli/publish/metrics_file.h"
#include "cli/record/fields.h"
#include "cli/record/reader.h"
#include "cli/report/csv.h"
#include "cli/report/json.h"
#include "cli/report/memory.h"
#include "cli/report/metrics.h"
#include "cli/report/storage.h"
#include "cli/report/svg.h"
#include "cli/report/table.h"
#include "cli/run/options.h"
#include "cli_helpers.h"
#include "comma_locale.h"
#include "platform/linux/cpus.h"
#include "results/results_file.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <QUrl>
#include <QXmlStreamReader>
#include <signal.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

using namespace kinetra;

namespace {

TEST(Metrics, TheMetricsOfAFixedRecord) {
    FixedRecord r;
    // A Disk test that ran, on a device whose name needs the label escapes.
    r.tests[1].ran = true;
    r.tests[1].message.clear();
    r.tests[1].results = {10, 30, 20.5};
    r.tests[1].drive = "E:";
    r.tests[1].device = "/var/tmp/a \"b\"\\c\n.img";
    // An FPU series that stopped early: it failed, its figures are left out, and it keeps the
    // time it last succeeded; Svga could not run.
    TestReport fpu;
    fpu.info = &kTestInfo[1];
    fpu.ran = true;
    fpu.stopped = true;
    fpu.results = {30, 31};
    fpu.message = "the machine went to sleep";
    TestReport svga;
    svga.info = &kTestInfo[4];
    svga.message = "no display";
    r.tests.push_back(fpu);
    r.tests.push_back(svga);
    RunDescription run = r.Run(1797750000.25);
    run.startedSeconds = 1797749990.25;
    run.lastSuccess = {{"fpu", 1797740000}, {"cpu", 1}};
    const std::string cpu = "CPU test, the processor rating (P figure), ";
    const std::string median =
        "the median of a run's single results (on more threads, of the aggregates)";
    const std::string disk = "Disk test, MB (1048576 bytes) of raw sectors read a second, ";
    const std::string labels =
        "{device=\"/var/tmp/a \\\"b\\\"\\\\c\\n.img\",drive=\"E:\",threads=\"1\"}";
    const std::vector<std::string> lines = {
        "# HELP kinetra_info Kinetra's version and the machine its figures are of, always 1",
        "# TYPE kinetra_info gauge",
        // In the order of their names, without the empty distribution.
        "kinetra_info{cpu_governor=\"performance\",cpu_model=\"Test "
        "CPU\",display_platform=\"none\","
        "kernel=\"6.1\",version=\"1.3\"} 1",
        "# HELP kinetra_last_run_timestamp_seconds When the run of these figures ended, in seconds "
        "since the epoch",
        "# TYPE kinetra_last_run_timestamp_seconds gauge",
        "# UNIT kinetra_last_run_timestamp_seconds seconds",
        "kinetra_last_run_timestamp_seconds 1797750000.25",
        "# HELP kinetra_run_duration_seconds How long the run took, in seconds",
        "# TYPE kinetra_run_duration_seconds gauge",
        "# UNIT kinetra_run_duration_seconds seconds",
        "kinetra_run_duration_seconds 10",
        "# HELP kinetra_run_busy Whether the machine was busy during the run (other work took "
        "more than 3 % of a process's runs' time; where that was not measured, load at half its "
        "CPUs or 5 % steal time): 1 or 0",
        "# TYPE kinetra_run_busy gauge",
        "kinetra_run_busy 0",
        "# HELP kinetra_run_interrupted Whether the last run was stopped before its end (a "
        "shutdown, Ctrl-C): 1, with the signal, or 0; the figures are of the last run that ended",
        "# TYPE kinetra_run_interrupted gauge",
        "kinetra_run_interrupted 0",
        "# HELP kinetra_test_up Whether the test made its figures in the last run: 1, or 0 (with "
        "the reason) when it failed or could not run",
        "# TYPE kinetra_test_up gauge",
        "kinetra_test_up{test=\"cpu\",threads=\"1\"} 1",
        "kinetra_test_up{test=\"disk\",threads=\"1\"} 1",
        "kinetra_test_up{reason=\"stopped early\",test=\"fpu\",threads=\"1\"} 0",
        "kinetra_test_up{reason=\"no display\",test=\"svga\",threads=\"1\"} 0",
        "# HELP kinetra_last_success_timestamp_seconds When the test last made its figures, in "
        "seconds since the epoch (0: never)",
        "# TYPE kinetra_last_success_timestamp_seconds gauge",
        "# UNIT kinetra_last_success_timestamp_seconds seconds",
        "kinetra_last_success_timestamp_seconds{test=\"cpu\",threads=\"1\"} 1797750000.25",
        "kinetra_last_success_timestamp_seconds{test=\"disk\",threads=\"1\"} 1797750000.25",
        "kinetra_last_success_timestamp_seconds{test=\"fpu\",threads=\"1\"} 1797740000",
        // Never a success: 0, which an alert on the age of the last success fires for.
        "kinetra_last_success_timestamp_seconds{test=\"svga\",threads=\"1\"} 0",
        "# HELP kinetra_test_results How many single results the test's figures are of",
        "# TYPE kinetra_test_results gauge",
        "kinetra_test_results{test=\"cpu\",threads=\"1\"} 6",
        "kinetra_test_results{test=\"disk\",threads=\"1\"} 3",
        "# HELP kinetra_test_cv_ratio The coefficient of variation of the test's single results "
        "(standard deviation over mean)",
        "# TYPE kinetra_test_cv_ratio gauge",
        "# UNIT kinetra_test_cv_ratio ratio",
        "kinetra_test_cv_ratio{test=\"cpu\",threads=\"1\"} 0.14966629547095767",
        "kinetra_test_cv_ratio{test=\"disk\",threads=\"1\"} 0.4960743371391378",
        "# HELP kinetra_test_sustained_ratio What the test's series kept up over its whole span on "
        "the wall clock, waits between runs included (a CPU quota's throttling), over the median "
        "of its runs",
        "# TYPE kinetra_test_sustained_ratio gauge",
        "# UNIT kinetra_test_sustained_ratio ratio",
        "kinetra_test_sustained_ratio{test=\"cpu\",threads=\"1\"} 0.96",
        "# HELP kinetra_test_wait_ratio The share of the test's runs' wall time its processes "
        "waited, ready to run, for a CPU that other work had (the mean of its processes')",
        "# TYPE kinetra_test_wait_ratio gauge",
        "# UNIT kinetra_test_wait_ratio ratio",
        "kinetra_test_wait_ratio{test=\"cpu\",threads=\"1\"} 0.001",
        "# HELP kinetra_test_disturbed_processes How many of the test's processes waited for a "
        "CPU more than 3 % of their runs' time",
        "# TYPE kinetra_test_disturbed_processes gauge",
        "kinetra_test_disturbed_processes{test=\"cpu\",threads=\"1\"} 0",
        "# HELP kinetra_cpu_rating " + cpu + median,
        "# TYPE kinetra_cpu_rating gauge",
        "kinetra_cpu_rating{threads=\"1\"} 125",
        "# HELP kinetra_cpu_rating_min " + cpu + "the lowest single result of the run",
        "# TYPE kinetra_cpu_rating_min gauge",
        "kinetra_cpu_rating_min{threads=\"1\"} 100",
        "# HELP kinetra_cpu_rating_max " + cpu + "the highest single result of the run",
        "# TYPE kinetra_cpu_rating_max gauge",
        "kinetra_cpu_rating_max{threads=\"1\"} 150",
        "# HELP kinetra_disk_mbytes_per_second " + disk + median,
        "# TYPE kinetra_disk_mbytes_per_second gauge",
        "kinetra_disk_mbytes_per_second" + labels + " 20.5",
        "# HELP kinetra_disk_mbytes_per_second_min " + disk + "the lowest single result of the run",
        "# TYPE kinetra_disk_mbytes_per_second_min gauge",
        "kinetra_disk_mbytes_per_second_min" + labels + " 10",
        "# HELP kinetra_disk_mbytes_per_second_max " + disk +
            "the highest single result of the run",
        "# TYPE kinetra_disk_mbytes_per_second_max gauge",
        "kinetra_disk_mbytes_per_second_max" + labels + " 30",
        "# EOF",
    };
    std::string expected;
    for (const std::string& line : lines)
        expected += line + "\n";
    EXPECT_EQ(FormatMetrics(run), expected);
    // The same in a comma locale.
    {
        const CommaLocale comma;
        ASSERT_TRUE(comma.Active());
        EXPECT_EQ(FormatMetrics(run), expected);
    }
    // A run stopped before its end over these metrics leaves them as they are, every test's
    // state and figures, and says that it was stopped; over none, the tests it cut short have
    // no state, not a failure's.
    RunDescription stopped = run;
    stopped.interrupted = "SIGTERM";
    stopped.endedSeconds += 3600;
    stopped.replacedMetrics = expected;
    const std::string kept = FormatMetrics(stopped);
    std::string left = expected.substr(0, expected.size() - std::string("# EOF\n").size());
    const std::string was = "kinetra_run_interrupted 0\n";
    left.replace(left.find(was), was.size(), "");
    left.erase(left.find("# HELP kinetra_run_interrupted"),
               left.find("# TYPE kinetra_run_interrupted gauge\n") -
                   left.find("# HELP kinetra_run_interrupted") +
                   std::string("# TYPE kinetra_run_interrupted gauge\n").size());
    EXPECT_EQ(kept.substr(0, left.size()), left);
    EXPECT_NE(kept.find("\nkinetra_run_interrupted{signal=\"SIGTERM\"} 1\n# EOF\n"),
              std::string::npos)
        << kept;
    stopped.replacedMetrics.clear();
    const std::string fresh = FormatMetrics(stopped);
    EXPECT_EQ(fresh.find("reason=\"stopped early\""), std::string::npos) << fresh;
    EXPECT_NE(fresh.find("kinetra_test_up{test=\"cpu\",threads=\"1\"} 1"), std::string::npos);
    EXPECT_NE(fresh.find("kinetra_run_interrupted{signal=\"SIGTERM\"} 1"), std::string::npos);

    // The times of the last successes are read back from such a file, and nothing else is
    // (a 0 is none: the next run writes it again).
    const double now = 1797760000;
    EXPECT_EQ(LastSuccesses(expected, now),
              (std::map<std::string, double>{
                  {"cpu", 1797750000.25}, {"disk", 1797750000.25}, {"fpu", 1797740000}}));
    // A time still to come is no success (a file's 1e308 would be carried on for ever).
    EXPECT_EQ(LastSuccesses(expected, 1797745000),
              (std::map<std::string, double>{{"fpu", 1797740000}}));
    EXPECT_TRUE(
        LastSuccesses("kinetra_last_success_timestamp_seconds{test=\"cpu\",threads=\"1\"} 1e308\n",
                      now)
            .empty());
    // A file from before the threads label is of one thread; a series on more is its own.
    EXPECT_EQ(LastSuccesses("kinetra_last_success_timestamp_seconds{test=\"cpu\"} 7\n"
                            "kinetra_last_success_timestamp_seconds{test=\"cpu\",threads=\"8\"} 9\n"
                            "kinetra_last_success_timestamp_seconds{test=\"fpu\",threads=\"0\"} 9\n"
                            "kinetra_last_success_timestamp_seconds{test=\"fpu\",cpu=\"1\"} 9\n",
                            now),
              (std::map<std::string, double>{{"cpu", 7}, {"cpu/8", 9}}));
    EXPECT_TRUE(
        LastSuccesses("x kinetra_last_success_timestamp_seconds{test=\"cpu\"} 5\n"
                      "kinetra_last_success_timestamp_seconds{test=\"gpu\",threads=\"1\"} 5\n"
                      "kinetra_last_success_timestamp_seconds{test=\"fpu\",threads=\"1\"} nan\n"
                      "kinetra_last_success_timestamp_seconds{test=\"disk\",threads=\"1\"} 5",
                      now)
            .empty());
}

} // namespace

namespace {

// The memory test's plateaus in the metrics, each figure in the unit its name says: MB a
// second, and seconds (not nanoseconds) a load.
TEST(Metrics, TheMemoryMetricsAreInTheUnitsTheirNamesSay) {
    FixedRecord r;
    RunDescription run = r.Run(1797750000);
    run.memoryAsked = true;
    run.memory.ran = true;
    run.memory.threads = 4;
    MemoryPlateau l1{"L1", 4096, 32768, 150000, 1.25};
    l1.allMbPerSecond = 600000;
    MemoryPlateau dram{"memory", 1 << 28, 1 << 30, 12000, 95};
    run.memory.plateaus = {l1, dram};
    const std::string metrics = FormatMetrics(run);
    for (const char* line : {
             "kinetra_memory_mbytes_per_second{level=\"L1\"} 150000\n",
             "kinetra_memory_mbytes_per_second{level=\"memory\"} 12000\n",
             "kinetra_memory_latency_seconds{level=\"L1\"} 1.25e-09\n",
             "kinetra_memory_latency_seconds{level=\"memory\"} 9.5e-08\n",
             "kinetra_memory_all_threads_mbytes_per_second{level=\"L1\",threads=\"4\"} 6e+05\n",
             "# UNIT kinetra_memory_latency_seconds seconds\n",
         })
        EXPECT_NE(metrics.find(line), std::string::npos) << line << metrics;
    // A plateau without the figure of all threads has no such sample.
    EXPECT_EQ(metrics.find("threads=\"4\"} 12000"), std::string::npos);
}

// Why a test is down is one of a few words, whatever the message says (counts, paths, a
// signal's number): each of a label's values is a series of its own.
TEST(Metrics, AReasonIsOneOfAFixedSetOfWords) {
    const struct {
        const char* message;
        bool stopped;
        const char* reason;
    } cases[] = {
        {"Drive not Ready. /dev/vda: operation not permitted", false, "drive not ready"},
        {"no display (neither DISPLAY nor WAYLAND_DISPLAY is set)", false, "no display"},
        {"the video test is not installed", false, "not installed"},
        {"process 3 of 8 (cpu,fpu,cache) killed by signal 9 (Killed)", false, "process ended"},
        {"interrupted (SIGTERM) after 4 of 8 processes", false, "interrupted"},
        {"a thread pinned to CPU 3 ran on CPU 5", false, "cpus not available"},
        {"the drive ended after 3 of the 8 reads of 1 MB", true, "stopped early"},
        {"a write failed: Input/output error", false, "failed"},
    };
    for (const auto& c : cases) {
        TestReport t;
        t.info = &kTestInfo[0];
        t.message = c.message;
        t.stopped = c.stopped;
        t.ran = c.stopped;
        const std::string metrics =
            FormatMetrics({{t}, TestMachine("Test CPU", "none"), {}, {}, 0, 0, {}});
        EXPECT_NE(metrics.find("kinetra_test_up{reason=\"" + std::string(c.reason) +
                               "\",test=\"cpu\",threads=\"1\"} 0\n"),
                  std::string::npos)
            << c.message << "\n"
            << metrics;
    }
}

// What the service's root step publishes: Kinetra's own families alone, each line parsed. A
// run's metrics, of every test with its labels escaped, are that; another family's sample
// (the exporter's own, which would mask a node's load or its scrape errors), a label that is
// not closed, a value that is no number, another kind of comment are not.
TEST(Metrics, TheRootStepTakesKinetrasOwnFamiliesAlone) {
    FixedRecord r;
    r.tests[1].message = "a \"quoted\" \\ path\nand a line";
    RunDescription run = r.Run(1797750000);
    run.memoryAsked = true;
    run.memory.ran = true;
    run.memory.plateaus = {{"L1", 4096, 32768, 150000, 1.25}};
    run.storageAsked = true;
    run.storage.ran = true;
    run.storage.device = "/dev/loop9";
    StorageFigures figures;
    figures.profile = "RND4K Q32";
    figures.ios = 1000;
    figures.seconds = 1;
    run.storage.profiles = {figures};
    EXPECT_EQ(MetricsTextProblem(FormatMetrics(run)), "");
    const struct {
        const char* text;
        const char* problem;
    } refused[] = {
        {"node_load1 99\n", "the family node_load1 is not Kinetra's"},
        {"up 0\n", "the family up is not Kinetra's"},
        {"node_textfile_scrape_error 0\n", "not Kinetra's"},
        {"kinetra_x{a=\"1} 1\n", "labels that do not parse"},
        {"kinetra_x{a=\"1\"\n", "labels that do not parse"},
        {"kinetra_x{a=\"\\q\"} 1\n", "labels that do not parse"},
        {"kinetra_x{a=\"1\"}} 1\n", "a sample with no value"},
        {"kinetra_x 1 2 3\n", "not a number"},
        {"kinetra_x inf\n", "not a number"},
        {"kinetra_x\n", "a sample with no value"},
        {"# TYPE up gauge\n", "the family up is not Kinetra's"},
        {"# anything\n", "no family's HELP, TYPE or UNIT"},
        {" kinetra_x 1\n", "neither a comment nor a sample"},
        {"kinetra_x 1", "its last line has no end"},
    };
    for (const auto& c : refused)
        EXPECT_NE(MetricsTextProblem(c.text).find(c.problem), std::string::npos)
            << c.text << ": " << MetricsTextProblem(c.text);
    for (const char* kept : {"kinetra_x{a=\"1\",} 1\n", "kinetra_x NaN 1797750000\n",
                             "kinetra_x -Inf\n", "kinetra_x 1.5e-09\n", "# EOF\n"})
        EXPECT_EQ(MetricsTextProblem(kept), "") << kept;
}

// SIGTERM (a shutdown, a reboot) while a run writes its metrics over those of one that ended
// with every test up: afterwards no test reads down, the figures are the last run's, the
// interruption has a gauge of its own, and the file is one the service's root step publishes.
TEST(MetricsProcess, AStoppedRunLeavesTheMetricsAndSaysItWasStopped) {
    QTemporaryDir dir;
    const QString file = dir.filePath("kinetra.prom");
    const QStringList metrics = {"--tests=cpu", "--format=openmetrics", "--output=" + file};
    const Outcome first = Cli(metrics + QStringList{"--processes=2", "--min-time=0.05"});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const auto read = [&file] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    };
    const std::string before = read();
    ASSERT_NE(before.find("kinetra_test_up{test=\"cpu\",threads=\"1\"} 1\n"), std::string::npos);
    QProcess p;
    p.start(KINETRA_CLI, metrics + QStringList{"--processes=40", "--min-time=0.2"});
    ASSERT_TRUE(p.waitForStarted());
    std::set<pid_t> seen;
    QElapsedTimer since;
    since.start();
    while (seen.size() < 3) {
        for (pid_t child : ChildrenOf(p.processId()))
            seen.insert(child);
        ASSERT_LT(since.elapsed(), 60000) << "no third process";
        QThread::msleep(10);
    }
    ASSERT_EQ(kill(pid_t(p.processId()), SIGTERM), 0);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 143) << p.readAllStandardError().toStdString();
    const std::string after = read();
    EXPECT_EQ(MetricsTextProblem(after), "");
    EXPECT_NE(after.find("kinetra_test_up{test=\"cpu\",threads=\"1\"} 1\n"), std::string::npos)
        << after;
    std::istringstream lines(after);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("kinetra_test_up", 0) == 0) {
            EXPECT_EQ(line.substr(line.size() - 2), " 1") << "a test reads down: " << line;
        }
    }
    EXPECT_NE(after.find("kinetra_run_interrupted{signal=\"SIGTERM\"} 1\n"), std::string::npos)
        << after;
    // The figures are the last run's that ended.
    const auto median = [](const std::string& text) {
        const std::string name = "kinetra_cpu_rating{threads=\"1\"} ";
        const std::size_t at = text.find(name);
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_EQ(median(after), median(before));
    EXPECT_NE(median(after), "");
}

} // namespace
