// The storage test: its profiles in every report and in a comparison; alone, its reads of
// loop devices and its test files.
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

using namespace kinetra;

namespace {

// The storage test's profiles in every format of a run: the table in 80 columns, JSON, a CSV
// row a profile and a series a profile and figure in the metrics, each labelled with its
// profile and direction.
TEST(Storage, TheProfilesInEveryFormat) {
    const FixedRecord fixed;
    RunDescription run = fixed.Run(1797750000);
    run.storageAsked = true;
    run.storage.ran = true;
    run.storage.drive = "L:";
    run.storage.device = "/dev/loop7";
    run.storage.engine = "io_uring";
    run.storage.secondsEach = 2;
    StorageFigures& f = run.storage.profiles.emplace_back();
    f.profile = "RND4K Q32";
    f.seconds = 2;
    f.ios = 4;
    f.bytes = 4 * 4096;
    for (std::uint64_t ns : {100000u, 200000u, 300000u, 400000u})
        f.latency.Record(ns);
    f.inFlight = 31.5;
    // Two windows of a second: 1 and 3 I/Os.
    f.windows = {{1, 1, 4096, 100e-6, 100e-6}, {1, 3, 3 * 4096, 300e-6, 400e-6}};
    const std::string table = FormatTable(run);
    EXPECT_NE(
        table.find("RND4K Q32        0.0      0.0       2  100%    200    400    400     400 31.5"),
        std::string::npos)
        << table;
    for (std::size_t start = 0, end; (end = table.find('\n', start)) != std::string::npos;
         start = end + 1)
        EXPECT_LE(end - start, 80u) << table.substr(start, end - start);
    const QJsonObject profile = QJsonDocument::fromJson(QByteArray::fromStdString(FormatJson(run)))
                                    .object()["storage"]
                                    .toObject()["profiles"]
                                    .toArray()[0]
                                    .toObject();
    EXPECT_EQ(profile["iops"].toDouble(), 2.0);
    EXPECT_EQ(profile["reads"].toInt(), 4);
    EXPECT_FALSE(profile.contains("writes"));
    EXPECT_NEAR(profile["mib_per_second"].toDouble(), 2.0 * 4096 / 1048576, 1e-12);
    EXPECT_NEAR(profile["mb_per_second_decimal"].toDouble(), 2.0 * 4096 / 1e6, 1e-12);
    EXPECT_EQ(profile["range"].toDouble(), 1.0);
    EXPECT_EQ(profile["windows"].toArray().size(), 2);
    EXPECT_NEAR(profile["latency_p50_seconds"].toDouble(), 200e-6, 200e-6 * 0.008);
    const std::string csv = FormatCsv(run);
    EXPECT_NE(csv.find(",RND4K Q32,read,2.000000,0.000250000,0.000199680,0.000400000,0.000400000,"
                       "0.000400000,31.500000,,n/a,0.008192,2,1.000000\n"),
              std::string::npos)
        << csv;
    const std::string metrics = FormatMetrics(run);
    const std::string labels =
        "{device=\"/dev/loop7\",direction=\"read\",drive=\"L:\",profile=\"RND4K Q32\"}";
    for (const std::string& line :
         {"kinetra_storage_iops" + labels + " 2",
          "kinetra_storage_latency_p99_seconds" + labels + " 4e-04",
          "kinetra_storage_queue_depth" + labels + " 31.5",
          std::string("kinetra_test_up{test=\"storage\",threads=\"1\"} 1")})
        EXPECT_NE(metrics.find(line + "\n"), std::string::npos) << line << "\n" << metrics;
    // The record keeps each profile's figures, as compare reads them.
    const std::vector<RecordedStorageProfile> back = ParseRunRecord(FormatRecord(run)).storage;
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].profile, "RND4K Q32");
    EXPECT_EQ(back[0].direction, "read");
    EXPECT_EQ(back[0].iops, 2.0);
    EXPECT_EQ(back[0].latencyP99, 400e-6);
    EXPECT_FALSE(back[0].Failed());
}

