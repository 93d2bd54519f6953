// kinetra-cli in this process: its options, the reports of fixed records in every format, the
// record reader and compare, as plain functions.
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
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

using namespace kinetra;

namespace {

// One fixed record, which every reporter writes.
struct FixedRecord {
    std::vector<TestReport> tests;
    MachineInfo machine = TestMachine("Test CPU", "none");
    FixedRecord() {
        TestReport cpu;
        cpu.info = &kTestInfo[0];
        cpu.ran = true;
        cpu.runs = 6;
        cpu.results = {100, 110, 120, 130, 140, 150};
        cpu.average = 125;
        cpu.reference = 133;
        cpu.score = 93;
        cpu.sustained = 120;
        cpu.spanSeconds = 0.5;
        cpu.waitShare = 0.001;
        TestReport disk;
        disk.info = &kTestInfo[3];
        disk.message = "Drive not Ready.";
        tests = {cpu, disk};
    }
    RunDescription Run(double endedSeconds = 0) const {
        return {tests, machine, {}, {}, endedSeconds, 0, {}};
    }
};

TEST(CliReport, TheMemoryPictureHasItsAxesPointsAndMarks) {
    MemoryCurve curve;
    curve.ran = true;
    curve.loadBits = 256;
    curve.threads = 4;
    for (std::size_t bytes : WorkingSetSizes(4096, 64u << 20))
        curve.points.push_back({bytes, 5e4, bytes < (1u << 20) ? 2.0 : 90.0,
                                bytes <= (16u << 20) ? 1.5e5 : std::nan("")});
    curve.caches = {{1, "Data", 32u << 10, 1},
                    {2, "Unified", 1u << 20, 1},
                    {3, "Unified", 128u << 20, 8}}; // beyond the curve: no mark
    curve.plateaus = PlateausOf(curve.points, curve.caches);
    const SvgGroups g = GroupsOf(QByteArray::fromStdString(MemoryPlot(curve, "Test <CPU> & co")));
    ASSERT_TRUE(g.wellFormed);
    const int points = int(curve.points.size());
    EXPECT_EQ(g.circles.at("bandwidth"), points);
    EXPECT_EQ(g.circles.at("latency"), points);
    int measuredAll = 0;
    for (const MemoryPoint& p : curve.points)
        measuredAll += std::isfinite(p.allMbPerSecond);
    EXPECT_LT(measuredAll, points);
    EXPECT_EQ(g.circles.at("bandwidth-all"), measuredAll); // none where it was not measured
    EXPECT_EQ(g.lines.at("caches"), 2);
    EXPECT_EQ(g.texts.at("caches"), 2);
    // Marks at 4 KiB, 16 KiB, ..., 64 MiB; decades of both value axes; the axis titles.
    EXPECT_EQ(g.texts.at("x-axis"), 8 + 1);
    EXPECT_GE(g.texts.at("bandwidth-axis"), 2 + 1);
    EXPECT_GE(g.texts.at("latency-axis"), 2 + 1);
    EXPECT_EQ(g.texts.at("plateaus"), 2 * int(curve.plateaus.size())); // names and values
    EXPECT_EQ(g.texts.at("legend"), 3);

    // Placed the right way up: on a curve whose bandwidth falls and latency rises with the
    // working set, the points go right, bandwidth's down (a larger y) and latency's up; each
    // value axis's decade labels, written from the lowest, rise.
    for (std::size_t i = 0; i < curve.points.size(); ++i) {
        curve.points[i].mbPerSecond = 1e5 / double(i + 1);
        curve.points[i].nsPerLoad = 1.0 + double(i);
    }
    const QByteArray svg = QByteArray::fromStdString(MemoryPlot(curve, "Test CPU"));
    const auto places = [&svg](const QString& group, const QString& element, const char* a,
                               const char* b) {
        std::vector<std::pair<double, double>> at;
        QXmlStreamReader xml(svg);
        QString in;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name().toString() == "g")
                in = xml.attributes().value("id").toString();
            else if (xml.isStartElement() && in == group && xml.name().toString() == element)
                at.emplace_back(xml.attributes().value(a).toDouble(),
                                xml.attributes().value(b).toDouble());
        }
        return at;
    };
    const auto bandwidth = places("bandwidth", "circle", "cx", "cy");
    const auto latency = places("latency", "circle", "cx", "cy");
    ASSERT_EQ(bandwidth.size(), curve.points.size());
    ASSERT_EQ(latency.size(), curve.points.size());
    for (std::size_t i = 1; i < bandwidth.size(); ++i) {
        EXPECT_GT(bandwidth[i].first, bandwidth[i - 1].first) << i;
        EXPECT_GT(bandwidth[i].second, bandwidth[i - 1].second) << i; // less bandwidth: lower
        EXPECT_LT(latency[i].second, latency[i - 1].second) << i;     // more latency: higher
    }
    for (const char* axis : {"bandwidth-axis", "latency-axis"}) {
        const auto marks = places(axis, "line", "y1", "y2");
        ASSERT_GE(marks.size(), 3u) << axis; // the axis, then a mark a decade
        for (std::size_t i = 2; i < marks.size(); ++i)
            EXPECT_LT(marks[i].first, marks[i - 1].first) << axis << " decade " << i;
    }
}

