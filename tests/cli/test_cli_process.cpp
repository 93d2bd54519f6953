// kinetra-cli and the window program as their users start them: processes, their exit codes,
// what they print and the files they leave.
#include "bench/disk.h"
#include "bench/memory.h"
#include "cli/compare/compare.h"
#include "cli/model/run.h"
#include "cli/record/reader.h"
#include "cli/report/csv.h"
#include "cli/report/json.h"
#include "cli/report/memory.h"
#include "cli/report/table.h"
#include "cli_helpers.h"
#include "comma_locale.h"
#include "platform/linux/cpus.h"
#include "results/results_file.h"
#include "scoped_mount.h"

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

TEST(Cli, OptionsAndExitCodes) {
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
        {{"compare", "--treshold=0.1", "a", "b"}, 2, "", "did you mean '--threshold'?"},
        {{"list-drives", "--format=csv"}, 2, "", "the drive list is a table or json"},
        {{"--list-drives", "--format=openmetrics"}, 2, "", "the drive list is a table or json"},
        {{"list-drives", "--format=json"}, 0, "\"drives\"", ""},
    };
    for (const Case& c : cases) {
        const Outcome o = Cli(c.args, {"KINETRA_DRIVE_Q=/nonexistent/image"});
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(o.exitCode, c.exitCode) << what;
        if (c.exitCode == 2) {
            EXPECT_EQ(o.err.count('\n'), 1) << what << "\n" << o.err.toStdString();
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

TEST(Cli, JsonAndCsvCarryTheFields) {
    // References far above any result, so that the score is a plain percentage, not 300.
    QTemporaryDir dir;
    const QString reference = dir.filePath("high.KNR");
    WriteResultsFile(reference.toLocal8Bit().constData(), {1e6, 1e6, 1e6, 1e6, 1e6});
    const Outcome json = Cli(
        {"--tests", "cpu,fpu,svga", "--runs", "3", "--reference", reference, "--format", "json"});
    EXPECT_EQ(json.exitCode, 1); // svga could not run here
    const QJsonObject doc = QJsonDocument::fromJson(json.out).object();
    EXPECT_EQ(doc["version"].toString(), KINETRA_VERSION);
    for (const char* field :
         {"cpu_model", "kernel", "display_platform", "refresh_hz", "cpu_governor"})
        EXPECT_TRUE(doc["machine"].toObject().contains(field)) << field;
    for (const char* key : {"cpu", "fpu"}) {
        const QJsonObject t = TestIn(json.out, key);
        EXPECT_TRUE(t["ran"].toBool()) << key;
        EXPECT_EQ(t["runs"].toInt(), 3) << key;
        const QJsonArray results = t["results"].toArray();
        ASSERT_EQ(results.size(), 3) << key;
        double sum = 0;
        for (const QJsonValue& v : results)
            sum += v.toDouble();
        // The average is the record's (the mean of the results here), not the median.
        EXPECT_NEAR(t["average"].toDouble(), sum / 3, 1e-9 * sum) << key;
        EXPECT_LE(t["min"].toDouble(), t["median"].toDouble()) << key;
        EXPECT_LE(t["median"].toDouble(), t["max"].toDouble()) << key;
        EXPECT_EQ(t["score"].toInt(), int(t["average"].toDouble() / 1e6 * 100)) << key;
        EXPECT_EQ(t["reference"].toDouble(), 1e6) << key;
    }
    EXPECT_EQ(TestIn(json.out, "cpu")["unit"].toString(), "rating");
    EXPECT_FALSE(TestIn(json.out, "svga")["ran"].toBool());
    EXPECT_EQ(TestIn(json.out, "svga")["message"].toString(),
              "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    // What a test that did not run, or a machine without a display, has not is null.
    for (const char* field : {"median", "min", "max", "cv", "ci_low", "ci_high"})
        EXPECT_TRUE(TestIn(json.out, "svga")[field].isNull()) << field;
    EXPECT_TRUE(doc["machine"].toObject()["refresh_hz"].isNull());

    // CSV: the same fields, column by column.
    const Outcome csv = Cli({"--tests", "cpu,cache", "--runs", "2", "--format", "csv"});
    EXPECT_EQ(csv.exitCode, 0);
    const QList<QByteArray> lines = csv.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    const QStringList header = CsvFields(lines[0]);
    for (int row = 1; row <= 2; ++row) {
        const QStringList f = CsvFields(lines[row]);
        ASSERT_EQ(f.size(), header.size());
        auto field = [&](const char* name) { return f[header.indexOf(name)]; };
        EXPECT_EQ(field("test"), row == 1 ? "cpu" : "cache");
        EXPECT_EQ(field("ran"), "true");
        EXPECT_EQ(field("runs"), "2");
        EXPECT_EQ(field("refresh_hz"), ""); // no display, no rate: empty, not 0
        EXPECT_LE(field("min").toDouble(), field("median").toDouble());
        EXPECT_LE(field("median").toDouble(), field("max").toDouble());
        EXPECT_EQ(field("shown").toStdString(),
                  ShownValue(kTestInfo[row == 1 ? 0 : 2], field("average").toDouble()));
        EXPECT_EQ(field("score"), "300"); // against the built-in references
    }
}

TEST(Cli, SavingToAFullDeviceFails) {
    const Outcome o = Cli({"--tests", "cpu", "--runs", "1", "--save", "/dev/full"});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_TRUE(o.err.contains("Disk full while accessing /dev/full.")) << o.err.toStdString();
}

// A drive too small for the test's reads gives a figure of the reads it had room for: said,
// and not a success.
TEST(Cli, ADriveSmallerThanTheReadsIsSaid) {
    QTemporaryDir dir("/var/tmp/kinetra-XXXXXX");
    const QString image = ImageFile(dir, "small.img", 4, true); // room for 3 of the 8 reads
    ASSERT_FALSE(image.isEmpty());
    const Outcome o =
        Cli({"--tests", "disk", "--drive", "K:", "--runs", "3"}, {"KINETRA_DRIVE_K=" + image});
    EXPECT_EQ(o.exitCode, 1) << o.out.toStdString();
    EXPECT_TRUE(o.err.contains("the drive ended after 3 of the 8 reads of 1 MB"))
        << o.err.toStdString();
    EXPECT_TRUE(o.out.contains("stopped early: the drive ended after 3")) << o.out.toStdString();
}

TEST(Cli, DiskResultsAreTheReadsWithoutTheExtraZeros) {
    // An image file reads fast: every run's average is above 8 MB/s, so the record adds a
    // zero after each run, which the single results must not show.
    QTemporaryDir dir("/var/tmp/kinetra-XXXXXX");
    const QString image = ImageFile(dir, "fast.img", 20, true);
    ASSERT_FALSE(image.isEmpty());
    const Outcome o = Cli({"--tests", "disk", "--drive", "K:", "--runs", "3", "--format", "json"},
                          {"KINETRA_DRIVE_K=" + image});
    const QJsonObject disk = TestIn(o.out, "disk");
    const QJsonArray results = disk["results"].toArray();
    ASSERT_EQ(results.size(), 3) << o.out.toStdString();
    double sum = 0;
    for (const QJsonValue& v : results) {
        EXPECT_GT(v.toDouble(), 8.0);
        sum += v.toDouble();
    }
    EXPECT_NEAR(disk["average"].toDouble(), sum / 6, 1e-9 * sum); // three zeros beside them
}

TEST(Cli, NumbersAreTheSameInACommaLocale) {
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

TEST(Cli, WithoutAReachableDisplay) {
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
TEST(Gui, AStartLeavesNothingInHomeOrTheTemporaryFolder) {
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

TEST(Cli, ListsTheDrivesAndSaysWhyADriveCannotBeRead) {
    QTemporaryDir dir("/var/tmp/kinetra-XXXXXX");
    const QString image = ImageFile(dir, "drive.img", 20, false);
    ASSERT_FALSE(image.isEmpty());
    const QStringList env{"KINETRA_DRIVE_K=" + image, "KINETRA_DRIVE_Q=/nonexistent/image"};
    const Outcome json = Cli({"--list-drives", "--format=json"}, env);
    EXPECT_EQ(json.exitCode, 0);
    QJsonObject k, q;
    for (const QJsonValue& v : QJsonDocument::fromJson(json.out).object()["drives"].toArray()) {
        const QJsonObject d = v.toObject();
        if (d["letter"].toString() == "K")
            k = d;
        else if (d["letter"].toString() == "Q")
            q = d;
    }
    EXPECT_EQ(k["device"].toString(), image);
    EXPECT_EQ(k["bytes"].toDouble(), 20.0 * 1024 * 1024);
    EXPECT_TRUE(k["readable"].toBool());
    EXPECT_FALSE(q["readable"].toBool());
    EXPECT_EQ(q["why"].toString(), "no such device");
    // The table tells the readable drive from the one that is not, and why.
    const Outcome table = Cli({"--list-drives"}, env);
    QString kRow, qRow; // a drive's row and the line under it, where the reason goes
    const QStringList rows = QString(table.out).split('\n');
    for (qsizetype i = 0; i + 1 < rows.size(); ++i) {
        if (rows[i].startsWith("K:"))
            kRow = rows[i];
        if (rows[i].startsWith("Q:"))
            qRow = rows[i] + "\n" + rows[i + 1];
    }
    EXPECT_TRUE(kRow.contains("20.0 MiB") && kRow.endsWith("yes")) << kRow.toStdString();
    EXPECT_TRUE(qRow.contains(" no\n") && qRow.contains("no such device")) << qRow.toStdString();

    // Where the Disk test cannot read a drive, standard error says why; the message box
    // itself keeps its one sentence.
    struct Case {
        const char* drive;
        const char* why;
    };
    for (const Case& c : {Case{"Q:", "no such device"}, Case{"R:", "no drive is mapped to R:"}}) {
        const Outcome o = Cli({"--tests", "disk", "--drive", c.drive, "--runs", "1"}, env);
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_TRUE(o.err.contains("Drive not Ready.")) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(c.why)) << o.err.toStdString();
    }
}

TEST(Cli, ARunRecordCarriesWhatAComparisonNeeds) {
    QTemporaryDir dir("/var/tmp/kinetra-XXXXXX");
    const QString image = ImageFile(dir, "drive.img", 24, true);
    const QString record = dir.filePath("run.json");
    // Far from UTC (fourteen hours ahead): the date must still be the UTC one.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const Outcome o = Cli({"--tests=cpu,disk", "--runs=2", "--drive=K:", "--record", record},
                          {"KINETRA_DRIVE_K=" + image, "TZ=KIR-14"});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(o.out.contains("CPU   rating     2 ")); // the table as ever on standard output
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonParseError error{};
    const QJsonObject doc = QJsonDocument::fromJson(f.readAll(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(doc["format_version"].toInt(), 2);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")
                    .match(doc["date"].toString())
                    .hasMatch())
        << doc["date"].toString().toStdString();
    const QDateTime date = QDateTime::fromString(doc["date"].toString(), Qt::ISODate);
    EXPECT_LE(before.secsTo(date), 120) << doc["date"].toString().toStdString();
    EXPECT_GE(before.secsTo(date), -1) << doc["date"].toString().toStdString();
    const QJsonObject machine = doc["machine"].toObject();
    EXPECT_FALSE(machine["host"].toString().isEmpty());
    EXPECT_GT(machine["logical_cpus"].toInt(), 0);
    // In bytes: what /proc/meminfo says in KiB, within what the kernel keeps for itself.
    QFile meminfo("/proc/meminfo");
    ASSERT_TRUE(meminfo.open(QIODevice::ReadOnly));
    const double totalKib =
        QString(meminfo.readLine()).split(' ', Qt::SkipEmptyParts)[1].toDouble();
    EXPECT_GE(machine["memory_bytes"].toDouble(), totalKib * 1024);
    EXPECT_LT(machine["memory_bytes"].toDouble(), totalKib * 1024 * 1.25);
    EXPECT_TRUE(machine["scale_factor"].isNull()); // no display was asked for
    for (const char* key : {"cpu_model", "physical_cores", "kernel", "distribution",
                            "display_platform", "scale_factor", "refresh_hz", "cpu_governor"})
        EXPECT_TRUE(machine.contains(key)) << key;
    const QJsonObject used = doc["options"].toObject();
    EXPECT_EQ(used["tests"].toString(), "cpu,disk");
    EXPECT_EQ(used["runs"].toInt(), 2);
    EXPECT_EQ(used["drive"].toString(), "K:");
    EXPECT_EQ(TestIn(QJsonDocument(doc).toJson(), "cpu")["results"].toArray().size(), 2);
    const QJsonObject disk = TestIn(QJsonDocument(doc).toJson(), "disk");
    EXPECT_EQ(disk["device"].toString(), image);
    EXPECT_EQ(disk["device_bytes"].toDouble(), 24.0 * 1024 * 1024);
    EXPECT_TRUE(disk["logical_sector_bytes"].isNull()); // an image file has none
}

// A run of several processes: each a fresh start of the program, their results joined in
// the record with which process made each, the files written once, by the run itself.
TEST(Cli, ARunOfSeveralProcessesKeepsWhichMadeEachResult) {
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

TEST(Cli, CompareGivesVerdictsAndFailsOnSlowerWhenAsked) {
    QTemporaryDir dir;
    std::vector<double> base, doubled, halved;
    for (int i = 0; i < 12; ++i) {
        base.push_back(100 + i % 4);
        doubled.push_back(2 * (100 + i % 4));
        halved.push_back((100 + i % 4) / 2.0);
    }
    const QString baseline = Record(dir, "base.json", {{"cpu", base}, {"fpu", base}});
    const QString faster = Record(dir, "faster.json", {{"cpu", doubled}, {"fpu", base}});
    const QString slower = Record(dir, "slower.json", {{"cpu", halved}, {"cache", base}});
    const QString knr = dir.filePath("averages.KNR");
    WriteResultsFile(knr.toLocal8Bit().constData(), {50, 0, 0, 0, 0});

    const Outcome json = Cli({"compare", "--format=json", baseline, faster, slower, knr});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    std::map<std::string, std::string> verdicts; // "contender test" to verdict
    std::map<std::string, double> ratios;
    for (const QJsonValue& v :
         QJsonDocument::fromJson(json.out).object()["comparisons"].toArray()) {
        const QJsonObject c = v.toObject();
        const std::string key = QFileInfo(c["contender"].toString()).fileName().toStdString() +
                                " " + c["test"].toString().toStdString();
        verdicts[key] = c["verdict"].toString().toStdString();
        ratios[key] = c["ratio"].toDouble();
        for (const char* field : {"ci_low", "ci_high", "p_value"})
            EXPECT_TRUE(c.contains(field)) << key << " " << field;
    }
    const std::map<std::string, std::string> expected = {
        {"faster.json cpu", "faster"},    {"faster.json fpu", "same"},
        {"slower.json cpu", "slower"},    {"slower.json fpu", "unknown"},  // on one side only
        {"slower.json cache", "unknown"}, {"averages.KNR cpu", "unknown"}, // averages only
        {"averages.KNR fpu", "unknown"},
    };
    EXPECT_EQ(verdicts, expected);
    EXPECT_DOUBLE_EQ(ratios["faster.json cpu"], 2.0);
    EXPECT_NEAR(ratios["averages.KNR cpu"], 50 / 101.5, 1e-9); // the ratio of the averages

    const Outcome table = Cli({"compare", baseline, slower, "--fail-on-slower"});
    EXPECT_EQ(table.exitCode, 3);
    EXPECT_TRUE(table.out.contains("slower")) << table.out.toStdString();
    EXPECT_FALSE(table.out.contains("\033["));           // no colour off a terminal
    for (const QByteArray& line : table.out.split('\n')) // but for the files' own names
        EXPECT_LE(line.size() - (line.contains(dir.path().toLocal8Bit()) ? dir.path().size() : 0),
                  80)
            << line.toStdString();
    EXPECT_EQ(Cli({"compare", baseline, faster, "--fail-on-slower"}).exitCode, 0);
    EXPECT_EQ(Cli({"compare", baseline}).exitCode, 2);
    EXPECT_EQ(Cli({"compare", baseline, dir.filePath("missing.json")}).exitCode, 2);
    const Outcome csv = Cli({"compare", "--format=csv", baseline, faster});
    EXPECT_TRUE(csv.out.startsWith("contender,test,ratio,ci_low,ci_high,p_value,verdict,spread,"
                                   "baseline_processes,contender_processes,reason,threads,unit,"
                                   "baseline_median,contender_median,baseline_files,"
                                   "contender_files,baseline_units,contender_units,profile,"
                                   "direction,figure,threshold,baseline_set_aside,"
                                   "contender_set_aside\n"))
        << csv.out.toStdString();
    // Every row says the noise band it was decided with, per test as asked.
    const Outcome banded = Cli({"compare", "--threshold=0.05,cpu=0.25", baseline, slower});
    EXPECT_TRUE(banded.out.contains("p  band  verdict")) << banded.out.toStdString();
    EXPECT_TRUE(QRegularExpression("\ncpu .* 25%  slower\n").match(banded.out).hasMatch())
        << banded.out.toStdString();
    const Outcome bandedJson =
        Cli({"compare", "--threshold=0.05,cpu=0.25", "--format=json", baseline, slower});
    std::map<std::string, double> bands;
    for (const QJsonValue& v :
         QJsonDocument::fromJson(bandedJson.out).object()["comparisons"].toArray())
        bands[v.toObject()["test"].toString().toStdString()] = v.toObject()["threshold"].toDouble();
    EXPECT_EQ(bands,
              (std::map<std::string, double>{{"cpu", 0.25}, {"fpu", 0.05}, {"cache", 0.05}}));
    // The table says how its ratio reads and what it is of; a failing exit says what decided
    // it on standard error.
    EXPECT_TRUE(table.out.contains("ratio: contender / baseline of the process medians; above 1 "
                                   "is faster"))
        << table.out.toStdString();
    EXPECT_TRUE(table.out.contains("contender P")) << table.out.toStdString();
    EXPECT_TRUE(table.err.contains("kinetra-cli: compare: slower: cpu")) << table.err.toStdString();

    // Results files have averages only: unknown, and with --fail-on-uncertain that fails.
    const QString halvedKnr = dir.filePath("halved.KNR");
    WriteResultsFile(halvedKnr.toLocal8Bit().constData(), {25, 0, 0, 0, 0});
    EXPECT_EQ(Cli({"compare", knr, halvedKnr, "--fail-on-slower"}).exitCode, 0);
    EXPECT_EQ(Cli({"compare", knr, halvedKnr, "--fail-on-slower", "--fail-on-uncertain"}).exitCode,
              4);
    EXPECT_EQ(
        Cli({"compare", baseline, slower, "--fail-on-slower", "--fail-on-uncertain"}).exitCode,
        3); // slower comes first
}

TEST(Cli, TheMemoryTestsCurveAsABrowserShowsIt) {
    QTemporaryDir dir;
    EXPECT_EQ(Cli({"--tests=cpu", "--plot=" + dir.filePath("m.svg")}).exitCode, 2);
    const QString plot = dir.filePath("memory.svg");
    const Outcome run = Cli({"--tests=memory", "--format=json", "--plot=" + plot});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject memory = QJsonDocument::fromJson(run.out).object()["memory"].toObject();
    EXPECT_TRUE(memory["ran"].toBool());
    const QJsonArray points = memory["points"].toArray();
    ASSERT_GE(points.size(), 65);
    EXPECT_EQ(points.first().toObject()["bytes"].toDouble(), 4096);
    double largestCache = 0;
    for (const QJsonValue& c : memory["caches"].toArray())
        largestCache = std::max(largestCache, c.toObject()["bytes"].toDouble());
    EXPECT_GE(points.last().toObject()["bytes"].toDouble(),
              std::max(4 * largestCache, 256.0 * (1 << 20)));
    for (const QJsonValue& v : points) {
        EXPECT_GT(v.toObject()["mb_per_second"].toDouble(), 0);
        EXPECT_GT(v.toObject()["ns_per_load"].toDouble(), 0);
    }
    // Memory is slower than the first cache, however noisy the machine.
    const QJsonArray plateaus = memory["plateaus"].toArray();
    ASSERT_GE(plateaus.size(), 2);
    EXPECT_GT(plateaus.last().toObject()["ns_per_load"].toDouble(),
              3 * plateaus.first().toObject()["ns_per_load"].toDouble());
    EXPECT_EQ(plateaus.last().toObject()["level"].toString(), "memory");

    QFile svg(plot);
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const SvgGroups g = GroupsOf(svg.readAll());
    ASSERT_TRUE(g.wellFormed);
    EXPECT_EQ(g.circles.at("latency"), points.size());
    EXPECT_EQ(g.circles.count("bandwidth-all"), 0u); // one thread

    // As a browser draws it: both curves and the cache marks in their colours.
    const QString shot = dir.filePath("shot.png");
    QProcess browser;
    // The browser binds a socket under TMPDIR, and a socket's path may not be
    // longer than 107 bytes: a deep checkout's temporary folder is. A relative
    // TMPDIR keeps it short and still inside this test's folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", ".");
    browser.setProcessEnvironment(env);
    browser.setWorkingDirectory(dir.path());
    browser.start("chromium",
                  {"--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                   "--user-data-dir=" + dir.filePath("browser"), "--window-size=880,550",
                   "--screenshot=" + shot, QUrl::fromLocalFile(plot).toString()});
    ASSERT_TRUE(browser.waitForFinished(60000)) << "chromium did not finish";
    QImage image(shot);
    ASSERT_FALSE(image.isNull()) << browser.readAllStandardError().toStdString();
    EXPECT_EQ(image.size(), QSize(880, 550));
    std::map<QRgb, int> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++colours[image.pixel(x, y) & 0xffffff];
    EXPECT_GT(colours[0x1f5fa8], 300) << "the bandwidth curve";
    EXPECT_GT(colours[0xc8401e], 300) << "the latency curve";
    EXPECT_GT(colours[0x777777], 50) << "the cache marks";
    EXPECT_GT(colours[0xffffff], 880 * 550 / 2) << "a white ground";
}

TEST(Cli, CompareJoinsRecordsOfOneSide) {
    QTemporaryDir dir;
    QStringList before, after;
    for (int k = 0; k < 4; ++k) {
        for (const char* name : {"before", "after"}) {
            const double level = std::string(name) == "before" ? 100 : 130;
            QJsonArray results;
            for (int i = 0; i < 6; ++i)
                results.append(level + k + i * 0.1);
            // As version 1 wrote them: one process per record, no process_runs.
            const QString path = dir.filePath(QString("%1-%2.json").arg(name).arg(k));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            const QJsonObject cpu{
                {"test", "cpu"}, {"ran", true}, {"average", level}, {"results", results}};
            f.write(QJsonDocument(QJsonObject{{"format_version", 1}, {"tests", QJsonArray{cpu}}})
                        .toJson());
            (level == 100 ? before : after).append(path);
        }
    }
    const Outcome single = Cli({"compare", "--format=csv", before[0], after[0]});
    EXPECT_TRUE(single.out.contains(",unknown,")) << single.out.toStdString(); // one process
    const Outcome joined =
        Cli(QStringList{"compare", "--format=json"} + before + QStringList{"vs"} + after);
    ASSERT_EQ(joined.exitCode, 0) << joined.err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(joined.out).object();
    const QJsonObject c = doc["comparisons"].toArray()[0].toObject();
    EXPECT_EQ(c["verdict"].toString(), "faster");
    EXPECT_EQ(c["baseline_processes"].toInt(), 4);
    EXPECT_TRUE(doc["baseline"].toString().endsWith("before-0.json and 3 more"));
    EXPECT_EQ(c["baseline_units"].toString(), "processes"); // a process a record: no spread

    // Records of four tight processes each, whose paces differ: each record is a unit, and
    // the table says so.
    QStringList paced;
    for (const char* side : {"slow", "fast"})
        for (int k = 0; k < 3; ++k) {
            std::vector<double> results;
            for (int i = 0; i < 12; ++i)
                results.push_back((side[0] == 's' ? 100 : 105) + 20 * k + (i % 4) * 0.1);
            paced.append(
                Record(dir, QString("%1-%2.json").arg(side).arg(k).toUtf8(), {{"cpu", results}}));
        }
    paced.insert(3, "vs");
    const QJsonObject byRecords =
        QJsonDocument::fromJson(Cli(QStringList{"compare", "--format=json"} + paced).out)
            .object()["comparisons"]
            .toArray()[0]
            .toObject();
    EXPECT_EQ(byRecords["baseline_units"].toString(), "records");
    EXPECT_EQ(byRecords["baseline_records"].toInt(), 3);
    EXPECT_EQ(byRecords["verdict"].toString(), "inconclusive");
    EXPECT_TRUE(Cli(QStringList{"compare"} + paced)
                    .out.contains("records differ beyond their processes: compared record by"));
    // Against one record, that record is one slot with the baseline's spread between records.
    QStringList one = paced.mid(0, 5);
    EXPECT_TRUE(
        Cli(QStringList{"compare"} + one).out.contains("the contender's one record taken with"));
}

// A record with the storage profiles given (each with these members beside its figures).
QByteArray WithProfile(const char* first, const char* second = nullptr) {
    const auto profile = [](const char* members) {
        return QByteArray(R"({"profile": "RND4K Q1", "mb_per_second": 1, "latency_mean_seconds": 0,
            "latency_p50_seconds": 0, "latency_p99_seconds": 0, "latency_p999_seconds": 0,
            "latency_max_seconds": 0, )") +
               members + "}";
    };
    return QByteArray(
               R"({"format_version": 2, "tests": [], "storage": {"ran": true, "profiles": [)") +
           profile(first) + (second ? "," + profile(second) : QByteArray()) + "]}}";
}

// Inputs that are no record nor results file are refused at once, with the file and why,
// and exit 2: never read as garbage figures.
// Processes that other work took from are set aside: a contender whose runs waited for their
// CPUs, and are low by it, is never slower for it; with too few processes left it is unknown,
// and says why. The same halving without contention is slower.
TEST(Cli, CompareSetsAsideDisturbedProcesses) {
    QTemporaryDir dir;
    std::vector<double> base, halved;
    for (int i = 0; i < 12; ++i) {
        base.push_back(100 + i % 4);
        halved.push_back((100 + i % 4) / 2.0);
    }
    const QString baseline = Record(dir, "base.json", {{"cpu", base}}, {0, 0.001, 0, 0.002});
    const QString contended =
        Record(dir, "contended.json", {{"cpu", halved}}, {0.5, 0.4, 0.5, 0.001});
    const QString slower = Record(dir, "slower.json", {{"cpu", halved}}, {0, 0, 0.01, 0});
    const Outcome taken = Cli({"compare", baseline, contended, "--fail-on-slower",
                               "--fail-on-uncertain", "--format=json"});
    EXPECT_EQ(taken.exitCode, 4) << taken.err.toStdString();
    const QJsonObject row =
        QJsonDocument::fromJson(taken.out).object()["comparisons"].toArray()[0].toObject();
    EXPECT_EQ(row["verdict"].toString(), "unknown");
    EXPECT_EQ(row["reason"].toString(), "too few undisturbed processes left; set aside: 3 "
                                        "contender processes (others took 47 % of their runs' "
                                        "time)");
    EXPECT_EQ(row["contender_set_aside"].toInt(), 3);
    EXPECT_EQ(row["baseline_set_aside"].toInt(), 0);
    const Outcome table = Cli({"compare", baseline, contended});
    EXPECT_TRUE(table.out.contains("too few undisturbed processes left; set aside: 3"))
        << table.out.toStdString();
    const Outcome plain = Cli({"compare", baseline, slower, "--fail-on-slower"});
    EXPECT_EQ(plain.exitCode, 3) << plain.out.toStdString();
}

// --threshold=auto sets each test's band from the baseline's own records: their spread of
// 4 % gives a band of 9.7 %; a test with fewer than three records keeps the default, and says
// so.
TEST(Cli, AutoBandsComeFromTheBaselinesRecords) {
    QTemporaryDir dir;
    const auto at = [](double level) {
        std::vector<double> v;
        for (int i = 0; i < 12; ++i)
            v.push_back(level * (1 + 0.001 * (i % 4)));
        return v;
    };
    QStringList args = {"compare", "--threshold=auto", "--format=json"};
    for (double level : {100.0, 104.0, 96.0})
        args << Record(dir, qPrintable(QString("base%1.json").arg(level)),
                       {{"cpu", at(level)}, {"fpu", at(100)}});
    args << "vs" << Record(dir, "one.json", {{"cpu", at(100)}, {"fpu", at(100)}});
    const Outcome o = Cli(args);
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(o.out).object();
    std::map<std::string, double> bands;
    for (const QJsonValue& v : doc["comparisons"].toArray())
        bands[v.toObject()["test"].toString().toStdString()] = v.toObject()["threshold"].toDouble();
    // sd of log(100, 104, 96) = 0.0400; exp(2 * 0.0400 * sqrt(4 / 3)) - 1 = 0.0968.
    EXPECT_NEAR(bands["cpu"], 0.0968, 0.0005);
    EXPECT_EQ(bands["fpu"], kMinAutoThreshold); // records that agree: the least band
    EXPECT_TRUE(doc["auto_bands"].toString().startsWith("cpu 9.7 % (3 records spread 4.0 %)"))
        << doc["auto_bands"].toString().toStdString();
    const Outcome few = Cli({"compare", "--threshold=auto", "--format=json", args[3], args[7]});
    EXPECT_TRUE(QJsonDocument::fromJson(few.out).object()["auto_bands"].toString().startsWith(
        "cpu 10 % (1 baseline records, auto needs 3)"))
        << few.out.toStdString();
    EXPECT_EQ(Cli({"compare", "--threshold=automatic", args[3], args[7]}).exitCode, 2);
}

TEST(Cli, CompareRefusesHostileInputs) {
    QTemporaryDir dir;
    std::vector<double> base;
    for (int i = 0; i < 12; ++i)
        base.push_back(100 + i % 4);
    const QString good = Record(dir, "good.json", {{"cpu", base}});
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray record = goodFile.readAll();
    const auto withTest = [](const char* test) {
        return QByteArray(R"({"format_version": 2, "tests": [)") + test + "]}";
    };
    struct Case {
        const char* name;
        QByteArray content;
        const char* inErr;
    };
    const Case cases[] = {
        {"csv", "test,unit,ran\ncpu,rating,yes\n", "line 1, column"},
        {"nine bytes", "123456789", "a results file is exactly 40 bytes"},
        {"nan", withTest(R"({"test": "cpu", "ran": true, "average": nan, "results": []})"),
         "line 1, column"},
        {"leading zero", withTest(R"({"test": "cpu", "ran": true, "average": 01, "results": []})"),
         "line 1, column"},
        {"no digit after the point",
         withTest(R"({"test": "cpu", "ran": true, "average": 1., "results": []})"),
         "line 1, column"},
        {"bad escape", withTest(R"({"test": "c\qpu"})"), "line 1"},
        {"raw tab", withTest("{\"test\": \"c\tpu\"}"), "line 1"},
        {"bad \\u", withTest(R"({"test": "\u12G4"})"), "line 1"},
        {"overflow", withTest(R"({"test": "cpu", "ran": true, "average": 1e999, "results": []})"),
         "1e999"},
        {"average a string",
         withTest(R"({"test": "cpu", "ran": true, "average": "fast", "results": []})"),
         "tests[0].average: a number expected, found a string"},
        {"null result", withTest(R"({"test": "cpu", "ran": true, "average": 1, "results": [1, null],
                     "process_runs": [2]})"),
         "tests[0].results[1]: a number expected, found null"},
        {"twice",
         withTest(R"({"test": "cpu", "ran": true, "average": 1, "results": [], "process_runs": []},
                    {"test": "cpu", "ran": true, "average": 1, "results": [], "process_runs": []})"),
         "tests[1]: a second entry for cpu"},
        {"duplicate key",
         withTest(R"({"test": "cpu", "ran": true, "ran": false, "average": 1, "results": []})"),
         "\"ran\" appears twice"},
        {"process runs do not add up",
         withTest(R"({"test": "cpu", "ran": true, "average": 1, "results": [1, 2],
                     "process_runs": [1]})"),
         "counts 1 results, but there are 2"},
        {"unknown test", withTest(R"({"test": "gpu", "ran": true, "average": 1, "results": []})"),
         "no test is called \"gpu\""},
        {"no threads",
         withTest(R"({"test": "cpu", "ran": true, "average": 1, "results": [], "process_runs": [],
                     "threads": 0})"),
         "tests[0].threads"},
        {"twice on as many threads",
         withTest(R"({"test": "cpu", "threads": 4, "ran": true, "average": 1, "results": [],
                      "process_runs": []},
                    {"test": "cpu", "threads": 4, "ran": true, "average": 1, "results": [],
                      "process_runs": []})"),
         "tests[1]: a second entry for cpu on 4 threads"},
        {"version 3", QByteArray(record).replace("\"format_version\": 2", "\"format_version\": 3"),
         "format_version: 3 is outside 1 to 2"},
        {"a report, not a record", R"({"version": "1.3", "tests": []})", "no \"format_version\""},
        {"text after it", record + "x", "line"},
        {"deep", QByteArray(100000, '[') + QByteArray(100000, ']'), "nested deeper than 16"},
        {"not finite in a results file", QByteArray(40, char(0xff)), "not a results file"},
        {"a quota below 0", R"({"format_version": 2, "machine": {"cpu_quota": -1}, "tests": []})",
         "machine.cpu_quota: a quota below 0"},
        {"allowed CPUs as a text",
         R"({"format_version": 2, "machine": {"allowed_cpus": "0-3"}, "tests": []})",
         "machine.allowed_cpus: an array expected, found a string"},
        {"an allowed CPU out of range",
         R"({"format_version": 2, "machine": {"allowed_cpus": [0, 70000]}, "tests": []})",
         "machine.allowed_cpus[1]: 70000 is outside 0 to 65535"},
        {"a solo result null",
         withTest(R"({"test": "cpu", "threads": 4, "ran": true, "average": 1, "results": [1],
                     "process_runs": [1], "solo_results": [null]})"),
         "tests[0].solo_results[0]: a number expected, found null"},
        {"a sustained rate below 0",
         withTest(R"({"test": "cpu", "ran": true, "average": 1, "results": [1],
                     "process_runs": [1], "sustained": -1})"),
         "tests[0].sustained: below 0"},
        // Figures no machine measures, and a test that did not run with results.
        {"a result below 0",
         withTest(R"({"test": "cpu", "ran": true, "average": 1, "results": [2, -1],
                     "process_runs": [2]})"),
         "tests[0].results[1]: not a figure any test measures"},
        {"a result of 0", withTest(R"({"test": "cpu", "ran": true, "average": 1, "results": [0],
                     "process_runs": [1]})"),
         "tests[0].results[0]: not a figure any test measures"},
        {"a result past any machine's",
         withTest(R"({"test": "cpu", "ran": true, "average": 1, "results": [1e308],
                     "process_runs": [1]})"),
         "tests[0].results[0]: not a figure any test measures"},
        {"an average below 0",
         withTest(R"({"test": "cpu", "ran": true, "average": -1, "results": [1],
                     "process_runs": [1]})"),
         "tests[0].average: not a figure any test measures"},
        {"another test's unit",
         withTest(R"({"test": "cpu", "unit": "MB/s", "ran": true, "average": 1, "results": [1],
                     "process_runs": [1]})"),
         "tests[0].unit: \"MB/s\" is not the unit of cpu, \"rating\""},
        {"results of a test that did not run",
         withTest(R"({"test": "cpu", "ran": false, "average": 1, "results": [1],
                     "process_runs": [1]})"),
         "tests[0].results: results of a test that did not run"},
        {"a wait share past 1",
         withTest(R"({"test": "cpu", "ran": true, "average": 1, "results": [1],
                     "process_runs": [1], "process_wait_shares": [1.5]})"),
         "tests[0].process_wait_shares[0]: a share from 0 to 1 expected"},
        {"wait shares for other processes",
         withTest(R"({"test": "cpu", "ran": true, "average": 1, "results": [1, 1],
                     "process_runs": [1, 1], "process_wait_shares": [0.1]})"),
         "tests[0].process_wait_shares: 1 shares for 2 processes"},
        {"slots for other processes",
         withTest(R"({"test": "cpu", "ran": true, "average": 1, "results": [1, 1],
                     "process_runs": [1, 1], "process_slots": [0]})"),
         "tests[0].process_slots: 1 slots for 2 processes"},
        {"a storage profile's direction", WithProfile(R"("direction": "sideways", "iops": 1)"),
         "storage.profiles[0].direction: \"read\" or \"write\" expected"},
        {"storage IOPS below 0", WithProfile(R"("direction": "read", "iops": -1)"),
         "storage.profiles[0].iops: below 0"},
        {"a storage profile twice",
         WithProfile(R"("direction": "read", "iops": 1)", R"("direction": "read", "iops": 2)"),
         "storage.profiles[1]: a second entry for RND4K Q1 read"},
        {"storage profiles as a text",
         R"({"format_version": 2, "tests": [], "storage": {"ran": true, "profiles": "all"}})",
         "storage.profiles: an array expected, found a string"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath("hostile");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        QElapsedTimer timer;
        timer.start();
        const Outcome o = Cli({"compare", good, path, "--fail-on-slower"});
        EXPECT_EQ(o.exitCode, 2) << c.name;
        EXPECT_TRUE(o.err.contains(path.toLocal8Bit() + ": "))
            << c.name << ": " << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(c.inErr)) << c.name << ": " << o.err.toStdString();
        EXPECT_TRUE(o.out.isEmpty()) << c.name;
        EXPECT_LT(timer.elapsed(), 1000) << c.name;
    }
    // Special files, folders and files of no sane size are refused without being read.
    for (const char* special : {"/proc/self/pagemap", "/dev/zero", "/"}) {
        const Outcome o = Cli({"compare", good, special});
        EXPECT_EQ(o.exitCode, 2) << special;
        EXPECT_TRUE(o.err.contains("a device, not a file") || o.err.contains("a folder") ||
                    o.err.contains("larger than the 64 MiB allowed"))
            << special << ": " << o.err.toStdString();
    }
    // A record or a results file cut short at any byte is refused, never read as figures:
    // at 40 bytes too, where a record's text must not pass for a results file.
    const QString results = dir.filePath("whole.KNR");
    WriteResultsFile(results.toLocal8Bit().constData(), {100, 0, 50, 0, 0});
    QFile resultsFile(results);
    ASSERT_TRUE(resultsFile.open(QIODevice::ReadOnly));
    for (const QByteArray& whole : {record, resultsFile.readAll()}) {
        // Up to the last byte that is not the record's closing line feed.
        const qsizetype end = whole.endsWith('\n') ? whole.size() - 1 : whole.size();
        for (qsizetype n = 0; n < end; ++n) {
            const QString cut = dir.filePath("cut");
            QFile f(cut);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(whole.left(n));
            f.close();
            CompareInput side;
            EXPECT_THROW(AddCompareInput(cut.toStdString(), side), InputError)
                << n << " of " << whole.size() << " bytes";
        }
    }
    // A surrogate pair is read as the one character it stands for; its record compares.
    const QString pair = dir.filePath("pair.json");
    QFile p(pair);
    ASSERT_TRUE(p.open(QIODevice::WriteOnly));
    p.write(QByteArray(record).replace("\"format_version\": 2",
                                       R"("format_version": 2, "date": "\ud83d\ude00")"));
    p.close();
    EXPECT_EQ(Cli({"compare", good, pair}).exitCode, 0);
}