// The storage picture: a line a profile that completed I/Os, at each twentieth of a decade the
// share of its I/Os there, on a latency axis of the decades they span; the 99th percentile
// marked. Stacked under the memory curve, each keeps its own place.
TEST(Storage, ThePictureDrawsEachProfilesLatencies) {
    StorageRun run;
    run.ran = true;
    run.device = "/dev/loop7";
    run.engine = "io_uring";
    StorageFigures& read = run.profiles.emplace_back();
    read.profile = "RND4K Q32";
    for (std::uint64_t ns : {100000u, 100000u, 100000u, 1000000u}) // 75 % at 100 us
        read.latency.Record(ns);
    StorageFigures& write = run.profiles.emplace_back();
    write.profile = "RND4K Q32";
    write.direction = "write";
    write.failure = "a write failed: Input/output error";
    const QByteArray picture = QByteArray::fromStdString(StoragePlot(run, "Test <CPU>"));
    ASSERT_TRUE(GroupsOf(picture).wellFormed) << picture.toStdString();
    EXPECT_TRUE(picture.contains("RND4K Q32 write: no I/O completed"));
    EXPECT_TRUE(picture.contains("Test &lt;CPU&gt;"));
    std::vector<std::pair<double, double>> points;
    double p99 = -1;
    QXmlStreamReader xml(picture);
    int lines = 0;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.name().toString() == "polyline") {
            ++lines;
            for (const QString& xy : xml.attributes().value("points").toString().split(' '))
                points.emplace_back(xy.section(',', 0, 0).toDouble(),
                                    xy.section(',', 1, 1).toDouble());
        } else if (xml.isStartElement() && xml.attributes().value("class") == u"p99") {
            p99 = xml.attributes().value("x1").toDouble();
        }
    EXPECT_EQ(lines, 1); // none for the profile that completed nothing
    // The axis from 100 us (x 80) to 10 ms (x 840), which holds the twentieth of a decade from
    // 1 ms whole; the share from 0 (y 390) to 75 % (y 64).
    ASSERT_GE(points.size(), 4u);
    const auto top = std::min_element(points.begin(), points.end(),
                                      [](auto a, auto b) { return a.second < b.second; });
    EXPECT_NEAR(top->first, 80 + 380.0 / 40, 0.1); // the middle of the first twentieth
    EXPECT_NEAR(top->second, 64, 0.1);
    EXPECT_NEAR(points[points.size() - 2].first, 460 + 380.0 / 40, 0.1);
    EXPECT_NEAR(points[points.size() - 2].second, 390 - 326.0 / 3, 0.1); // 25 % at 1 ms
    EXPECT_NEAR(p99, 460, 0.1);
    for (const auto& [px, py] : points) {
        EXPECT_GE(px, 80);
        EXPECT_LE(px, 840);
    }

    const std::string both = svg::Stacked({MemoryPlot(MemoryCurve{}, "x"), StoragePlot(run, "x")},
                                          svg::kPlotWidth, svg::kPlotHeight);
    ASSERT_TRUE(GroupsOf(QByteArray::fromStdString(both)).wellFormed);
    EXPECT_NE(both.find("height=\"1100.0\""), std::string::npos);
    EXPECT_NE(both.find("<svg y=\"550.0\" "), std::string::npos);
}

