// kinetra-cli's run: its options and exit statuses, its processes, what it leaves and what stops
// it; alone, what it does beside other work and on every core.
#include "bench/disk.h"
#include "bench/memory.h"
#include "cli/compare/compare.h"
#include "cli/model/run.h"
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
#include "scoped_mount.h"
#include "stats/result_stats.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QXmlStreamReader>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

using namespace kinetra;

namespace {

TEST(RunProcess, OptionsAndExitCodes) {
    struct Case {
        QStringList args;
        int exitCode;
        const char* inOut;
        const char* inErr;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: kinetra-cli", ""},
        {{"--version"}, 0, "kinetra-cli 1.3", ""},
        {{"--bogus"}, 2, "", "unknown argument"},
        {{"--runs", "0"}, 2, "", "--runs"},
        {{"--runs"}, 2, "", "needs a value"},
        {{"--tests", "cpu,gpu"}, 2, "", "unknown test 'gpu'"},
        {{"--format", "xml"}, 2, "", "--format"},
        {{"--drive", "12"}, 2, "", "--drive"},
        {{"--reference", "/nonexistent.KNR"}, 2, "", "was not found"},
        {{"--tests", "svga", "--runs", "1"}, 1, "not run: no display", "no display"},
        {{"--tests", "disk", "--drive", "Q:", "--runs", "1"},
         1,
         "not run: Drive not Ready.",
         "Drive not Ready."},
        {{"--tests", "cpu", "--runs", "2"}, 0, "CPU   rating     2 ", ""},
        {{"--tests=cpu", "--runs=3"}, 0, "CPU   rating     3 ", ""},
        {{"run", "--tests=cpu", "--runs=1"}, 0, "CPU   rating     1 ", ""},
        {{"compare", "a", "b"}, 2, "", "a: no such file"},
        {{"compare", "--help"}, 0, "--fail-on-uncertain", ""},
        {{"compare", "a"}, 2, "", "compare needs a baseline and a contender"},
        {{"bogus-subcommand"}, 2, "", "unknown argument 'bogus-subcommand'"},
        {{"-h"}, 0, "--min-time=SECONDS", ""},
        {{"--save", ""}, 2, "", "--save needs a file name"},
        {{"--reference="}, 2, "", "--reference needs a file name"},
        // A file name that is an option, or "=" of an option's long form, is none.
        {{"-o", "--runs=1"}, 2, "", "for a file of that name write ./--runs=1"},
        {{"--record", "-x", "--runs=1"}, 2, "", "--record needs a file name, not '-x'"},
        {{"-o="}, 2, "", "-o takes its value after a blank (-o FILE), not after '='"},
        {{"--min-time", "soon"}, 2, "", "--min-time wants seconds"},
        {{"--runs", "2.5"}, 2, "", "--runs wants a whole number"},
        {{"--runs=1e1"}, 2, "", "--runs wants a whole number"},
        {{"--runs=3", "--min-time=2"}, 2, "", "--runs and --min-time each set how long"},
        {{"--min-time=0,5"}, 2, "", "--min-time wants seconds from 0 to 3600 (with a point: 0.5)"},
        {{"--test=cpu", "--runs=1"}, 0, "CPU   rating     1 ", ""}, // a prefix of one option
        {{"--r=1"}, 2, "", "is ambiguous"},
        {{"--tests=storage", "--storage-time=0"}, 2, "", "--storage-time wants seconds from 0.1"},
        {{"--tests=storage", "--storage-time=1,5"}, 2, "", "(with a point: 1.5)"},
        {{"--tests=storage", "--storage-threads=0"}, 2, "", "--storage-threads wants a whole"},
        {{"--tests=storage", "--storage-threads=65"}, 2, "", "from 1 to 64"},
        {{"--tests=storage", "--storage-threads=2x"}, 2, "", "--storage-threads wants a whole"},
        {{"--tests=storage", "--drive=Q:"},
         1,
         "storage: not run: /nonexistent/image: ",
         "storage: "},
        {{"stray"}, 2, "", "unknown argument 'stray'"},
        // A usage error is one line, with a close name offered and where to read more.
        {{"--tsts=cpu"}, 2, "", "did you mean '--tests'? (see kinetra-cli --help)\n"},
        {{"comapre", "a", "b"}, 2, "", "did you mean 'compare'?"},
        {{"--tset=cpu"}, 2, "", "did you mean '--tests'?"}, // two letters swapped, and a value
        {{"--tests=cpuu"}, 2, "", "unknown test 'cpuu'; did you mean 'cpu'?"},
        {{"--tests=storage", "--storage-preset=pek"}, 2, "", "did you mean 'peak'?"},
        {{"--tests=storage", "--storage-runs=0"}, 2, "", "--storage-runs wants a whole"},
        {{"--tests=storage", "--against=a.json", "--storage-runs=2"}, 2, "", "a.json: no such"},
        {{"--tests=memory", "--against=a.json"}, 2, "", "runs no memory test"},
        {{"--color=blue"}, 2, "", "--color wants auto, always or never"},
        {{"compare", "--treshold=0.1", "a", "b"}, 2, "", "did you mean '--threshold'?"},
        {{"list-drives", "--format=csv"}, 2, "", "the drive list is a table or json"},
        {{"--list-drives", "--format=openmetrics"}, 2, "", "the drive list is a table or json"},
        {{"list-drives", "--format=json"}, 0, "\"drives\"", ""},
        // What the user gave is echoed escaped and cut: one line, however long or strange.
        {{"--tests=cpu\nfpu"}, 2, "", "unknown test 'cpu\\x0Afpu'"},
        {{"--tests=" + QString(120000, 'x')}, 2, "", "xxx...' (120000 bytes)"},
        {{"--record", "-\n"}, 2, "", "not '-\\x0A'"},
        // One number grammar for every option: a point, no blanks, no hexadecimal.
        {{"compare", "--threshold= 0.1", "a", "b"}, 2, "", "--threshold wants a fraction"},
        {{"compare", "--threshold=0x0.1", "a", "b"}, 2, "", "--threshold wants a fraction"},
        {{"compare", "--threshold=0,1", "a", "b"}, 2, "", "(with a point: 0.1)"},
        {{"--min-time= 0.1"}, 2, "", "--min-time wants seconds"},
        // A test file's size as direct I/O can use it: whole 4K blocks.
        {{"--tests=storage", "--storage-size=16777217"}, 2, "", "whole number of 4K blocks"},
        {{"--tests=storage", "--storage-size=20001K"}, 2, "", "as 20000K"},
    };
    for (const Case& c : cases) {
        const Outcome o = Cli(c.args, {"KINETRA_DRIVE_Q=/nonexistent/image"});
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(o.exitCode, c.exitCode) << what;
        if (c.exitCode == 2) {
            EXPECT_EQ(o.err.count('\n'), 1) << what << "\n" << o.err.toStdString();
            EXPECT_LT(o.err.size(), 300) << what;
        }
        EXPECT_TRUE(o.out.contains(c.inOut)) << what << "\n" << o.out.toStdString();
        EXPECT_TRUE(o.err.contains(c.inErr)) << what << "\n" << o.err.toStdString();
    }
    // A test that fails in every process is said once, not once a process.
    const Outcome failing = Cli({"--tests=disk", "--drive=Q:", "--processes=3", "--runs=1"},
                                {"KINETRA_DRIVE_Q=/nonexistent/image"});
    EXPECT_EQ(failing.exitCode, 1);
    EXPECT_EQ(failing.err, "kinetra-cli: disk: Drive not Ready. /nonexistent/image: no such "
                           "device\n");
}

TEST(RunProcess, SavingToAFullDeviceFails) {
    const Outcome o = Cli({"--tests", "cpu", "--runs", "1", "--save", "/dev/full"});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_TRUE(o.err.contains("Disk full while accessing /dev/full.")) << o.err.toStdString();
}

TEST(RunProcess, NumbersAreTheSameInACommaLocale) {
    // The program in the comma locale from before its main (as a library it loads may put
    // it), which the preload says it did.
    const QStringList comma =
        Preloaded("KINETRA_PRELOAD_LOCALE") +
        QStringList{QString("LC_ALL=") + kCommaLocale, QString("LOCPATH=") + KINETRA_LOCPATH};
    const Outcome json = Cli({"--tests", "fpu", "--runs", "1", "--format", "json"}, comma);
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    ASSERT_TRUE(json.err.contains("preload: decimal point ','")) << json.err.toStdString();
    QJsonParseError error{};
    QJsonDocument::fromJson(json.out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.out.toStdString();
    const QJsonObject fpu = TestIn(json.out, "fpu");
    EXPECT_GT(fpu["average"].toDouble(), 0.0);
    EXPECT_EQ(fpu["shown"].toString(),
              QString::fromStdString(ShownValue(kTestInfo[1], fpu["average"].toDouble())));

    // In fresh processes too: what the run hands them (--min-time) is read as it was meant.
    const Outcome processes =
        Cli({"--tests", "cpu", "--min-time", "0.05", "--processes", "2"}, comma);
    EXPECT_EQ(processes.exitCode, 0) << processes.err.toStdString();

    const Outcome csv = Cli({"--tests", "fpu,cache", "--runs", "1", "--format", "csv"}, comma);
    const QList<QByteArray> lines = csv.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    for (const QByteArray& line : lines)
        EXPECT_EQ(CsvFields(line).size(), CsvFields(lines[0]).size()) << line.toStdString();

    // The reports of one fixed record, in the C locale and in the comma one.
    TestReport r;
    r.info = &kTestInfo[1];
    r.ran = true;
    r.runs = 2;
    r.results = {3174.55, 3100.25};
    r.average = 3137.4;
    r.reference = 38.2;
    const MachineInfo m = TestMachine("cpu", "none", 59.95);
    const RunDescription one{{r}, m, {}, {}, 0, 0, {}};
    const std::string table = FormatTable(one), js = FormatJson(one), cs = FormatCsv(one);
    EXPECT_NE(table.find("MFlops     2   3137.4   3137.4"), std::string::npos) << table;
    EXPECT_NE(js.find("\"average\": 3137.4,"), std::string::npos) << js;
    CommaLocale locale;
    ASSERT_TRUE(locale.Active()) << kCommaLocale << " could not be set";
    EXPECT_EQ(FormatTable(one), table);
    EXPECT_EQ(FormatJson(one), js);
    EXPECT_EQ(FormatCsv(one), cs);
}

TEST(RunProcess, WithoutAReachableDisplay) {
    // A dead X display: Svga is not run, the rest is.
    const Outcome cli = Cli({"--tests", "cpu,svga", "--runs", "1"}, {"DISPLAY=:97"});
    EXPECT_EQ(cli.exitCode, 1);
    EXPECT_TRUE(cli.out.contains("not run: no display")) << cli.out.toStdString();
    EXPECT_TRUE(cli.out.contains("CPU   rating     1 ")) << cli.out.toStdString();
    // Said once, not once per process.
    const Outcome several =
        Cli({"--tests", "svga", "--runs", "1", "--processes", "4"}, {"DISPLAY=:97"});
    EXPECT_EQ(several.err.count("no display"), 1) << several.err.toStdString();

    // The window program says in one line what is missing, instead of the toolkit's abort.
    for (const QString& display : {QString(), QString(":97")}) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove("WAYLAND_DISPLAY");
        e.remove("QT_QPA_PLATFORM");
        e.insert("DISPLAY", display);
        p.setProcessEnvironment(e);
        p.start(KINETRA_GUI, {});
        ASSERT_TRUE(p.waitForFinished(20000));
        const QByteArray err = p.readAllStandardError();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << display.toStdString();
        EXPECT_EQ(p.exitCode(), 1) << display.toStdString();
        EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        EXPECT_TRUE(err.contains("no display") && err.contains("kinetra-cli")) << err.toStdString();
    }

    // make run without a display passes the results file on as the reference.
    QTemporaryDir dir;
    const QString file = dir.filePath("ref.KNR");
    WriteResultsFile(file.toLocal8Bit().constData(), {1, 2, 3, 4, 5});
    QProcess run;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove("DISPLAY");
    e.remove("WAYLAND_DISPLAY");
    e.remove("QT_QPA_PLATFORM");
    e.insert("BUILD", QFileInfo(KINETRA_CLI).absolutePath());
    run.setProcessEnvironment(e);
    run.start("bash", {KINETRA_RUN_SCRIPT, file});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QByteArray out = run.readAllStandardOutput();
    EXPECT_TRUE(out.contains("       2.0\n")) << out.toStdString(); // the file's FPU value
}

// A start killed once its window is up leaves nothing in HOME or the temporary folder (a
// normal exit is checked on a real X server, tests/system/xvfb_smoke.sh).
TEST(RunProcess, AStartLeavesNothingInHomeOrTheTemporaryFolder) {
    // No XDG_RUNTIME_DIR: the toolkit would make a folder of its own in the temporary folder.
    QTemporaryDir home, temp;
    QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove("XDG_RUNTIME_DIR");
    e.insert("HOME", home.path());
    e.insert("TMPDIR", temp.path());
    e.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(e);
    p.start(KINETRA_GUI, {});
    ASSERT_TRUE(p.waitForStarted());
    QThread::msleep(1500); // up, with its window shown
    p.kill();
    p.waitForFinished();
    EXPECT_TRUE(QDir(temp.path()).isEmpty())
        << QDir(temp.path()).entryList().join(' ').toStdString();
    EXPECT_TRUE(QDir(home.path()).isEmpty())
        << QDir(home.path()).entryList().join(' ').toStdString();
}

// A run of several processes: each a fresh start of the program, their results joined in
// the record with which process made each, the files written once, by the run itself.
TEST(RunProcess, ARunOfSeveralProcessesKeepsWhichMadeEachResult) {
    QTemporaryDir dir;
    const QString record = dir.filePath("run.json"), saved = dir.filePath("run.KNR");
    const Outcome o =
        Cli({"--tests=cpu,fpu", "--runs=2", "--processes=3", "--record", record, "--save", saved});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(o.out.contains("CPU   rating     6 ")) << o.out.toStdString();
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_EQ(doc["options"].toObject()["processes"].toInt(), 3);
    for (const char* when : {"start", "end"}) {
        const QJsonObject load = doc["conditions"].toObject()[when].toObject();
        EXPECT_GE(load["load_average"].toDouble(-1), 0) << when;
        EXPECT_GT(load["cpu_seconds"].toDouble(), 0) << when;
    }
    const QJsonObject cpu = TestIn(QJsonDocument(doc).toJson(), "cpu");
    EXPECT_EQ(cpu["results"].toArray().size(), 6);
    EXPECT_EQ(cpu["process_runs"].toArray(), (QJsonArray{2, 2, 2}));
    double sum = 0;
    for (const QJsonValue& v : cpu["results"].toArray())
        sum += v.toDouble();
    EXPECT_NEAR(cpu["average"].toDouble(), sum / 6, 1e-6 * sum);
    double averages[5] = {};
    ReadResultsFile(saved.toLocal8Bit().constData(), [&](int i, double v) { averages[i] = v; });
    EXPECT_NEAR(averages[0], cpu["average"].toDouble(), 1e-6 * sum);
    EXPECT_EQ(averages[2], 0.0);                                  // Cache did not run
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // nothing else left
    // A test that fails in every process: not run, and said once a process.
    const Outcome disk = Cli({"--tests=disk", "--runs=1", "--processes=2", "--drive=Q:"},
                             {"KINETRA_DRIVE_Q=/nonexistent/image"});
    EXPECT_EQ(disk.exitCode, 1);
    EXPECT_TRUE(disk.out.contains("not run: Drive not Ready.")) << disk.out.toStdString();
}

// Where the file system makes no unnamed files, each file is written under a name of its own
// beside the old one and renamed over it: replaced whole, its mode kept, and nothing left,
// also when writing it fails.
TEST(RunProcess, FilesAreReplacedWholeWithoutUnnamedFiles) {
    const QStringList noTmpfile = Preloaded("KINETRA_PRELOAD_NO_TMPFILE");
    QTemporaryDir dir;
    const QString save = dir.filePath("r.KNR"), record = dir.filePath("r.json"),
                  output = dir.filePath("m.prom");
    for (const QString& f : {save, record, output}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
        file.close();
        chmod(f.toLocal8Bit().constData(), 0604);
    }
    // A reader (a scraper) that has the old files open while they are replaced.
    const auto inode = [](const QString& f) {
        struct stat st {};
        return stat(f.toLocal8Bit().constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    QFile oldRecord(record), oldOutput(output);
    ASSERT_TRUE(oldRecord.open(QIODevice::ReadOnly) && oldOutput.open(QIODevice::ReadOnly));
    const ino_t recordInode = inode(record), outputInode = inode(output);
    const Outcome o = Cli({"--tests=cpu", "--runs=1", "--save", save, "--record", record,
                           "--output", output, "--format=openmetrics"},
                          noTmpfile);
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    // Replaced by other files, never written in place: the open reader still has the old text.
    EXPECT_NE(inode(record), recordInode);
    EXPECT_NE(inode(output), outputInode);
    EXPECT_EQ(oldRecord.readAll(), QByteArray("old"));
    EXPECT_EQ(oldOutput.readAll(), QByteArray("old"));
    EXPECT_EQ(QFileInfo(save).size(), 40);
    EXPECT_TRUE(QFileInfo(output).size() > 3 && QFileInfo(record).size() > 3);
    for (const QString& f : {save, record, output}) {
        struct stat st {};
        ASSERT_EQ(stat(f.toLocal8Bit().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0604u) << f.toStdString();
    }
    EXPECT_EQ(Entries(dir.path()), (QStringList{"m.prom", "r.KNR", "r.json"}));

    // On a full file system the write fails: the old file stays, and so does nothing else.
    const QString small = dir.filePath("small");
    QDir().mkdir(small);
    ScopedTmpfs tmpfs(small.toStdString(), "16k");
    if (!tmpfs.Mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    const QString full = small + "/r.KNR";
    QFile old(full), filler(small + "/filler");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly) && filler.open(QIODevice::WriteOnly));
    old.write(QByteArray(40, 'o'));
    old.close();
    filler.write(QByteArray(64 * 1024, 'x')); // fills the rest
    filler.close();
    const Outcome failed = Cli({"--tests=cpu", "--runs=1", "--save", full}, noTmpfile);
    EXPECT_EQ(failed.exitCode, 1) << failed.err.toStdString();
    {
        QFile after(full);
        EXPECT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), QByteArray(40, 'o'));
    }
    EXPECT_EQ(Entries(small), (QStringList{"filler", "r.KNR"}));
    EXPECT_TRUE(tmpfs.Unmount());
}

// Without --runs each test first makes a warm-up run: it is in neither the runs, the results
// nor the average.
TEST(RunProcess, TheWarmUpRunIsNotCounted) {
    const Outcome o =
        Cli({"--tests=cpu,fpu,cache", "--min-time=0", "--processes=1", "--format=json"});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    for (const char* test : {"cpu", "fpu", "cache"}) {
        const QJsonObject t = TestIn(o.out, test);
        const QJsonArray results = t["results"].toArray();
        EXPECT_EQ(t["runs"].toInt(), kMinRuns) << test;
        ASSERT_EQ(results.size(), kMinRuns) << test;
        double sum = 0;
        for (const QJsonValue& v : results)
            sum += v.toDouble();
        EXPECT_NEAR(t["average"].toDouble(), sum / kMinRuns, 1e-9 * sum) << test;
    }
}

TEST(RunProcess, ASeriesThatStopsEarlyFails) {
    QTemporaryDir dir("/var/tmp/kinetra-XXXXXX");
    // More than the 128 MB the runs move their reads over: every run reads its 8 MB.
    const QString image = ImageFile(dir, "shrinks.img", 130, false);
    ASSERT_FALSE(image.isEmpty());
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("KINETRA_DRIVE_K", image);
    p.setProcessEnvironment(e);
    p.start(KINETRA_CLI, {"--tests", "disk", "--drive", "K:", "--runs", "10000"});
    ASSERT_TRUE(p.waitForStarted());
    QThread::msleep(300);
    ASSERT_TRUE(QFile(image).resize(0)); // the medium goes away under the series
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray err = p.readAllStandardError(), out = p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 1) << out.toStdString();
    // Gone between two runs, the next cannot start; gone inside one, its reads end early.
    const bool betweenRuns =
        err.contains("disk: stopped after") && out.contains("stopped early: Drive not Ready.");
    const bool insideOne = err.contains("disk: the drive ended after") &&
                           out.contains("stopped early: the drive ended after");
    EXPECT_TRUE(betweenRuns || insideOne) << err.toStdString() << out.toStdString();
}

