// The run record: every member written is read back, strictly, and what a comparison needs
// is in it.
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

TEST(RecordProcess, ARunRecordCarriesWhatAComparisonNeeds) {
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

// Every member the record's tables write is read back as it was: each structure with every
// member set away from its default, written, read and written again, gives the same objects.
// A member the writer has and the reader forgets (or reads into another) differs here.
TEST(Record, EveryMemberWrittenIsReadBackAsItWas) {
    using record::Written;
    MachineInfo m = TestMachine("cpu \"quoted\"", "xcb");
    m.refreshHz = 59.95;
    m.scaleFactor = 1.5;
    m.cpuQuota = 2.5;
    m.allowedCpus = {0, 2};
    m.facts.host = "node-7";
    m.facts.distribution = "Debian GNU/Linux 12";
    m.facts.logicalCpus = 4;
    m.facts.physicalCores = 2;
    m.facts.memoryBytes = (1LL << 53) + 1; // past what a double holds exactly
    m.atStart = {1.5, 0.25, 10, 2400};
    m.atEnd = {2.5, 0.5, 20, 2300};
    TestReport cpu;
    cpu.info = &kTestInfo[0];
    cpu.ran = cpu.stopped = true;
    cpu.message = "stopped";
    cpu.runs = 4;
    cpu.results = {100, 110, 120, 130};
    cpu.average = 115;
    cpu.reference = 133;
    cpu.score = 86;
    cpu.processRuns = {1, 3};
    cpu.processSlots = {0, 1};
    cpu.processWaitShares = {0.01, 0.2};
    cpu.waitShare = 0.105;
    cpu.note = "a note";
    cpu.sustained = 100;
    cpu.spanSeconds = 2.5;
    cpu.threads = 2;
    cpu.threadMin = 50;
    cpu.threadMax = 60;
    cpu.efficiency = 0.95;
    cpu.cpus = {1, 3};
    cpu.soloResults = {58, 59};
    TestReport disk;
    disk.info = &kTestInfo[3];
    disk.ran = true;
    disk.runs = 1;
    disk.results = {80};
    disk.average = 80;
    disk.reads = {"device"};
    disk.device = "/dev/loop7";
    disk.deviceBytes = 1LL << 40;
    disk.sectorBytes = 4096;
    RunDescription run{{cpu, disk}, m, {}, "2026-12-20T00:00:00Z", 0, 0, {}};
    run.storageAsked = true;
    run.storage.ran = true;
    StorageFigures& f = run.storage.profiles.emplace_back();
    f.profile = "MIX4K Q32T2";
    f.direction = "mixed";
    f.threads = 2;
    f.seconds = 1.5;
    f.ios = 3'000'000;
    f.writes = 900'000;
    f.bytes = f.ios * 4096;
    f.windows = {{0.75, 1'400'000, 1'400'000ull * 4096, 1.25e-4, 2.5e-4},
                 {0.75, 1'600'000, 1'600'000ull * 4096, 1.5e-4, 3.5e-4}};
    run.storage.windows = 2;
    run.storage.preset = "peak";
    run.storage.secondsEach = 0.75;
    for (int i = 0; i < 100; ++i)
        f.latency.Record(std::uint64_t(100'000 + 1'000 * i));
    f.inFlight = 31.5;
    f.deviceInFlight = 30.25;
    f.readsFrom = "device";
    f.failure = "cut short";

    const RunRecord back = ParseRunRecord(FormatRecord(run));
    EXPECT_EQ(Written(back.machine, record::MachineFields(), record::kRecord),
              Written(m, record::MachineFields(), record::kRecord));
    ASSERT_TRUE(back.hasConditions);
    for (const auto& [read, written] :
         {std::pair{back.machine.atStart, m.atStart}, std::pair{back.machine.atEnd, m.atEnd}})
        EXPECT_EQ(Written(read, record::LoadFields(), record::kRecord),
                  Written(written, record::LoadFields(), record::kRecord));
    ASSERT_EQ(back.tests.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(Written(back.tests[i], record::TestFields(), record::kRecord),
                  Written(run.tests[i], record::TestFields(), record::kRecord))
            << run.tests[i].info->key;
    ASSERT_EQ(back.storage.size(), 1u);
    EXPECT_EQ(Written(back.storage[0], record::StorageProfileFields(), record::kRecord),
              Written(Recorded(f), record::StorageProfileFields(), record::kRecord));
    EXPECT_EQ(Written(back.storageRun, record::StorageRunFields(), record::kRecord),
              Written(run.storage, record::StorageRunFields(), record::kRecord));
    EXPECT_EQ(back.machine.facts.memoryBytes, m.facts.memoryBytes);
}

// A storage profile of a record made before windows: its rate was mb_per_second (of 2^20
// bytes) and a write profile's writes were "reads"; it reads as one window of those figures.
TEST(Record, AStorageProfileFromBeforeWindowsReadsAsOneWindow) {
    const RunRecord r = ParseRunRecord(R"({"format_version": 2, "tests": [], "storage": {
        "ran": true, "profiles": [{"profile": "RND4K Q1", "direction": "write", "seconds": 2,
        "reads": 1000, "bytes": 4096000, "mb_per_second": 1.953125, "iops": 500,
        "latency_mean_seconds": 2e-3, "latency_p50_seconds": 1e-3, "latency_p99_seconds": 4e-3,
        "latency_p999_seconds": 5e-3, "latency_max_seconds": 6e-3}]}})");
    ASSERT_EQ(r.storage.size(), 1u);
    const RecordedStorageProfile& p = r.storage[0];
    EXPECT_EQ(p.writes, 1000);
    EXPECT_EQ(p.reads, 0);
    EXPECT_DOUBLE_EQ(p.mibPerSecond, 1.953125);
    const StorageFigures f = FiguresOf(p);
    ASSERT_EQ(f.windows.size(), 1u);
    EXPECT_DOUBLE_EQ(f.Iops(), 500);
    EXPECT_DOUBLE_EQ(f.windows[0].latencyP99, 4e-3);
}