// Each storage profile both sides ran, figure by figure: its rate higher is better, its
// latencies lower. With several records a side each record is a unit; with one its windows
// are; one window a side tells no spread and no verdict, and a profile cut short is left out.
TEST(Storage, ProfilesAreComparedFigureByFigure) {
    // Records of one profile: IOPS each, and latencies that follow from them (p50 = 32 / IOPS),
    // but for a p99 the same on every side. `windows`: the figures are one record's windows.
    const auto side = [](const std::string& name, const std::vector<double>& iops,
                         bool windows = false) {
        CompareInput in;
        in.name = name;
        if (windows) {
            RunRecord r;
            RecordedStorageProfile& p = r.storage.emplace_back();
            p.profile = "RND4K Q32";
            p.direction = "read";
            for (std::size_t i = 0; i < iops.size(); ++i)
                p.windows.push_back({1, std::uint64_t(iops[i]), std::uint64_t(iops[i]) * 4096,
                                     32 / iops[i], 1e-3 * (1 + 0.001 * double(i))});
            const StorageFigures f = FiguresOf(p);
            p.iops = f.Iops();
            p.mibPerSecond = f.MibPerSecond();
            AddRecord(r, name, in);
            return in;
        }
        for (std::size_t i = 0; i < iops.size(); ++i) {
            RunRecord r;
            RecordedStorageProfile& p = r.storage.emplace_back();
            p.profile = "RND4K Q32";
            p.direction = "read";
            p.iops = iops[i];
            p.mibPerSecond = iops[i] * 4096 / 1048576;
            p.latencyP50 = 32 / iops[i];
            p.latencyP99 = 1e-3 * (1 + 0.001 * double(i));
            RecordedStorageProfile cut = p; // stopped early: not a figure
            cut.profile = "SEQ1M Q8";
            cut.iops = 1;
            cut.failure = "interrupted";
            r.storage.push_back(cut);
            AddRecord(r, name + std::to_string(i), in);
        }
        return in;
    };
    struct Case {
        std::vector<double> baseline, contender;
        Verdict rate, p50, p99;
        bool windows = false;
    };
    for (const Case& c : {
             Case{{100000, 101000, 99000},
                  {50000, 50500, 49500},
                  Verdict::Slower,
                  Verdict::Slower,
                  Verdict::Same},
             Case{{100000, 101000, 99000},
                  {200000, 202000, 198000},
                  Verdict::Faster,
                  Verdict::Faster,
                  Verdict::Same},
             Case{{100000}, {50000}, Verdict::Unknown, Verdict::Unknown, Verdict::Unknown},
             Case{{100000, 101000, 99000, 100500, 99500},
                  {50000, 50500, 49500, 50200, 49800},
                  Verdict::Slower,
                  Verdict::Slower,
                  Verdict::Same,
                  true},
             Case{{100000, 101000, 99000, 100500, 99500},
                  {100200, 100800, 99400, 100100, 99900},
                  Verdict::Same,
                  Verdict::Same,
                  Verdict::Same,
                  true},
             Case{{100000}, {50000}, Verdict::Unknown, Verdict::Unknown, Verdict::Unknown, true},
         }) {
        const CompareInput baseline = side("b", c.baseline, c.windows);
        const std::vector<StorageCompareRow> rows =
            CompareStorage(baseline, {side("c", c.contender, c.windows)}, kDefaultThreshold);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].figure, "IOPS");
        EXPECT_EQ(rows[0].result.verdict, c.rate);
        // The ratio the interval is of: the geometric means'.
        const auto geometric = [](const std::vector<double>& v) {
            double logs = 0;
            for (double x : v)
                logs += std::log(x);
            return std::exp(logs / double(v.size()));
        };
        if (rows[0].result.verdict != Verdict::Unknown) {
            EXPECT_NEAR(rows[0].result.ratio, geometric(c.contender) / geometric(c.baseline), 1e-9);
            EXPECT_LE(rows[0].result.ciLow, rows[0].result.ratio);
            EXPECT_GE(rows[0].result.ciHigh, rows[0].result.ratio);
        }
        EXPECT_EQ(rows[0].result.driftAssumed, c.windows && c.baseline.size() > 1);
        EXPECT_EQ(rows[1].figure, "p50");
        EXPECT_EQ(rows[1].result.verdict, c.p50);
        EXPECT_EQ(rows[2].result.verdict, c.p99);
        EXPECT_EQ(rows[0].units, c.windows ? "windows" : "records");
        if (c.baseline.size() == 1) {
            EXPECT_EQ(rows[0].result.reason,
                      c.windows ? "a side has one window of it: two or more (--storage-runs) "
                                  "tell its spread"
                                : "one record a side measured it once: two or more a side tell "
                                  "its spread");
        }
    }
    const CompareReport report{side("b", {100000, 101000, 99000}),
                               {side("c", {50000, 50500, 49500})},
                               {},
                               CompareStorage(side("b", {100000, 101000, 99000}),
                                              {side("c", {50000, 50500, 49500})}, 0.1)};
    const std::string table = CompareTable(report);
    EXPECT_NE(table.find("RND4K Q32 R IOPS       99997     49998   0.500"), std::string::npos)
        << table;
    EXPECT_NE(table.find("RND4K Q32 R p50          320       640   2.000"), std::string::npos)
        << table;
    VerdictSettings failOnSlower;
    failOnSlower.failOnSlower = true;
    EXPECT_EQ(CompareExit(report, failOnSlower), 3);
}