TEST(CliOptions, DefaultsAndForms) {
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
    EXPECT_EQ(parse({"--tests=gpu"}).error, "unknown test 'gpu'");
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

TEST(CliReport, TheTableOfAFixedRecord) {
    const FixedRecord r;
    const std::string table = FormatTable(r.Run());
    const std::string expected =
        "Kinetra 1.3 on Test CPU, Linux 6.1, display none\n"
        "\n"
        "test  unit    runs  average   median  95% CI             CV score reference\n"
        "CPU   rating     6      125      125  100-150         15.0%    93       133\n"
        "Disk  MB/s       0  not run: Drive not Ready.\n";
    EXPECT_EQ(table, expected);
    // A series that kept up less than 90 % of its median over its span says so.
    FixedRecord throttled;
    throttled.tests[0].sustained = 87.5;
    throttled.tests[0].spanSeconds = 4;
    const std::string kept = FormatTable(throttled.Run());
    EXPECT_NE(kept.find("133\n      note: over 4.00 s it kept up 70 % of its median (waits "
                        "between runs count)\nDisk"),
              std::string::npos)
        << kept;
    // Processes that waited for a CPU while other work had it say so, and what it took.
    FixedRecord contended;
    contended.tests[0].processRuns = {2, 2, 2};
    contended.tests[0].processWaitShares = {0.001, 0.3, 0.5};
    const std::string taken = FormatTable(contended.Run());
    EXPECT_NE(taken.find("133\n      note: others took 40 % of the runs' time in 2 of 3 "
                         "processes: the figures\n      are low by what they took\nDisk"),
              std::string::npos)
        << taken;
    for (const std::string& t : {table, kept, taken})
        for (std::size_t start = 0, end; (end = t.find('\n', start)) != std::string::npos;
             start = end + 1)
            EXPECT_LE(end - start, 80u) << t.substr(start, end - start);
}

TEST(CliReport, TheJsonAndCsvOfAFixedRecord) {
    FixedRecord r;
    // Limits it ran under: a quota, and half the machine's CPUs.
    r.machine.facts.logicalCpus = 8;
    r.machine.allowedCpus = {0, 1, 2, 3};
    r.machine.cpuQuota = 2.5;
    const std::string quota = "a CPU quota of 2.50 CPUs: runs within its period are timed at full "
                              "speed",
                      mask = "it may run on CPUs 0-3 of the 8";
    const std::vector<std::string> json = {
        "{",
        "  \"version\": \"1.3\",",
        "  \"interrupted\": null,",
        "  \"machine\": {\"cpu_model\": \"Test CPU\", \"kernel\": \"6.1\", \"display_platform\": "
        "\"none\", \"refresh_hz\": null, \"cpu_governor\": \"performance\", \"cpu_quota\": 2.5, "
        "\"allowed_cpus\": [0, 1, 2, 3], \"notes\": [\"" +
            quota + "\", \"" + mask + "\"]},",
        "  \"tests\": [",
        "    {\"test\": \"cpu\", \"unit\": \"rating\", \"ran\": true, \"message\": \"\", \"runs\": "
        "6, "
        "\"average\": 125, \"shown\": \"P125\", \"median\": 125, \"min\": 100, \"max\": 150, "
        "\"cv\": 0.14966629547095767, \"ci_low\": 100, \"ci_high\": 150, \"stopped\": false, "
        "\"score\": 93, \"reference\": 133, \"threads\": 1, \"sustained\": 120, "
        "\"span_seconds\": 0.5, \"results\": [100, 110, 120, 130, "
        "140, 150], "
        "\"reads\": [], \"note\": \"\", \"wait_share\": 0.001, \"disturbed_processes\": 0},",
        "    {\"test\": \"disk\", \"unit\": \"MB/s\", \"ran\": false, \"message\": \"Drive not "
        "Ready.\", \"runs\": 0, \"average\": 0, \"shown\": \"0.0 MB/s\", \"median\": null, "
        "\"min\": null, \"max\": null, \"cv\": null, \"ci_low\": null, \"ci_high\": null, "
        "\"stopped\": false, "
        "\"score\": 0, \"reference\": 0, \"threads\": 1, \"sustained\": null, "
        "\"span_seconds\": 0, \"results\": [], \"reads\": [], "
        "\"note\": \"\", \"wait_share\": null, \"disturbed_processes\": 0}",
        "  ]",
        "}",
    };
    std::string expected;
    for (const std::string& line : json)
        expected += line + "\n";
    EXPECT_EQ(FormatJson(r.Run()), expected);

    const std::string csv = FormatCsv(r.Run());
    const std::vector<std::string> rows = {
        "test,unit,ran,runs,average,shown,median,min,max,cv,ci_low,ci_high,score,reference,"
        "stopped,threads,thread_min,thread_max,efficiency,sustained,reads,note,wait_share,"
        "disturbed_processes,message,version,"
        "cpu_model,"
        "kernel,display_platform,refresh_hz,"
        "cpu_governor,cpu_quota,allowed_cpus,notes,working_set_bytes,mb_per_second,ns_per_load,"
        "all_threads_mb_per_second,profile,direction,iops,latency_mean_seconds,"
        "latency_p50_seconds,latency_p99_seconds,latency_p999_seconds,latency_max_seconds,"
        "queue_depth,device_queue_depth,reads_from",
        "cpu,rating,true,6,125.000000,P125,125.000000,100.000000,150.000000,0.149666,100.000000,"
        "150.000000,93,133.000000,false,1,,,,120.000000,,,0.001000,0,,1.3,Test CPU,6.1,none,,"
        "performance,"
        "2.500000,0-3," +
            quota + "; " + mask + ",,,,,,,,,,,,,,,",
        "disk,MB/s,false,0,0.000000,0.0 MB/s,,,,,,,0,0.000000,false,1,,,,,,,,,Drive not Ready.,"
        "1.3,"
        "Test CPU,6.1,none,,performance,2.500000,0-3," +
            quota + "; " + mask + ",,,,,,,,,,,,,,,",
    };
    std::string expectedCsv;
    for (const std::string& row : rows)
        expectedCsv += row + "\n";
    EXPECT_EQ(csv, expectedCsv);
    // The memory test's curve: a row a working set after the tests'.
    RunDescription withMemory = r.Run();
    withMemory.memoryAsked = true;
    withMemory.memory.ran = true;
    withMemory.memory.threads = 1;
    withMemory.memory.points = {{4096, 250000.5, 1.5}};
    EXPECT_EQ(FormatCsv(withMemory),
              expectedCsv +
                  "memory,MB/s,true,,,,,,,,,,,,,1,,,,,,,,,,1.3,Test CPU,6.1,none,,performance,"
                  "2.500000,0-3," +
                  quota + "; " + mask + ",4096,250000.500000,1.500000,,,,,,,,,,,,\n");
}

// The storage test's profiles in every format of a run: the table in 80 columns, JSON, a CSV
// row a profile and a series a profile and figure in the metrics, each labelled with its
// profile and direction.
TEST(CliReport, TheStorageProfilesInEveryFormat) {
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
    f.reads = 4;
    f.bytes = 4 * 4096;
    for (std::uint64_t ns : {100000u, 200000u, 300000u, 400000u})
        f.latency.Record(ns);
    f.inFlight = 31.5;
    const std::string table = FormatTable(run);
    EXPECT_NE(
        table.find("RND4K Q32        0.0        2     250     200     400     400      400  31.5"),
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
    EXPECT_NEAR(profile["latency_p50_seconds"].toDouble(), 200e-6, 200e-6 * 0.008);
    const std::string csv = FormatCsv(run);
    EXPECT_NE(csv.find(",RND4K Q32,read,2.000000,0.000250000,0.000199680,0.000400000,0.000400000,"
                       "0.000400000,31.500000,,n/a\n"),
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
TEST(CliReport, TheStoragePictureDrawsEachProfilesLatencies) {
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

// A gate's record keeps its batches as time slots: compare takes one slot a batch, as it takes
// one a record, with the disturbed processes set aside.
TEST(CliCompare, AGatesRecordIsATimeSlotABatch) {
    RunRecord record;
    TestReport& cpu = record.tests.emplace_back();
    cpu.info = &kTestInfo[0];
    cpu.ran = true;
    cpu.average = 100;
    cpu.results.assign(12, 100);
    cpu.processRuns.assign(6, 2);
    cpu.processSlots = {0, 0, 0, 1, 1, 1};
    cpu.processWaitShares = {0, 0.2, 0, 0, 0, 0}; // one process set aside: its slot still counts
    CompareInput batches;
    AddRecord(record, "gate.json", batches);
    ASSERT_EQ(batches.figures[0].results.size(), 2u);
    EXPECT_EQ(batches.figures[0].results[0].size(), 2u);
    EXPECT_EQ(batches.figures[0].results[1].size(), 3u);
    EXPECT_EQ(batches.figures[0].setAside, 1);
    cpu.processSlots.clear(); // a record of one run: one slot
    CompareInput one;
    AddRecord(record, "run.json", one);
    EXPECT_EQ(one.figures[0].results.size(), 1u);
}

// Each storage profile both sides ran, figure by figure: its rate higher is better, its
// latencies lower. Measured once a record, each record is a unit; one record a side tells no
// spread and no verdict, and a profile cut short is left out.
TEST(CliCompare, StorageProfilesAreComparedFigureByFigure) {
    // Records of one profile: IOPS each, and latencies that follow from them (p50 = 32 / IOPS),
    // but for a p99 the same on every side.
    const auto side = [](const std::string& name, const std::vector<double>& iops) {
        CompareInput in;
        in.name = name;
        for (std::size_t i = 0; i < iops.size(); ++i) {
            RunRecord r;
            RecordedStorageProfile& p = r.storage.emplace_back();
            p.profile = "RND4K Q32";
            p.direction = "read";
            p.iops = iops[i];
            p.mbPerSecond = iops[i] * 4096 / 1048576;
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
         }) {
        const CompareInput baseline = side("b", c.baseline);
        const std::vector<StorageCompareRow> rows =
            CompareStorage(baseline, {side("c", c.contender)}, kDefaultThreshold);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].figure, "IOPS");
        EXPECT_EQ(rows[0].result.verdict, c.rate);
        EXPECT_NEAR(rows[0].result.ratio, c.contender[0] / c.baseline[0], 1e-12);
        EXPECT_EQ(rows[1].figure, "p50");
        EXPECT_EQ(rows[1].result.verdict, c.p50);
        EXPECT_EQ(rows[2].result.verdict, c.p99);
        if (c.baseline.size() == 1) {
            EXPECT_EQ(rows[0].result.reason,
                      "one record a side measured it once: two or more a side tell its spread");
        }
    }
    const CompareReport report{side("b", {100000, 101000, 99000}),
                               {side("c", {50000, 50500, 49500})},
                               {},
                               CompareStorage(side("b", {100000, 101000, 99000}),
                                              {side("c", {50000, 50500, 49500})}, 0.1)};
    const std::string table = CompareTable(report);
    EXPECT_NE(table.find("RND4K Q32 R IOPS      100000     50000   0.500"), std::string::npos)
        << table;
    EXPECT_NE(table.find("RND4K Q32 R p50          320       640   2.000"), std::string::npos)
        << table;
    VerdictSettings failOnSlower;
    failOnSlower.failOnSlower = true;
    EXPECT_EQ(CompareExit(report, failOnSlower), 3);
}

TEST(CliReport, TheMetricsOfAFixedRecord) {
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
        "# HELP kinetra_test_up Whether the test made its figures in the last run: 1, or 0 (with "
        "the reason) when it failed or could not run",
        "# TYPE kinetra_test_up gauge",
        "kinetra_test_up{test=\"cpu\",threads=\"1\"} 1",
        "kinetra_test_up{test=\"disk\",threads=\"1\"} 1",
        "kinetra_test_up{reason=\"the machine went to sleep\",test=\"fpu\",threads=\"1\"} 0",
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

// Svga figures of two display platforms measure different things: no verdict between them.
TEST(CliCompare, SvgaAcrossDisplayPlatformsHasNoVerdict) {
    CompareInput x11, wayland, otherX11;
    x11.name = "x11.json";
    x11.displayPlatform = otherX11.displayPlatform = "xcb";
    wayland.name = "wayland.json";
    wayland.displayPlatform = "wayland";
    otherX11.name = "other.json";
    for (CompareInput* in : {&x11, &wayland, &otherX11})
        for (int t : {0, 4}) { // CPU and Svga
            in->figures[t].present = true;
            ProcessResults& record = in->figures[t].results.emplace_back();
            for (int p = 0; p < 5; ++p) {
                record.emplace_back();
                for (int i = 0; i < 10; ++i)
                    record.back().push_back((in == &x11 ? 200.0 : 100.0) + i + p);
            }
        }
    const std::vector<CompareRow> rows = CompareInputs(x11, {wayland, otherX11}, Everywhere(0.05));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].result.verdict, Verdict::Slower); // CPU does not depend on the display
    EXPECT_EQ(rows[1].result.verdict, Verdict::Unknown);
    EXPECT_EQ(rows[1].caveat, "display xcb against wayland");
    EXPECT_NEAR(rows[1].result.ratio, 106.5 / 206.5, 1e-12); // the ratio is still shown
    EXPECT_EQ(rows[3].result.verdict, Verdict::Slower);      // the same platform on both sides
    EXPECT_NE(CompareTable({x11, {wayland, otherX11}, rows})
                  .find("unknown\n       contender 107 FPS (5 processes), baseline 207 FPS (5)\n"
                        "       display xcb against wayland\n"),
              std::string::npos);
}

// A record's machine was busy when others' load reached half its CPUs or the hypervisor took
// a twentieth of the CPU time; unknown figures say nothing.
TEST(CliCompare, ABusyMachineIsToldFromTheRecordsConditions) {
    struct Case {
        double loadStart, loadEnd, steal;
        int cpus;
        const char* reason;
    };
    const double unknown = std::nan("");
    const Case cases[] = {
        {0.8, 9.3, 0, 15, "load 9.3 on 15 CPUs"},
        {9.3, 0.8, 0, 15, "load 9.3 on 15 CPUs"}, // the start counts as much as the end
        {1.9, 1.9, 0, 2, ""},                     // the run's own load and a little
        {2.0, 2.0, 0, 2, "load 2.0 on 2 CPUs"},
        {0.5, 0.5, 10, 4, "steal time 10 %"},
        {0.5, 0.5, 4, 4, ""},
        {unknown, unknown, unknown, 4, ""},
    };
    for (const Case& c : cases) {
        MachineInfo m;
        m.facts.logicalCpus = c.cpus;
        m.atStart = {c.loadStart, 0, 1000, 2400};
        m.atEnd = {c.loadEnd, c.steal, 1100, 2400}; // 100 CPU seconds in between
        EXPECT_EQ(BusyReason(m), c.reason) << c.loadStart << " " << c.loadEnd << " " << c.steal;
    }
    MachineInfo busy;
    busy.facts.logicalCpus = 4;
    busy.atStart = {6, 0, 0, 0};
    busy.atEnd = {6, 0, 0, 0};
    CompareInput side;
    side.busy.push_back("a.json ran on a busy machine: " + BusyReason(busy));
    EXPECT_NE(CompareTable({side, {}, {}})
                  .find("note: baseline a.json ran on a busy machine: load 6.0 on 4 CPUs"),
              std::string::npos);
}

// A run says where its figures are shown what they are to be read with: a busy machine, a CPU
// quota, fewer CPUs than the machine has; and compare, two sides that ran under other limits.
TEST(CliReport, TheConditionsOfARunAreSaidWithItsFigures) {
    struct Case {
        const char* name;
        double load, quota;
        std::vector<int> allowed;
        std::vector<std::string> notes; // the start of each
        const char* limits;
    };
    const Case cases[] = {
        {"quiet, whole", 0.5, 0, {0, 1, 2, 3}, {}, "none"},
        {"busy", 6, 0, {0, 1, 2, 3}, {"a busy machine (load 6.0 on 4 CPUs)"}, "none"},
        {"a quota", 0.5, 1.5, {}, {"a CPU quota of 1.50 CPUs"}, "a CPU quota of 1.50 CPUs"},
        {"a mask", 0.5, 0, {1, 3}, {"it may run on CPUs 1,3 of the 4"}, "CPUs 1,3 of 4"},
        {"all three",
         6,
         0.7,
         {0},
         {"a busy machine", "a CPU quota of 0.70 CPUs", "it may run on CPUs 0 of the 4"},
         "a CPU quota of 0.70 CPUs, CPUs 0 of 4"},
    };
    for (const Case& c : cases) {
        FixedRecord r;
        r.machine.facts.logicalCpus = 4;
        r.machine.atStart = r.machine.atEnd = {c.load, 0, 0, 0};
        r.machine.cpuQuota = c.quota;
        r.machine.allowedCpus = c.allowed;
        const std::vector<std::string> notes = ConditionNotes(r.machine);
        ASSERT_EQ(notes.size(), c.notes.size()) << c.name;
        const std::string table = FormatTable(r.Run());
        for (std::size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(notes[i].rfind(c.notes[i], 0), 0u) << c.name << ": " << notes[i];
            EXPECT_NE(table.find("\nnote: " + notes[i] + "\n"), std::string::npos) << table;
        }
        EXPECT_EQ(LimitsText(r.machine), c.limits) << c.name;
        // Read back from the record, the limits are the same.
        const RunRecord back = ParseRunRecord(FormatRecord(r.Run()));
        EXPECT_EQ(LimitsText(back.machine), c.limits) << c.name;
    }
    CompareInput quota, whole;
    quota.limits = "a CPU quota of 0.70 CPUs";
    whole.limits = "none";
    whole.name = "b.json";
    EXPECT_NE(CompareTable({quota, {whole}, {}})
                  .find("note: the sides ran under different limits: baseline a CPU quota of "
                        "0.70 CPUs, b.json none"),
              std::string::npos);
    EXPECT_EQ(LimitsNote(whole, whole), "");
}

// Every member the record's tables write is read back as it was: each structure with every
// member set away from its default, written, read and written again, gives the same objects.
// A member the writer has and the reader forgets (or reads into another) differs here.
TEST(CliRecord, EveryMemberWrittenIsReadBackAsItWas) {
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
    f.profile = "RND4K Q32T2";
    f.direction = "write";
    f.threads = 2;
    f.seconds = 1.5;
    f.reads = 3'000'000;
    f.bytes = f.reads * 4096;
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
    EXPECT_EQ(back.machine.facts.memoryBytes, m.facts.memoryBytes);
}

// What the reader makes of the values a record holds: numbers in every form JSON has (the
// writer's own "1e+06" among them), false as false, escapes as the characters they stand for;
// and a test that did not run is not compared: left out where neither side ran it, unknown
// where one did.
TEST(CliRecord, TheReaderTakesEveryFormOfAValue) {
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
    EXPECT_TRUE(CompareInputs(sides[0], {sides[1]}, Everywhere(kDefaultThreshold)).empty());
    // Run on one side only: unknown, and said why.
    CompareInput ran;
    std::vector<double> results(12, 100.0);
    AddCompareInput(Record(dir, "ran.json", {{"cpu", results}}).toStdString(), ran);
    const std::vector<CompareRow> rows =
        CompareInputs(sides[0], {ran}, Everywhere(kDefaultThreshold));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].result.verdict, Verdict::Unknown);
    EXPECT_EQ(rows[0].caveat, "on one side only");
}

} // namespace