// A record cut short at any byte (a full disk, a killed writer) is refused with a reason,
// never read in part: the run's, the memory curve's and a storage profile's latencies alike.
TEST(Record, EveryCutOfARecordIsRefused) {
    TestReport cpu;
    cpu.info = &kTestInfo[0];
    cpu.ran = true;
    cpu.runs = 2;
    cpu.results = {100, 110};
    cpu.average = 105;
    RunDescription run{{cpu}, TestMachine("Test CPU", "none"), {}, "2026-12-20T00:00:00Z", 0, 0,
                       {}};
    run.memoryAsked = run.memory.ran = true;
    run.memory.points = {{4096, 5e4, 1.2}, {8192, 4e4, 1.5}};
    run.memory.caches = {{1, "Data", 32768, 1}};
    run.storageAsked = run.storage.ran = true;
    StorageFigures& f = run.storage.profiles.emplace_back();
    f.profile = "RND4K Q1";
    f.seconds = 1;
    f.ios = 3;
    f.bytes = 3 * 4096;
    for (std::uint64_t ns : {90'000, 100'000, 250'000})
        f.latency.Record(ns);
    f.windows = {{1, 3, 3 * 4096, 1e-4, 2.5e-4}};
    const std::string text = FormatRecord(run);
    ASSERT_NO_THROW(ParseRunRecord(text));
    // Every cut but the line end after the last brace, which leaves the whole document.
    for (std::size_t n = 0; n + 1 < text.size(); ++n)
        EXPECT_THROW(ParseRunRecord(text.substr(0, n)), RecordError) << n << " bytes";
}

// What the reader makes of the values a record holds: numbers in every form JSON has (the
// writer's own "1e+06" among them), false as false, escapes as the characters they stand for;
// and a test that did not run is not compared: left out where neither side ran it, unknown
// where one did.
TEST(Record, TheReaderTakesEveryFormOfAValue) {
    const RunRecord r = ParseRunRecord(R"({"format_version": 2, "date": "\u00e9t\u00e9 \"x\"\n",
        "tests": [
          {"test": "cpu", "ran": true, "average": 1e+06, "results": [1e+06, 2.5E-3, 7E+0, 12],
           "process_runs": [4]},
          {"test": "fpu", "ran": false, "message": "tab\there", "average": 0, "results": [],
           "process_runs": []}
        ]})");
    EXPECT_EQ(r.date, "\xc3\xa9t\xc3\xa9 \"x\"\n");
    ASSERT_EQ(r.tests.size(), 2u);
    EXPECT_TRUE(r.tests[0].ran);
    EXPECT_EQ(r.tests[0].average, 1e6);
    EXPECT_EQ(r.tests[0].results, (std::vector<double>{1e6, 0.0025, 7, 12}));
    EXPECT_FALSE(r.tests[1].ran);
    EXPECT_EQ(r.tests[1].message, "tab\there");

    // A record the writer wrote, figures that print with an exponent included, reads back.
    TestReport cpu;
    cpu.info = &kTestInfo[0];
    cpu.ran = true;
    cpu.runs = 3;
    cpu.results = {1e6, 2e6, 1.5e-7};
    cpu.average = 1e6;
    MachineInfo m = TestMachine("cpu \"quoted\" \xc3\xa9", "none");
    const RunRecord back =
        ParseRunRecord(FormatRecord({{cpu}, m, {}, "2026-12-20T00:00:00Z", 0, 0, {}}));
    ASSERT_EQ(back.tests.size(), 1u);
    EXPECT_EQ(back.tests[0].results, cpu.results);
    EXPECT_EQ(back.tests[0].average, 1e6);
    EXPECT_EQ(back.machine.facts.cpuModel, m.facts.cpuModel);

    // A test that did not run on either side is compared as unknown, never same or faster.
    QTemporaryDir dir;
    const QByteArray notRun = R"({"format_version": 2, "tests": [{"test": "cpu", "ran": false,
        "message": "Drive not Ready.", "average": 0, "results": [], "process_runs": []}]})";
    CompareInput sides[2];
    for (int s = 0; s < 2; ++s) {
        const QString path = dir.filePath(QString("side%1.json").arg(s));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(notRun);
        f.close();
        AddCompareInput(path.toStdString(), sides[s]);
    }
    EXPECT_TRUE(CompareInputs(sides[0], {sides[1]}, Thresholds::All(kDefaultThreshold)).empty());
    // Run on one side only: unknown, and said why.
    CompareInput ran;
    std::vector<double> results(12, 100.0);
    AddCompareInput(Record(dir, "ran.json", {{"cpu", results}}).toStdString(), ran);
    const std::vector<CompareRow> rows =
        CompareInputs(sides[0], {ran}, Thresholds::All(kDefaultThreshold));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].result.verdict, Verdict::Unknown);
    EXPECT_EQ(rows[0].caveat, "on one side only");
}

} // namespace