// compare on records of the storage test: a profile's reads are compared with the other
// side's reads only (a side that wrote it alone has rows that say so), and its rows are held to
// the storage test's band, which --threshold storage=F sets and another test's does not.
TEST(StorageProcess, CompareHoldsEachDirectionToTheStorageBand) {
    QTemporaryDir dir;
    const auto write = [&dir](const QString& name, double iops, const char* direction) {
        RunDescription run{{}, TestMachine("Test CPU", "none"), {}, "2026-12-20T00:00:00Z", 0, 0,
                           {}};
        run.storageAsked = run.storage.ran = true;
        StorageFigures& f = run.storage.profiles.emplace_back();
        f.profile = "RND4K Q32";
        f.direction = direction;
        f.seconds = 1;
        f.ios = std::uint64_t(iops);
        f.bytes = f.ios * 4096;
        f.latency.Record(std::uint64_t(32e9 / iops));
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(FormatRecord(run)));
        return path;
    };
    QStringList baseline, halved, written;
    for (int i = 0; i < 3; ++i) {
        baseline << write(QString("b%1.json").arg(i), 100000 + 1000 * i, "read");
        halved << write(QString("c%1.json").arg(i), 50000 + 500 * i, "read");
        written << write(QString("w%1.json").arg(i), 50000 + 500 * i, "write");
    }
    const auto rate = [&](const QStringList& contender, const QStringList& options) {
        const Outcome o = Cli(QStringList{"compare"} + baseline + QStringList{"vs"} + contender +
                              options + QStringList{"--format=json"});
        EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
        const QJsonArray rows =
            QJsonDocument::fromJson(o.out).object()["storage_comparisons"].toArray();
        return rows.isEmpty() ? QJsonObject() : rows[0].toObject();
    };
    EXPECT_EQ(rate(halved, {})["verdict"].toString(), "slower");
    EXPECT_EQ(rate(halved, {"--threshold=storage=0.6"})["verdict"].toString(), "same");
    EXPECT_EQ(rate(halved, {"--threshold=storage=0.6"})["threshold"].toDouble(), 0.6);
    EXPECT_EQ(rate(halved, {"--threshold=cpu=0.6"})["verdict"].toString(), "slower");
    const QJsonObject apart = rate(written, {});
    EXPECT_EQ(apart["verdict"].toString(), "unknown") << "reads compared with writes";
    EXPECT_EQ(apart["direction"].toString(), "read");
    EXPECT_EQ(apart["reason"].toString(), "on the baseline's side only");
}