namespace {

// The memory test's plateaus in the metrics, each figure in the unit its name says: MB a
// second, and seconds (not nanoseconds) a load.
TEST(CliReport, TheMemoryMetricsAreInTheUnitsTheirNamesSay) {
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

} // namespace

namespace {

// --threshold: one fraction for all tests, per test, or both; anything else is refused and
// leaves the thresholds as they were.
TEST(CliCompare, ThresholdsForAllTestsOrPerTest) {
    struct Case {
        const char* text;
        bool accepted;
        Thresholds expected; // cpu, fpu, cache, disk, svga, storage
    };
    const double d = kDefaultThreshold;
    for (const Case& c : {
             Case{"0.05", true, {0.05, 0.05, 0.05, 0.05, 0.05, 0.05}},
             Case{"cpu=0.25,fpu=0.03", true, {0.25, 0.03, d, d, d, d}},
             Case{"0.05,cpu=0.25", true, {0.25, 0.05, 0.05, 0.05, 0.05, 0.05}},
             Case{"cpu=0.25,0.05", true, {0.25, 0.05, 0.05, 0.05, 0.05, 0.05}},
             Case{"svga=0", true, {d, d, d, d, 0, d}},
             Case{"storage=0.3,0.05", true, {0.05, 0.05, 0.05, 0.05, 0.05, 0.3}},
             Case{"gpu=0.1", false, {d, d, d, d, d, d}},
             Case{"memory=0.1", false, {d, d, d, d, d, d}}, // a curve, which compare reads not
             Case{"cpu=1", false, {d, d, d, d, d, d}},
             Case{"cpu=", false, {d, d, d, d, d, d}},
             Case{"0.1,", false, {d, d, d, d, d, d}},
             Case{"-0.1", false, {d, d, d, d, d, d}},
             Case{"", false, {d, d, d, d, d, d}},
         }) {
        Thresholds t = Everywhere(d);
        EXPECT_EQ(ParseThresholds(c.text, t), c.accepted) << c.text;
        EXPECT_EQ(t, c.expected) << c.text;
    }
}

} // namespace