// Ctrl-C or SIGTERM, sent to the run alone (as a service manager or `kill` does): it stops
// at the next boundary, its process under way ends with it, and the report, the record and
// the output hold the processes that ended before it and say it was interrupted; the results
// file is left as it was; the status is 128 + the signal. In one process the series under way
// keeps its runs.
TEST(RunProcess, AnInterruptedRunKeepsWhatItMeasured) {
    struct Case {
        int signal;
        const char* name;
        const char* processes;
        const char* minTime; // of each series
        int status;
    };
    for (const Case c : {Case{SIGINT, "SIGINT", "--processes=40", "--min-time=0.2", 130},
                         Case{SIGTERM, "SIGTERM", "--processes=40", "--min-time=0.2", 143},
                         Case{SIGINT, "SIGINT", "--processes=1", "--min-time=10", 130}}) {
        SCOPED_TRACE(std::string(c.name) + " " + c.processes);
        QTemporaryDir dir;
        const QString saved = dir.filePath("old.KNR"), record = dir.filePath("run.json"),
                      output = dir.filePath("out.json");
        const ResultsValues old{1, 2, 3, 4, 5};
        WriteResultsFile(saved.toLocal8Bit().constData(), old);
        QProcess p;
        p.start(KINETRA_CLI, {"--tests=cpu,fpu", c.processes, c.minTime, "--format=json",
                              "--save=" + saved, "--record=" + record, "--output=" + output});
        ASSERT_TRUE(p.waitForStarted());
        // Stopped once a few processes have ended (a new one is under way), or a second in.
        std::set<pid_t> seen;
        QElapsedTimer since;
        since.start();
        while (std::string(c.processes) != "--processes=1" ? seen.size() < 3
                                                           : since.elapsed() < 1000) {
            for (pid_t child : ChildrenOf(p.processId()))
                seen.insert(child);
            ASSERT_LT(since.elapsed(), 60000) << "no third process";
            QThread::msleep(10);
        }
        const std::vector<pid_t> underWay = ChildrenOf(p.processId());
        ASSERT_EQ(kill(pid_t(p.processId()), c.signal), 0);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.status) << p.readAllStandardError().toStdString();
        for (pid_t child : underWay)
            EXPECT_NE(kill(child, 0), 0) << "process " << child << " outlived the run";
        EXPECT_TRUE(p.readAllStandardError().contains("old.KNR is not written"));
        double kept[5] = {};
        ReadResultsFile(saved.toLocal8Bit().constData(), [&](int i, double v) { kept[i] = v; });
        EXPECT_EQ(kept[2], 3.0) << "the old results file was replaced";
        for (const QString& file : {record, output}) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
            const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
            EXPECT_EQ(doc["interrupted"].toString(), c.name);
            const QJsonObject cpu = doc["tests"].toArray()[0].toObject();
            EXPECT_TRUE(cpu["stopped"].toBool()) << file.toStdString();
            EXPECT_TRUE(cpu["message"].toString().startsWith("interrupted (SIG"))
                << cpu["message"].toString().toStdString();
            EXPECT_GT(cpu["runs"].toInt(), 0);
        }
        if (std::string(c.processes) == "--processes=40") {
            QFile f(record);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const RunRecord measured = ParseRunRecord(f.readAll().toStdString());
            // Whole processes only: each as many runs as the others ask at least, fewer than 40.
            const TestReport& cpu = measured.tests.front();
            EXPECT_GE(cpu.processRuns.size(), 2u);
            EXPECT_LT(cpu.processRuns.size(), 40u);
            for (int runs : cpu.processRuns)
                EXPECT_GE(runs, kMinRuns);
        }
    }
}