// The storage test's four read profiles on loop devices of 512- and 4096-byte sectors with
// direct I/O: every profile measured, its figures consistent with each other, the queue depth
// it asked reached, and the device's bytes as they were (the device is only ever read).
// The gate with the storage test: a batch of windows a look against a baseline record, the
// windows joined into one record of the gate's (its windows the units), every storage figure
// in its comparison, and the record it keeps holding them all.
TEST(StorageAlone, TheGateMeasuresWindowsInBatches) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    QTemporaryDir dir("/var/tmp/kinetra-XXXXXX");
    const QString image = ImageFile(dir, "storage.img", 32, true);
    QProcess losetup;
    losetup.start("losetup", {"--find", "--show", "--read-only", "--direct-io=on", image});
    losetup.waitForFinished();
    const QString device = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
    if (device.isEmpty())
        GTEST_SKIP() << "no loop device here";
    const QStringList env = {"KINETRA_DRIVE_L=" + device};
    const QStringList storage = {"--tests=storage", "--drive=L:", "--storage-time=0.2",
                                 "--storage-runs=3"};
    const QString baseline = dir.filePath("baseline.json"), kept = dir.filePath("gate.json");
    const Outcome made = Cli(storage + QStringList{"--record=" + baseline}, env);
    const Outcome gate =
        Cli(storage + QStringList{"--against=" + baseline, "--batch=8", "--max-processes=16",
                                  "--format=json", "--record=" + kept},
            env);
    QProcess::execute("losetup", {"-d", device});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    ASSERT_EQ(gate.exitCode, 0) << gate.err.toStdString();
    const QJsonArray rows =
        QJsonDocument::fromJson(gate.out).object()["storage_comparisons"].toArray();
    ASSERT_EQ(rows.size(), 12); // four profiles, three figures each
    const int windows = rows[0].toObject()["contender_units_count"].toInt();
    EXPECT_TRUE(windows == 3 || windows == 6) << gate.err.toStdString(); // one batch, or two
    EXPECT_EQ(rows[0].toObject()["units"].toString(), "windows");
    EXPECT_EQ(rows[0].toObject()["baseline_units_count"].toInt(), 3);
    EXPECT_TRUE(gate.err.contains(QString("%1 storage windows").arg(windows).toLocal8Bit()))
        << gate.err.toStdString();
    QFile record(kept);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QJsonArray profiles = QJsonDocument::fromJson(record.readAll())
                                    .object()["storage"]
                                    .toObject()["profiles"]
                                    .toArray();
    ASSERT_EQ(profiles.size(), 4);
    for (const QJsonValue& p : profiles)
        EXPECT_EQ(p.toObject()["windows"].toArray().size(), windows);
}