// Every finite number compares, also at the edge of the double's range; and a side holds no
// more processes or results than compare gets through in a few seconds: more is refused,
// naming the file, as a usage error.
TEST(Cli, CompareTakesEveryFiniteNumberWithinItsBudget) {
    QTemporaryDir dir;
    const auto write = [&dir](const char* name, int processes, int runs, const char* value) {
        QByteArray results, counts;
        for (int p = 0; p < processes; ++p) {
            counts += (p ? ", " : "") + QByteArray::number(runs);
            for (int r = 0; r < runs; ++r)
                results += QByteArray(p || r ? ", " : "") + value;
        }
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"format_version": 2, "tests": [{"test": "cpu", "ran": true, "average": )" +
                QByteArray(value) + R"(, "results": [)" + results + R"(], "process_runs": [)" +
                counts + "]}]}");
        return path;
    };
    // The ends of what a record may hold: the largest figure, and the smallest above 0.
    for (const char* edge : {"1e12", "999999999999.9999", "5e-324", "1e-300"}) {
        const QString path = write("edge.json", 4, 3, edge);
        const Outcome o = Cli({"compare", path, path, "--format=csv"});
        EXPECT_EQ(o.exitCode, 0) << edge << ": " << o.err.toStdString();
        EXPECT_TRUE(o.out.contains(",same,")) << edge << ": " << o.out.toStdString();
    }
    const QString many = write("many.json", int(kMaxSideProcesses) + 1, 1, "100");
    const QString half = write("half.json", int(kMaxSideProcesses) / 2 + 1, 1, "100");
    const QString small = write("small.json", 4, 3, "100");
    struct Case {
        QStringList args;
        QString file;
    };
    const Case cases[] = {
        {{"compare", small, many}, many},
        {{"compare", half, half, "vs", small}, half}, // two files of one side
    };
    for (const Case& c : cases) {
        const Outcome o = Cli(c.args);
        EXPECT_EQ(o.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(o.err.contains((c.file + ": cpu: ").toLocal8Bit()) &&
                    o.err.contains("processes on this side, more than the 1000 compare takes"))
            << o.err.toStdString();
    }
}

// Where the file system makes no unnamed files, each file is written under a name of its own
// beside the old one and renamed over it: replaced whole, its mode kept, and nothing left,
// also when writing it fails.
TEST(Cli, FilesAreReplacedWholeWithoutUnnamedFiles) {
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
TEST(Cli, TheWarmUpRunIsNotCounted) {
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

TEST(Cli, ASeriesThatStopsEarlyFails) {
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

// The processes `pid` started that are running now (none once it has ended).
std::vector<pid_t> ChildrenOf(qint64 pid) {
    QFile f(QString("/proc/%1/task/%1/children").arg(pid));
    std::vector<pid_t> children;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& p : f.readAll().split(' '))
            if (!p.trimmed().isEmpty())
                children.push_back(pid_t(p.trimmed().toInt()));
    return children;
}

// Ctrl-C or SIGTERM, sent to the run alone (as a service manager or `kill` does): it stops
// at the next boundary, its process under way ends with it, and the report, the record and
// the output hold the processes that ended before it and say it was interrupted; the results
// file is left as it was; the status is 128 + the signal. In one process the series under way
// keeps its runs.
TEST(Cli, AnInterruptedRunKeepsWhatItMeasured) {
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

// Ctrl-C in the memory test, which runs in a process of its own: that process stops at its
// next working set and hands back the curve so far, said to be interrupted, and ends with
// the run.
TEST(Cli, AnInterruptedMemoryTestKeepsTheSetsItMeasured) {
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
TEST(Cli, ProgressOnATerminalHasAnEnd) {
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
TEST(CliModule, LoadedOnlyWhenAskedForAndOnlyFromATrustedPlace) {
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
TEST(Cli, OutputPathsAreCheckedBeforeTheRun) {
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
TEST(Cli, WhatCannotBeDoneIsSaidAndWhatCanIsDone) {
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
TEST(Cli, HelpFitsEightyColumns) {
    for (const QStringList& args : {QStringList{"--help"}, QStringList{"compare", "--help"}}) {
        const Outcome o = Cli(args);
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_TRUE(o.out.contains("Exit status")) << args.join(' ').toStdString();
        for (const QByteArray& line : o.out.split('\n'))
            EXPECT_LE(line.size(), 80) << line.toStdString();
    }
    EXPECT_TRUE(Cli({"--help"}).out.contains("list-drives"));
}

} // namespace

namespace {

// The gate measures in batches and compares after each: against a baseline it is far faster
// than, it stops after the first batch; where it cannot decide, at its budget; its
// record holds what it measured; what belongs to the gate alone asks for --against.
TEST(Cli, TheGateRunsUntilItKnows) {
    QTemporaryDir dir;
    const QString base = dir.filePath("base.json"), halved = dir.filePath("slow.json");
    ASSERT_EQ(Cli({"--tests=cpu", "--min-time=0.02", "--processes=8", "--record", base}).exitCode,
              0);
    QFile in(base);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QJsonObject record = QJsonDocument::fromJson(in.readAll()).object();
    QJsonArray tests = record["tests"].toArray();
    QJsonObject cpu = tests[0].toObject();
    QJsonArray results;
    // A hundredth: no process of a loaded machine falls that far, so the first batch decides.
    for (const QJsonValue& v : cpu["results"].toArray())
        results.append(v.toDouble() / 100);
    cpu["results"] = results;
    cpu["average"] = cpu["average"].toDouble() / 100;
    cpu.remove("process_wait_shares"); // a baseline whose every process counts
    tests[0] = cpu;
    record["tests"] = tests;
    QFile out(halved);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(record).toJson());
    out.close();
    const auto processesIn = [](const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QJsonObject t = QJsonDocument::fromJson(f.readAll()).object()["tests"][0].toObject();
        return int(t["process_runs"].toArray().size());
    };

    const QString faster = dir.filePath("faster.json");
    const Outcome clear = Cli({"--against", halved, "--tests=cpu", "--min-time=0.02", "--batch=4",
                               "--max-processes=12", "--format=json", "--record", faster});
    EXPECT_EQ(clear.exitCode, 0) << clear.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(clear.out).object()["comparisons"].toArray();
    ASSERT_EQ(rows.size(), 1) << clear.out.toStdString();
    // What decided: the gate's batches, its processes and each look's level.
    const QJsonObject gate = QJsonDocument::fromJson(clear.out).object()["gate"].toObject();
    EXPECT_NEAR(gate["level_per_look"].toDouble(), 0.05 / 3, 1e-12) << clear.out.toStdString();
    EXPECT_EQ(gate["processes"].toInt(), 4 * gate["batches"].toInt()) << clear.out.toStdString();
    EXPECT_EQ(gate["processes"].toInt(), processesIn(faster));
    // One batch decides it, but for processes the machine's other work disturbed (set aside:
    // a loaded machine's gate makes them up in the next batch). Where other work took too
    // many (another suite beside this one), the gate says so, and nothing else.
    const QJsonObject verdict = rows[0].toObject();
    if (verdict["verdict"].toString() == "unknown") {
        EXPECT_TRUE(verdict["reason"].toString().startsWith("too few undisturbed processes left"))
            << clear.out.toStdString();
    } else {
        EXPECT_EQ(verdict["verdict"].toString(), "faster");
        const int spent = processesIn(faster);
        EXPECT_TRUE(spent == 4 || spent == 8 || spent == 12) << clear.err.toStdString();
        EXPECT_TRUE(clear.err.contains(
            QString("gate: batch %1 of at most 3 (each at 0.0167), %2 processes: every test "
                    "decided")
                .arg(spent / 4)
                .arg(spent)
                .toLocal8Bit()))
            << clear.err.toStdString();
    }

    // Without a noise band a difference is the only verdict; the budget ends it.
    const QString budget = dir.filePath("budget.json");
    const Outcome open = Cli({"--against", base, "--tests=cpu", "--min-time=0.02", "--batch=4",
                              "--max-processes=8", "--threshold=0", "--record", budget});
    EXPECT_LE(processesIn(budget), 8);
    EXPECT_GE(processesIn(budget), 4);
    // Its record keeps each batch as a time slot of its own, for a later comparison.
    if (processesIn(budget) == 8) {
        QFile f(budget);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QJsonArray batchOf = QJsonDocument::fromJson(f.readAll())
                                       .object()["tests"][0]
                                       .toObject()["process_slots"]
                                       .toArray();
        EXPECT_EQ(batchOf, (QJsonArray{0, 0, 0, 0, 1, 1, 1, 1}));
    }
    EXPECT_FALSE(open.err.contains("batch 3")) << open.err.toStdString();
    EXPECT_TRUE(open.out.contains("contender: this machine")) << open.out.toStdString();
    // The last batch is cut to the budget; --max-time ends the gate at the first batch's end;
    // the band is the gate's --threshold (wide, the first batch can say same).
    const auto gateOf = [&](const QStringList& limits) {
        const Outcome o = Cli(QStringList{"--against", base, "--tests=cpu", "--min-time=0.02",
                                          "--batch=4", "--format=json"} +
                              limits);
        EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
        return QJsonDocument::fromJson(o.out).object();
    };
    const int cut =
        gateOf({"--max-processes=6", "--threshold=0"})["gate"].toObject()["processes"].toInt();
    EXPECT_TRUE(cut == 4 || cut == 6) << cut;
    EXPECT_EQ(gateOf({"--max-processes=40", "--max-time=0.01", "--threshold=0"})["gate"]
                  .toObject()["processes"]
                  .toInt(),
              4);
    const QJsonObject wide = gateOf({"--max-processes=8", "--threshold=0.5"});
    EXPECT_EQ(wide["comparisons"].toArray()[0].toObject()["threshold"].toDouble(), 0.5);

    for (const QStringList& args : {QStringList{"--threshold=0.1"}, QStringList{"--fail-on-slower"},
                                    QStringList{"--against", base, "--format=openmetrics"},
                                    QStringList{"--against", base, "--save", dir.filePath("s.KNR")},
                                    QStringList{"--against", base, "--processes=4"},
                                    QStringList{"--against", dir.filePath("missing.json")}}) {
        const Outcome refused = Cli(args + QStringList{"--tests=cpu", "--runs=1"});
        EXPECT_EQ(refused.exitCode, 2) << args.join(' ').toStdString();
    }

    // A baseline with none of the gate's tests is a usage error, not a gate that passes.
    const Outcome unshared = Cli({"--against", base, "--tests=fpu", "--runs=1"});
    EXPECT_EQ(unshared.exitCode, 2);
    EXPECT_TRUE(unshared.err.contains("the gate's baseline has none of its tests (fpu): it has "
                                      "cpu"))
        << unshared.err.toStdString();

    // Stopped before its first process ended, the gate decided nothing, and says so.
    QProcess stopped;
    stopped.start(KINETRA_CLI, {"--against", base, "--tests=cpu", "--min-time=30"});
    ASSERT_TRUE(stopped.waitForStarted());
    QElapsedTimer since;
    since.start();
    while (ChildrenOf(stopped.processId()).empty() && since.elapsed() < 20000)
        QThread::msleep(10);
    ASSERT_EQ(kill(pid_t(stopped.processId()), SIGINT), 0);
    ASSERT_TRUE(stopped.waitForFinished(20000));
    const QByteArray said = stopped.readAllStandardError();
    EXPECT_EQ(stopped.exitCode(), 130) << said.toStdString();
    EXPECT_TRUE(said.contains("0 processes: nothing measured")) << said.toStdString();
    EXPECT_FALSE(said.contains("every test decided")) << said.toStdString();
}

} // namespace