// Each process that measures (the run's, the memory test's, the storage test's) is in a
// session of its own, so that the scheduler does not share the terminal's session's time
// with it: its figures do not depend on what else the session that started the run runs.
TEST(RunProcess, EachMeasuringProcessIsInASessionOfItsOwn) {
    // The session of a process: the sixth field of its stat, after its name in parentheses.
    const auto sessionOf = [](pid_t pid) {
        QFile f(QString("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray stat = f.readAll();
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 3 ? fields[3].toInt() : -1;
    };
    QTemporaryDir dir;
    for (const QStringList& args : {QStringList{"--tests=cpu", "--processes=3", "--min-time=0.3"},
                                    QStringList{"--tests=memory"},
                                    QStringList{"--tests=storage", "--storage-dir=" + dir.path(),
                                                "--storage-size=16M", "--storage-time=0.3"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess p;
        p.start(KINETRA_CLI, args);
        ASSERT_TRUE(p.waitForStarted());
        std::set<pid_t> seen;
        QElapsedTimer since;
        since.start();
        while (!p.waitForFinished(5) && since.elapsed() < 60000) {
            for (pid_t child : ChildrenOf(p.processId()))
                if (seen.insert(child).second) {
                    // (Seen before its start is done, it may not have its session yet.)
                    int session = sessionOf(child);
                    for (int look = 0; look < 20 && session != -1 && session != child; ++look) {
                        QThread::msleep(10);
                        session = sessionOf(child);
                    }
                    // Gone before it was read, or in a session of its own: it leads it.
                    EXPECT_TRUE(session == -1 || session == child)
                        << "process " << child << " is in session " << session;
                }
        }
        ASSERT_EQ(p.state(), QProcess::NotRunning);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_FALSE(seen.empty()) << "no process was seen";
    }
}

// Ctrl-C in the memory test, which runs in a process of its own: that process stops at its
// next working set and hands back the curve so far, said to be interrupted, and ends with
// the run.
TEST(RunProcess, AnInterruptedMemoryTestKeepsTheSetsItMeasured) {
    QProcess p;
    p.start(KINETRA_CLI, {"--tests=memory", "--format=json"});
    ASSERT_TRUE(p.waitForStarted());
    QElapsedTimer since;
    since.start();
    while (ChildrenOf(p.processId()).empty()) {
        ASSERT_LT(since.elapsed(), 20000) << "no process for the memory test";
        QThread::msleep(10);
    }
    QThread::msleep(1000);
    const std::vector<pid_t> underWay = ChildrenOf(p.processId());
    ASSERT_EQ(kill(pid_t(p.processId()), SIGINT), 0);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 130) << p.readAllStandardError().toStdString();
    for (pid_t child : underWay)
        EXPECT_NE(kill(child, 0), 0) << "process " << child << " outlived the run";
    const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    EXPECT_EQ(doc["interrupted"].toString(), "SIGINT");
    const QJsonObject memory = doc["memory"].toObject();
    EXPECT_TRUE(memory["ran"].toBool());
    EXPECT_TRUE(memory["message"].toString().startsWith("interrupted (SIGINT)"))
        << memory["message"].toString().toStdString();
    EXPECT_GT(memory["points"].toArray().size(), 0);
}

// On a terminal the run says its share done, the test under way and the time left, a few
// times a second, and leaves the line clear; off a terminal it says nothing of it.
TEST(RunProcess, ProgressOnATerminalHasAnEnd) {
    QTemporaryDir dir;
    const QString log = dir.filePath("terminal.log");
    QProcess terminal; // script(1) gives the run a terminal, and keeps what it wrote on it
    terminal.start(
        "script",
        {"-qfec",
         QString("%1 --tests=cpu,fpu --min-time=0.3 --processes=2 > /dev/null").arg(KINETRA_CLI),
         log});
    ASSERT_TRUE(terminal.waitForFinished(60000));
    ASSERT_EQ(terminal.exitCode(), 0) << terminal.readAllStandardError().toStdString();
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    const QList<QByteArray> lines = written.split('\r');
    QList<QByteArray> shown;
    for (const QByteArray& line : lines)
        if (line.contains(" % "))
            shown.append(line);
    ASSERT_GE(shown.size(), 4) << written.toStdString();
    EXPECT_TRUE(shown.front().contains("cpu warm-up (process 1/2)")) << shown.front().toStdString();
    EXPECT_TRUE(shown.back().contains("fpu (process 2/2), about")) << shown.back().toStdString();
    EXPECT_TRUE(shown.back().contains(" s left")) << shown.back().toStdString();
    EXPECT_LT(shown.size(), 60) << "more than a few updates a second";
    const qsizetype trailer = written.lastIndexOf("Script done"); // script's own words
    EXPECT_TRUE(written.left(trailer < 0 ? written.size() : trailer).trimmed().endsWith("\r\033[K"))
        << "the line is left clear";
    EXPECT_EQ(Cli({"--tests=cpu", "--min-time=0.1", "--processes=2"}).err, "");
}

// The window system's libraries are mapped only for a run with the video test, and its module
// is taken only from a place nobody else can write to.
TEST(RunProcess, TheVideoModuleIsLoadedOnlyWhenAskedForAndOnlyFromATrustedPlace) {
    const auto loaded = [](const QString& program, const QString& tests) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove("DISPLAY");
        e.remove("WAYLAND_DISPLAY");
        e.remove("QT_QPA_PLATFORM");
        e.insert("LD_DEBUG", "files"); // the dynamic linker names each file it maps
        p.setProcessEnvironment(e);
        p.start(program, {"--tests=" + tests, "--runs=1"});
        p.waitForFinished(60000);
        return QString::fromLocal8Bit(p.readAllStandardError());
    };
    const QString cpu = loaded(KINETRA_CLI, "cpu");
    EXPECT_FALSE(cpu.contains("kinetra-svga")) << cpu.toStdString();
    EXPECT_FALSE(cpu.contains("libQt6"));
    EXPECT_TRUE(loaded(KINETRA_CLI, "svga").contains("kinetra-svga.so"));

    // A copy of the program with the module beside it, in a folder anybody can write to.
    QTemporaryDir dir;
    const QString folder = QFileInfo(KINETRA_CLI).absolutePath();
    for (const char* name : {"kinetra-cli", "kinetra-svga.so", "CMakeCache.txt"})
        ASSERT_TRUE(QFile::copy(folder + "/" + name, dir.filePath(name))) << name;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString foreign = loaded(dir.filePath("kinetra-cli"), "svga");
    EXPECT_FALSE(foreign.contains("kinetra-svga.so")) << foreign.toStdString();
    EXPECT_TRUE(foreign.contains("the video test is not installed")) << foreign.toStdString();
    // The same folder, the user's own again: the build tree's layout, and the module loads.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
    EXPECT_TRUE(loaded(dir.filePath("kinetra-cli"), "svga").contains("kinetra-svga.so"));
}

// Where the results go is checked before the first test: a long series is not run for
// nothing, and nothing is left where the check looked.
TEST(RunProcess, OutputPathsAreCheckedBeforeTheRun) {
    QTemporaryDir dir;
    struct Case {
        const char* option;
        QString path;
        const char* inErr;
    };
    const Case cases[] = {
        {"--save", dir.filePath("missing/x.KNR"), "does not exist"},
        {"--record", "/proc/x.json", "no file can be made in /proc"},
        {"--output", dir.path(), "it is a folder"},
        {"--record", dir.filePath("plain.json/x"), "does not exist"},
        {"--plot", dir.filePath("missing/m.svg"), "does not exist"},
    };
    for (const Case& c : cases) {
        QElapsedTimer timer;
        timer.start();
        // Without the check this would run for minutes.
        const Outcome o =
            Cli({"--tests=cpu,memory", "--runs=10000", QString(c.option) + "=" + c.path});
        EXPECT_EQ(o.exitCode, 1) << c.option;
        EXPECT_TRUE(o.err.contains((QString(c.option) + " " + c.path + ": ").toLocal8Bit()))
            << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(c.inErr)) << o.err.toStdString();
        EXPECT_LT(timer.elapsed(), 2000) << c.option;
    }
    EXPECT_TRUE(QDir(dir.path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
}

// What cannot be done is said in words naming the file or the limit; what the writer can do
// (a results file the user may write, in a folder they may not) the early check lets it do.
TEST(RunProcess, WhatCannotBeDoneIsSaidAndWhatCanIsDone) {
    QTemporaryDir dir;
    // A pipe that no program reads.
    const QString fifo = dir.filePath("metrics.fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    Outcome o = Cli({"--tests=cpu", "--runs=1", "--output=" + fifo});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_TRUE(o.err.contains((fifo + ": a pipe that no program reads").toLocal8Bit()))
        << o.err.toStdString();
    // A reference cut short names its file.
    const QString shortFile = dir.filePath("short.KNR");
    QFile f(shortFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(20, 'x'));
    f.close();
    o = Cli({"--tests=cpu", "--runs=1", "--reference=" + shortFile});
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_TRUE(o.err.contains(
        ("An attempt was made to access " + shortFile + " past its end.").toLocal8Bit()))
        << o.err.toStdString();
    // One CPU: all threads are one, which is said; two are more than there are, in good words.
    cpu_set_t before, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    CPU_ZERO(&one);
    CPU_SET(platform::ProbeCpus().allowed.front(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0); // the program is started with it
    const Outcome all = Cli({"--tests=cpu", "--runs=1", "--threads=all", "--format=csv"});
    const Outcome two = Cli({"--tests=cpu", "--runs=1", "--threads=2"});
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(all.exitCode, 0) << all.err.toStdString();
    EXPECT_TRUE(all.err.contains("--threads=all: this process may run on 1 CPU: the tests run on "
                                 "one thread only"))
        << all.err.toStdString();
    EXPECT_EQ(two.exitCode, 2);
    EXPECT_TRUE(two.err.contains("--threads=2: this process may run on 1 CPU ("))
        << two.err.toStdString();

    // A results file anybody may write, in a folder only root may: another user's save
    // writes it in place; a record, always a new file, cannot be made there.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to be another user";
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString save = dir.filePath("shared.KNR"), record = dir.filePath("shared.json");
    for (const QString& path : {save, record}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(40, 'o'));
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    }
    const auto asNobody = [](const QStringList& args) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove("DISPLAY");
        e.remove("WAYLAND_DISPLAY");
        e.remove("QT_QPA_PLATFORM");
        p.setProcessEnvironment(e);
        p.start("setpriv",
                QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", KINETRA_CLI} +
                    args);
        p.waitForFinished(60000);
        return Outcome{p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    };
    o = asNobody({"--tests=cpu", "--runs=1", "--save=" + save});
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    QFile saved(save);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_EQ(bytes.size(), 40);
    EXPECT_NE(bytes, QByteArray(40, 'o'));
    o = asNobody({"--tests=cpu", "--runs=1", "--record=" + record});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_TRUE(o.err.contains("no file can be made in")) << o.err.toStdString();
}

// Every help fits a terminal of 80 columns, and says the exit statuses.
TEST(RunProcess, HelpFitsEightyColumns) {
    for (const QStringList& args : {QStringList{"--help"}, QStringList{"compare", "--help"}}) {
        const Outcome o = Cli(args);
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_TRUE(o.out.contains("Exit status")) << args.join(' ').toStdString();
        for (const QByteArray& line : o.out.split('\n'))
            EXPECT_LE(line.size(), 80) << line.toStdString();
    }
    EXPECT_TRUE(Cli({"--help"}).out.contains("list-drives"));
}

TEST(RunOptions, DefaultsAndForms) {
    auto parse = [](std::vector<std::string> args) {
        args.insert(args.begin(), "kinetra-cli");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        return ParseCliOptions(int(args.size()), argv.data());
    };
    const CliOptions d = parse({});
    EXPECT_EQ(d.tests, (TestSelection{CliTest::Cpu, CliTest::Fpu, CliTest::Cache}));
    EXPECT_EQ(d.runs, 0); // runs until both of the minima below
    EXPECT_EQ(kMinRuns, 5);
    EXPECT_EQ(d.minTime, 0.5);
    EXPECT_EQ(ProcessCount(d), kDefaultProcesses); // a run is several processes ...
    EXPECT_EQ(d.drive, 'C');
    EXPECT_EQ(d.format, "table");
    EXPECT_TRUE(d.error.empty());
    const CliOptions o = parse({"--tests=disk,svga", "--runs=7", "--drive=e", "--format=csv"});
    EXPECT_TRUE(o.error.empty()) << o.error;
    EXPECT_EQ(o.tests, (TestSelection{CliTest::Disk, CliTest::Svga}));
    // Every test of the table by its key, and back; the help names them all.
    std::string all;
    for (const CliTestEntry& e : kCliTests) {
        const CliOptions one = parse({std::string("--tests=") + e.key, "--processes=1"});
        EXPECT_TRUE(one.error.empty()) << e.key << ": " << one.error;
        EXPECT_EQ(one.tests, TestSelection{e.test}) << e.key;
        EXPECT_EQ(one.tests.Keys(), e.key);
        all += all.empty() ? e.key : std::string(",") + e.key;
    }
    EXPECT_NE(std::string(RunOptions()[0].help).find(all), std::string::npos) << all;
    EXPECT_EQ(parse({"--tests=svga,cpu"}).tests.Keys(), "cpu,svga");
    EXPECT_EQ(parse({"--tests=gpu"}).error, "unknown test 'gpu'; did you mean 'cpu'?");
    EXPECT_EQ(o.runs, 7);
    EXPECT_EQ(o.drive, 'E');
    EXPECT_EQ(o.format, "csv");
    EXPECT_EQ(parse({"--min-time", "0.25"}).minTime, 0.25);
    EXPECT_EQ(ProcessCount(o), 1); // ... but exactly N runs are N runs
    EXPECT_EQ(ProcessCount(parse({"--runs=7", "--processes=3"})), 3);
    EXPECT_FALSE(parse({"--processes=0"}).error.empty());
    EXPECT_FALSE(parse({"--processes=2.5"}).error.empty());
    const CliOptions metrics = parse({"--format", "openmetrics", "-o", "k.prom"});
    EXPECT_EQ(metrics.format, "openmetrics");
    EXPECT_EQ(metrics.output, "k.prom");
    EXPECT_TRUE(metrics.error.empty());
    EXPECT_EQ(parse({"--output="}).error, "--output needs a file name");
}

// A busy loop pinned to `cpu`, in a session of its own as each measuring process is: the
// scheduler shares the CPU between the two sessions alike, whatever else this test's session
// runs (a suite beside it).
void BusyLoopOn(QProcess& loop, int cpu) {
    loop.setChildProcessModifier([] { setsid(); });
    loop.start("taskset", {"-c", QString::number(cpu), "sh", "-c", "while :; do :; done"});
}

// Processes that share their one CPU with a busy loop wait for it a large share of their
// runs' time: each is disturbed, the record keeps each one's share, and the table says what
// others took; a gate beside it sets them aside.
TEST(RunAlone, ProcessesBesideABusyLoopAreDisturbed) {
    const std::vector<int> allowed = platform::ProbeCpus().allowed;
    ASSERT_FALSE(allowed.empty());
    const int cpu = allowed.back();
    cpu_set_t before, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    QTemporaryDir dir;
    const QString quietRecord = dir.filePath("alone.json"),
                  busyRecord = dir.filePath("beside.json");
    const auto shares = [](const QString& record) {
        QFile f(record);
        std::vector<double> out;
        if (f.open(QIODevice::ReadOnly))
            for (const QJsonValue& v : TestIn(f.readAll(), "cpu")["process_wait_shares"].toArray())
                out.push_back(v.toDouble(-1));
        return out;
    };
    const QStringList run = {"--tests=cpu", "--processes=3", "--min-time=0.2"};
    // The run's processes inherit this one's CPU; the loop is pinned to it as well.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const Outcome alone = Cli(run + QStringList{"--record", quietRecord});
    QProcess loop;
    BusyLoopOn(loop, cpu);
    ASSERT_TRUE(loop.waitForStarted());
    QThread::msleep(100);
    const Outcome beside = Cli(run + QStringList{"--record", busyRecord});
    const Outcome json = Cli(run + QStringList{"--format=json"});
    loop.kill();
    loop.waitForFinished();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    ASSERT_EQ(beside.exitCode, 0) << beside.err.toStdString();
    const std::vector<double> quiet = shares(quietRecord), waited = shares(busyRecord);
    ASSERT_EQ(quiet.size(), 3u) << alone.out.toStdString();
    ASSERT_EQ(waited.size(), 3u) << beside.out.toStdString();
    // (Alone, a process waits for other work only where there is some: another suite may
    // run beside this one, so nothing is asked of the quiet run but its shares.)
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_GE(quiet[i], 0) << "alone, process " << i;
        // Its session of its own shares the CPU with the loop's session (how evenly depends
        // on what else each session runs): well past what a quiet process waits.
        EXPECT_GT(waited[i], 2 * kDisturbedWaitShare) << "beside the loop, process " << i;
    }
    EXPECT_TRUE(beside.out.contains("% of the runs' time in 3 of 3 processes"))
        << beside.out.toStdString();
    EXPECT_EQ(TestIn(json.out, "cpu")["disturbed_processes"].toInt(), 3) << json.out.toStdString();

    // A gate run beside the loop never blames the machine for it: its processes are set
    // aside, and the test is unknown for the reason, not slower.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    QProcess again;
    BusyLoopOn(again, cpu);
    ASSERT_TRUE(again.waitForStarted());
    QThread::msleep(100);
    const Outcome gate =
        Cli({"--against", quietRecord, "--tests=cpu", "--min-time=0.05", "--batch=4",
             "--max-processes=8", "--fail-on-slower", "--format=json"});
    again.kill();
    again.waitForFinished();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(gate.exitCode, 0) << gate.err.toStdString() << gate.out.toStdString();
    const QJsonObject row =
        QJsonDocument::fromJson(gate.out).object()["comparisons"].toArray()[0].toObject();
    EXPECT_EQ(row["verdict"].toString(), "unknown") << gate.out.toStdString();
    EXPECT_TRUE(row["reason"].toString().startsWith("too few undisturbed processes left"))
        << gate.out.toStdString();
    EXPECT_GT(row["contender_set_aside"].toInt(), 4) << gate.out.toStdString();

    // On threads too: every thread's wait is read around its rounds, and their share together
    // is the series'.
    if (allowed.size() < 2)
        return;
    cpu_set_t two;
    CPU_ZERO(&two);
    const int other = allowed[allowed.size() - 2];
    CPU_SET(cpu, &two);
    CPU_SET(other, &two);
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    QProcess loops[2];
    for (int i = 0; i < 2; ++i) {
        loops[i].start("taskset",
                       {"-c", QString::number(i ? other : cpu), "sh", "-c", "while :; do :; done"});
        ASSERT_TRUE(loops[i].waitForStarted());
    }
    QThread::msleep(100);
    const Outcome threads =
        Cli({"--tests=cpu", "--threads=2", "--processes=1", "--min-time=0.2", "--format=json"});
    for (QProcess& l : loops) {
        l.kill();
        l.waitForFinished();
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    bool seen = false;
    for (const QJsonValue& t : QJsonDocument::fromJson(threads.out).object()["tests"].toArray())
        if (t.toObject()["threads"].toInt() == 2) {
            seen = true;
            EXPECT_GT(t.toObject()["wait_share"].toDouble(-1), 0.2) << threads.out.toStdString();
            EXPECT_EQ(t.toObject()["disturbed_processes"].toInt(), 1);
        }
    EXPECT_TRUE(seen) << threads.out.toStdString() << threads.err.toStdString();
}

// Records of one process each, several a side: "vs" joins them, and the comparison sees
// the spread between them.
TEST(RunAlone, ThreadsRunOnEveryCoreAndAreComparedOnlyWithAsManyThreads) {
    QTemporaryDir dir;
    const int usable = int(platform::ThreadCpus(platform::ProbeCpus()).size());
    EXPECT_EQ(Cli({"--threads=0"}).exitCode, 2);
    EXPECT_EQ(Cli({"--threads=some"}).exitCode, 2);
    const Outcome tooMany = Cli({"--tests=cpu", QString("--threads=%1").arg(usable + 1)});
    EXPECT_EQ(tooMany.exitCode, 2);
    EXPECT_TRUE(tooMany.err.contains(QString("may run on %1 CPUs").arg(usable).toUtf8()))
        << tooMany.err.toStdString();
    if (usable >= 2) {
        const QString record = dir.filePath("all.json"), saved = dir.filePath("all.KNR");
        const Outcome all =
            Cli({"--tests=cpu,cache,disk", "--threads=all", "--runs=2", "--processes=2",
                 "--format=json", "--drive=Q:", "--record=" + record, "--save=" + saved},
                {"KINETRA_DRIVE_Q=/nonexistent/image"});
        EXPECT_EQ(all.exitCode, 1) << all.err.toStdString(); // the disk did not run
        // The results file holds the figures on one thread.
        double averages[5] = {};
        ReadResultsFile(saved.toLocal8Bit().constData(), [&](int i, double v) { averages[i] = v; });
        EXPECT_DOUBLE_EQ(averages[0], TestIn(all.out, "cpu")["average"].toDouble());
        QStringList names;
        for (const QJsonValue& v : QJsonDocument::fromJson(all.out).object()["tests"].toArray()) {
            const QJsonObject t = v.toObject();
            names.append(t["test"].toString() + "/" + QString::number(t["threads"].toInt()));
            if (t["threads"].toInt() == 1)
                continue;
            EXPECT_TRUE(t["ran"].toBool()) << t["message"].toString().toStdString();
            EXPECT_EQ(t["results"].toArray().size(), 4); // two rounds in each of two processes
            EXPECT_EQ(t["cpus"].toArray().size(), usable);
            const double low = t["thread_min"].toDouble(), high = t["thread_max"].toDouble();
            EXPECT_GT(low, 0);
            EXPECT_LE(low, high);
            // Each round's figure is the sum of what its threads did, each thread's figure
            // between the lowest and the highest; the scaling is the median round over as many
            // times the median of one thread alone. Relations, not speeds: a loaded machine
            // keeps them.
            const int n = t["threads"].toInt();
            std::vector<double> rounds, solo;
            for (const QJsonValue& r : t["results"].toArray()) {
                rounds.push_back(r.toDouble());
                EXPECT_GE(r.toDouble(), n * low * (1 - 1e-12));
                EXPECT_LE(r.toDouble(), n * high * (1 + 1e-12));
            }
            for (const QJsonValue& r : t["solo_results"].toArray())
                solo.push_back(r.toDouble());
            ASSERT_EQ(solo.size(), rounds.size());
            const double efficiency = StatsOf(rounds).median / (n * StatsOf(solo).median);
            EXPECT_NEAR(t["efficiency"].toDouble(), efficiency, 1e-9 * efficiency);
        }
        const QStringList expected = {"cpu/1", QString("cpu/%1").arg(usable), "cache/1",
                                      QString("cache/%1").arg(usable), "disk/1"};
        EXPECT_EQ(names, expected);
        // The record reads back; its figures on many threads face only as many threads.
        const Outcome self = Cli({"compare", "--format=json", record, record});
        EXPECT_EQ(self.exitCode, 0) << self.err.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(self.out).object()["comparisons"].toArray().size(), 4);
    }
    if (usable >= 2) {
        // All is what the affinity mask allows.
        QProcess masked;
        masked.start("taskset", {"-c", "0,1", KINETRA_CLI, "--tests=fpu", "--threads=all",
                                 "--runs=1", "--format=json"});
        ASSERT_TRUE(masked.waitForFinished(60000));
        const QJsonObject two = QJsonDocument::fromJson(masked.readAllStandardOutput())
                                    .object()["tests"]
                                    .toArray()[1]
                                    .toObject();
        EXPECT_EQ(two["threads"].toInt(), 2);
        EXPECT_EQ(two["cpus"].toArray(), (QJsonArray{0, 1}));
        // Where the system refuses to pin a thread (the service's filter does), the test on
        // many threads does not run, says why, and the run fails; its figure on one stays.
        const Outcome refused = Cli({"--tests=fpu", "--threads=2", "--runs=1", "--format=json"},
                                    Preloaded("KINETRA_PRELOAD_NO_AFFINITY"));
        EXPECT_EQ(refused.exitCode, 1);
        const QJsonArray tests = QJsonDocument::fromJson(refused.out).object()["tests"].toArray();
        ASSERT_EQ(tests.size(), 2);
        EXPECT_TRUE(tests[0].toObject()["ran"].toBool());
        EXPECT_FALSE(tests[1].toObject()["ran"].toBool());
        EXPECT_EQ(tests[1].toObject()["message"].toString(),
                  "cannot run a thread on CPU 0: Operation not permitted");
    }
    std::vector<double> base;
    for (int i = 0; i < 12; ++i)
        base.push_back(100 + i % 4);
    const QString one = Record(dir, "one.json", {{"cpu", base}});
    const QString eight = Record(dir, "eight.json", {{"cpu", base}, {"cpu x8", base}});
    const QString four = Record(dir, "four.json", {{"cpu", base}, {"cpu x4", base}});
    const Outcome mixed = Cli({"compare", "--format=csv", eight, four, one});
    ASSERT_EQ(mixed.exitCode, 0) << mixed.err.toStdString();
    const QStringList rows = QString(mixed.out).split('\n', Qt::SkipEmptyParts);
    const QStringList expected = {"four.json,cpu,same,1",
                                  "four.json,cpu,unknown,8 threads against 4: not compared,8",
                                  "one.json,cpu,same,1", "one.json,cpu,unknown,on one side only,8"};
    QStringList got;
    for (const QString& row : rows.mid(1)) {
        const QStringList f = row.split(',');
        QStringList kept = {QFileInfo(f[0]).fileName(), f[1], f[6]};
        if (!f[10].isEmpty())
            kept.append(f[10]);
        kept.append(f[11]);
        got.append(kept.join(','));
    }
    EXPECT_EQ(got, expected);
    // One side's files are of one thread count.
    const Outcome side = Cli({"compare", one, "vs", eight, four});
    EXPECT_EQ(side.exitCode, 2);
    EXPECT_TRUE(side.err.contains("cpu ran on 4 threads, in this side's other files on 8"))
        << side.err.toStdString();
}

} // namespace