TEST(StorageAlone, ProfilesReadLoopDevicesAndLeaveThemAsTheyWere) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    QTemporaryDir dir("/var/tmp/kinetra-XXXXXX");
    const QString image = ImageFile(dir, "storage.img", 32, true);
    ASSERT_FALSE(image.isEmpty());
    const auto digest = [&image] {
        QFile f(image);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = digest();
    for (const char* sector : {"512", "4096"}) {
        SCOPED_TRACE(sector);
        QProcess losetup;
        losetup.start("losetup", {"--find", "--show", "--read-only", "--direct-io=on",
                                  "--sector-size", sector, image});
        losetup.waitForFinished();
        const QString device = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
        if (device.isEmpty())
            GTEST_SKIP() << "no loop device here";
        const Outcome o = Cli({"--tests=storage", "--drive=L:", "--storage-time=0.3",
                               "--storage-runs=3", "--format=json"},
                              {"KINETRA_DRIVE_L=" + device});
        // Where io_uring is refused, the reads go one at a time, and the report says so and
        // what depth that reached.
        const Outcome refused = Cli({"--tests=storage", "--drive=L:", "--storage-time=0.2",
                                     "--storage-runs=1", "--format=json"},
                                    QStringList{"KINETRA_DRIVE_L=" + device} +
                                        Preloaded("KINETRA_PRELOAD_NO_IO_URING"));
        // A preset's own profiles, on their own threads; the mixed one writes, so not here.
        const Outcome peak = Cli({"--tests=storage", "--drive=L:", "--storage-time=0.1",
                                  "--storage-runs=1", "--storage-preset=peak", "--format=json"},
                                 {"KINETRA_DRIVE_L=" + device});
        QProcess::execute("losetup", {"-d", device});
        const QJsonObject psync =
            QJsonDocument::fromJson(refused.out).object()["storage"].toObject();
        EXPECT_EQ(psync["engine"].toString(), "psync (io_uring refused: Operation not permitted)")
            << refused.err.toStdString();
        for (const QJsonValue& v : psync["profiles"].toArray())
            EXPECT_LE(v.toObject()["queue_depth"].toDouble(), 1.0 + 1e-9);
        QStringList names;
        for (const QJsonValue& v :
             QJsonDocument::fromJson(peak.out).object()["storage"].toObject()["profiles"].toArray())
            names << v.toObject()["profile"].toString() + " " +
                         QString::number(v.toObject()["threads"].toInt());
        EXPECT_EQ(names, QStringList({"SEQ1M Q32T4 4", "RND4K Q64T4 4"})) << peak.err.toStdString();
        ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
        const QJsonObject storage = QJsonDocument::fromJson(o.out).object()["storage"].toObject();
        EXPECT_TRUE(storage["ran"].toBool());
        EXPECT_EQ(storage["device"].toString(), device);
        const QJsonArray profiles = storage["profiles"].toArray();
        ASSERT_EQ(profiles.size(), 4);
        const std::map<QString, double> depth = {
            {"SEQ1M Q8", 8}, {"SEQ1M Q1", 1}, {"RND4K Q32", 32}, {"RND4K Q1", 1}};
        for (const QJsonValue& v : profiles) {
            const QJsonObject p = v.toObject();
            const QString name = p["profile"].toString();
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(p["failure"].toString(), "");
            EXPECT_GT(p["reads"].toDouble(), 0);
            // Three windows, taken in turns: the figure is their median, the sums theirs.
            const QJsonArray windows = p["windows"].toArray();
            ASSERT_EQ(windows.size(), 3);
            std::vector<double> rates;
            double ios = 0, bytes = 0;
            for (const QJsonValue& w : windows) {
                const QJsonObject window = w.toObject();
                rates.push_back(window["bytes"].toDouble() / window["seconds"].toDouble() /
                                1048576);
                ios += window["ios"].toDouble();
                bytes += window["bytes"].toDouble();
            }
            EXPECT_NEAR(p["mib_per_second"].toDouble(), MedianOf(rates), 1e-6);
            EXPECT_NEAR(p["mb_per_second_decimal"].toDouble(), MedianOf(rates) * 1.048576, 1e-6);
            EXPECT_EQ(ios, p["reads"].toDouble());
            EXPECT_EQ(bytes, p["bytes"].toDouble());
            EXPECT_LE(p["latency_p50_seconds"].toDouble(), p["latency_p99_seconds"].toDouble());
            EXPECT_LE(p["latency_p99_seconds"].toDouble(), p["latency_max_seconds"].toDouble());
            // Kept full but for the moments between a completion and the next submission,
            // which a loaded host stretches as far as it likes: a deep queue has more than one
            // read in flight on average (one at a time is a fault, not load).
            EXPECT_GT(p["queue_depth"].toDouble(), depth.at(name) > 1 ? 1.0 : 0.0);
            EXPECT_LE(p["queue_depth"].toDouble(), depth.at(name) + 1e-9);
            // The kernel's own view: the device read them, and saw some depth.
            EXPECT_EQ(p["reads_from"].toString(), "device");
            EXPECT_GT(p["device_queue_depth"].toDouble(), 0);
        }
    }
    EXPECT_EQ(digest(), before) << "the device's bytes changed";
}

// With --storage-dir the profiles write too, in a test file of the program's own, and read
// it: nine rows, writes and reads, and the mixed profile's 70 % reads. However the run ends (done,
// refused for want of room, Ctrl-C, killed), the folder is left as it was: the file has no name.
TEST(StorageAlone, WritesOnlyInATestFileThatGoesWithTheRun) {
    QTemporaryDir dir("/var/tmp/kinetra-XXXXXX"); // on a disk: direct I/O
    const QString folder = dir.path();
    const auto empty = [&folder] {
        return QDir(folder)
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
            .isEmpty();
    };
    // The size as given, to the byte (not rounded to MiB on its way to the storage process).
    const Outcome done = Cli({"--tests=storage", "--storage-dir=" + folder, "--storage-size=32772K",
                              "--storage-time=0.2", "--storage-runs=2", "--format=json"});
    ASSERT_EQ(done.exitCode, 0) << done.err.toStdString();
    const QJsonObject storage = QJsonDocument::fromJson(done.out).object()["storage"].toObject();
    EXPECT_TRUE(storage["test_file"].toBool());
    EXPECT_EQ(storage["device_bytes"].toDouble(), 32772.0 * 1024);
    const QJsonArray profiles = storage["profiles"].toArray();
    ASSERT_EQ(profiles.size(), 9);
    for (int i = 0; i < 9; ++i) {
        const QJsonObject p = profiles[i].toObject();
        EXPECT_EQ(p["direction"].toString(), i == 8 ? "mixed" : i % 2 ? "read" : "write") << i;
        EXPECT_EQ(p.contains("reads"), i % 2 == 1 || i == 8) << i;
        EXPECT_EQ(p.contains("writes"), i % 2 == 0) << i;
        EXPECT_GT(p["iops"].toDouble(), 0) << i;
        EXPECT_EQ(p["failure"].toString(), "") << i;
    }
    const QJsonObject mixed = profiles[8].toObject();
    EXPECT_EQ(mixed["profile"].toString(), "MIX4K Q32");
    const double reads = mixed["reads"].toDouble(), writes = mixed["writes"].toDouble();
    EXPECT_NEAR(reads / (reads + writes), 0.7, 0.05) << reads << " reads, " << writes << " writes";
    EXPECT_TRUE(empty());
    // On three threads, each keeps its own queue full: three times the depth, in the name too.
    // And --plot draws their latencies.
    QTemporaryDir pictures;
    const QString plot = pictures.filePath("storage.svg");
    const Outcome threads = Cli({"--tests=storage", "--storage-dir=" + folder, "--storage-size=16M",
                                 "--storage-time=0.2", "--storage-runs=2", "--storage-threads=3",
                                 "--format=json", "--plot=" + plot});
    ASSERT_EQ(threads.exitCode, 0) << threads.err.toStdString();
    QFile picture(plot);
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    EXPECT_EQ(picture.readAll().count("class=\"profile\""), 9);
    const std::map<QString, double> depth = {{"SEQ1M Q8T3", 8},
                                             {"SEQ1M Q1T3", 1},
                                             {"RND4K Q32T3", 32},
                                             {"RND4K Q1T3", 1},
                                             {"MIX4K Q32T3", 32}};
    for (const QJsonValue& v : QJsonDocument::fromJson(threads.out)
                                   .object()["storage"]
                                   .toObject()["profiles"]
                                   .toArray()) {
        const QJsonObject p = v.toObject();
        SCOPED_TRACE(p["profile"].toString().toStdString());
        ASSERT_EQ(depth.count(p["profile"].toString()), 1u);
        EXPECT_EQ(p["threads"].toInt(), 3);
        // All three threads' queues count: a deep profile holds more than one full queue.
        const double one = depth.at(p["profile"].toString());
        EXPECT_GT(p["queue_depth"].toDouble(), one > 1 ? one : 0.0);
        EXPECT_LE(p["queue_depth"].toDouble(), 3 * depth.at(p["profile"].toString()) + 1e-9);
    }
    EXPECT_TRUE(empty());
    struct Way {
        const char* name;
        QStringList args;
        int signal; // sent a second in, 0: none
        int status; // -1: killed
    };
    const Way ways[] = {
        {"no room", {"--storage-size=100000G"}, 0, 1},
        {"Ctrl-C", {"--storage-size=32M", "--storage-time=5", "--format=json"}, SIGINT, 130},
        {"killed", {"--storage-size=32M", "--storage-time=5"}, SIGKILL, -1},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        QProcess p;
        p.start(KINETRA_CLI, QStringList{"--tests=storage", "--storage-dir=" + folder} + w.args);
        ASSERT_TRUE(p.waitForStarted());
        if (w.signal) {
            QThread::msleep(1500);
            kill(pid_t(p.processId()), w.signal);
        }
        ASSERT_TRUE(p.waitForFinished(60000));
        if (w.status < 0)
            EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
        else
            EXPECT_EQ(p.exitCode(), w.status) << p.readAllStandardError().toStdString();
        // Cut a second and a half into the first profile's five: that profile is kept as one
        // stopped early, its short window counting nothing, and no other began.
        if (w.signal == SIGINT) {
            const QJsonObject cut = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
            EXPECT_EQ(cut["interrupted"].toString(), "SIGINT");
            const QJsonArray cutProfiles = cut["storage"].toObject()["profiles"].toArray();
            ASSERT_EQ(cutProfiles.size(), 1);
            EXPECT_NE(cutProfiles[0].toObject()["failure"].toString(), "");
            EXPECT_EQ(cutProfiles[0].toObject()["seconds"].toDouble(), 0);
            EXPECT_EQ(cutProfiles[0].toObject()["writes"].toInt(), 0);
        }
        EXPECT_TRUE(empty())
            << QDir(folder).entryList(QDir::Hidden | QDir::Files).join(' ').toStdString();
    }
    // A folder in memory: measured, and said to be memory.
    QTemporaryDir shm("/dev/shm/kinetra-XXXXXX");
    if (shm.isValid()) {
        const Outcome memory = Cli({"--tests=storage", "--storage-dir=" + shm.path(),
                                    "--storage-size=16M", "--storage-time=0.1", "--format=json"});
        const QJsonObject inMemory =
            QJsonDocument::fromJson(memory.out).object()["storage"].toObject();
        EXPECT_TRUE(inMemory["note"].toString().contains("the figures are of memory"))
            << memory.out.toStdString() << memory.err.toStdString();
    }
    // A folder that is a file: said, with its name.
    const Outcome notFolder = Cli({"--tests=storage", QString("--storage-dir=") + KINETRA_CLI});
    EXPECT_EQ(notFolder.exitCode, 1);
    EXPECT_TRUE(notFolder.err.contains(QByteArray("storage: ") + KINETRA_CLI))
        << notFolder.err.toStdString();
}

// What the storage test cannot measure is refused, said with its name, exit 1, and nothing left
// behind: a drive too small for a profile's read, a drive that refuses direct I/O (an image on
// a ramfs), and folders that make no test file (read-only, a ramfs).
TEST(StorageAlone, RefusesWhatItCannotMeasureAndSaysWhy) {
    QTemporaryDir dir("/var/tmp/kinetra-XXXXXX");
    const QString tiny = dir.filePath("tiny.img");
    QFile small(tiny);
    ASSERT_TRUE(small.open(QIODevice::WriteOnly));
    small.write(QByteArray(512, 'x'));
    small.close();
    QDir(dir.path()).mkdir("ramfs");
    QDir(dir.path()).mkdir("read-only");
    const QString ramfs = dir.filePath("ramfs"), readOnly = dir.filePath("read-only");
    ScopedTmpfs inMemory(ramfs.toStdString(), nullptr, 0, "ramfs");
    ScopedTmpfs unwritable(readOnly.toStdString(), "64m", MS_RDONLY);
    const QString image = ramfs + "/disk.img";
    if (inMemory.Mounted()) {
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2 << 20, 'y'));
    }
    struct Case {
        QStringList args, env;
        QString said;
        bool mounted = true; // what it needs could be made here
    };
    for (const Case& c : {
             Case{{"--drive=L:"},
                  {"KINETRA_DRIVE_L=" + tiny},
                  tiny + ": 512 bytes, smaller than the storage profiles' reads of 1 MiB"},
             Case{{"--drive=L:"},
                  {"KINETRA_DRIVE_L=" + image},
                  image + ": refuses direct I/O (O_DIRECT)",
                  inMemory.Mounted()},
             Case{{"--storage-dir=" + ramfs},
                  {},
                  ramfs + ": a ramfs, whose files take the machine's memory",
                  inMemory.Mounted()},
             Case{{"--storage-dir=" + readOnly},
                  {},
                  readOnly + ": a read-only file system",
                  unwritable.Mounted()},
         }) {
        if (!c.mounted)
            continue;
        SCOPED_TRACE(c.said.toStdString());
        const Outcome o = Cli(QStringList{"--tests=storage", "--storage-time=0.1"} + c.args, c.env);
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_TRUE(o.err.contains(("kinetra-cli: storage: " + c.said).toUtf8()))
            << o.err.toStdString();
        EXPECT_TRUE(o.out.contains("storage: not run: ")) << o.out.toStdString();
    }
    EXPECT_EQ(
        QDir(ramfs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{inMemory.Mounted() ? "disk.img" : QString()}.filter(QRegularExpression(".")));
    EXPECT_EQ(QDir(readOnly).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

} // namespace
