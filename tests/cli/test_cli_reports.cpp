// A run's reports in each format: written from fixed runs, and as the program writes them.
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

TEST(ReportProcess, JsonAndCsvCarryTheFields) {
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

TEST(ReportProcess, TheMemoryTestsCurveAsABrowserShowsIt) {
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

TEST(Report, TheMemoryPictureHasItsAxesPointsAndMarks) {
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

TEST(Report, TheTableOfAFixedRecord) {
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

TEST(Report, TheJsonAndCsvOfAFixedRecord) {
    FixedRecord r;
    // Limits it ran under: a quota, and half the machine's CPUs.
    r.machine.facts.logicalCpus = 8;
    r.machine.allowedCpus = {0, 1, 2, 3};
    r.machine.cpuQuota = 2.5;
    const std::string quota = "a CPU quota of 2.50 CPUs: runs within its period are timed at full "
                              "speed",
                      mask = "it may run on 4 CPUs of the 8 (0-3)";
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
        "queue_depth,device_queue_depth,reads_from,mb_per_second_decimal,windows,range",
        "cpu,rating,true,6,125.000000,P125,125.000000,100.000000,150.000000,0.149666,100.000000,"
        "150.000000,93,133.000000,false,1,,,,120.000000,,,0.001000,0,,1.3,Test CPU,6.1,none,,"
        "performance,"
        "2.500000,0-3," +
            quota + "; " + mask + ",,,,,,,,,,,,,,,,,,",
        "disk,MB/s,false,0,0.000000,0.0 MB/s,,,,,,,0,0.000000,false,1,,,,,,,,,Drive not Ready.,"
        "1.3,"
        "Test CPU,6.1,none,,performance,2.500000,0-3," +
            quota + "; " + mask + ",,,,,,,,,,,,,,,,,,",
    };
    std::string expectedCsv;
    for (const std::string& row : rows)
        expectedCsv += row + "\n";
    EXPECT_EQ(csv, expectedCsv);
    // Markdown for a CI job's summary: the tests a pipe table, a pipe in a message escaped, the
    // machine's notes a list.
    RunDescription piped = r.Run();
    piped.tests[1].message = "Drive | not Ready.";
    const std::string markdown = FindFormat(RunFormats(), "markdown")->write(piped);
    for (const std::string& row :
         {std::string("| test | unit | runs | average | median | 95% CI | CV | score | reference "
                      "|\n|---|---|--:|--:|--:|---|--:|--:|--:|\n"),
          std::string("| CPU | rating | 6 | 125 | 125 | 100-150 | 15.0% | 93 | 133 |\n"),
          std::string("| Disk | MB/s | 0 | not run: Drive \\| not Ready. | | | | | |\n"),
          "- " + quota + "\n"})
        EXPECT_NE(markdown.find(row), std::string::npos) << row << "\n" << markdown;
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
                  quota + "; " + mask + ",4096,250000.500000,1.500000,,,,,,,,,,,,,,,\n");
}

// A run says where its figures are shown what they are to be read with: a busy machine, a CPU
// quota, fewer CPUs than the machine has; and compare, two sides that ran under other limits.
TEST(Report, TheConditionsOfARunAreSaidWithItsFigures) {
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
        {"a mask", 0.5, 0, {1, 3}, {"it may run on 2 CPUs of the 4 (1,3)"}, "2 CPUs of 4 (1,3)"},
        {"all three",
         6,
         0.7,
         {0},
         {"a busy machine", "a CPU quota of 0.70 CPUs", "it may run on 1 CPU of the 4 (CPU 0)"},
         "a CPU quota of 0.70 CPUs, 1 CPU of 4 (CPU 0)"},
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
                        "0.70 CPUs,\n      b.json none"),
              std::string::npos);
    EXPECT_EQ(LimitsNote(whole, whole), "");
}

} // namespace

// Every format takes a run stopped at any point: a test that ran with no result, a memory
// curve with no working set, storage with no profile, or with a profile that completed no I/O.
TEST(Report, EveryFormatTakesATestWithNothingMeasured) {
    const FixedRecord r;
    struct Case {
        const char* name;
        std::function<void(RunDescription&)> make;
        const char* tableSays; // in the table (and Markdown); empty: nothing asked of it
    };
    const std::vector<Case> cases = {
        {"no result",
         [](RunDescription& run) {
             run.tests[0].results.clear();
             run.tests[0].runs = 0;
             run.tests[0].processRuns.clear();
             run.interrupted = "SIGTERM";
         },
         ""},
        {"memory with no set",
         [](RunDescription& run) {
             run.memoryAsked = true;
             run.memory.ran = true;
             run.memory.threads = 2;
             run.memory.message = "interrupted (SIGTERM)";
             run.interrupted = "SIGTERM";
         },
         "memory: no working set measured"},
        {"storage with no profile",
         [](RunDescription& run) {
             run.storageAsked = true;
             run.storage.ran = true;
             run.storage.device = "/dev/loop9";
             run.interrupted = "SIGTERM";
         },
         "storage: /dev/loop9"},
        {"storage profile with no I/O",
         [](RunDescription& run) {
             run.storageAsked = true;
             run.storage.ran = true;
             run.storage.device = "/dev/loop9";
             run.storage.secondsEach = 1.2;
             StorageFigures failed;
             failed.profile = "RND4K Q32";
             failed.failure = "Input/output error";
             run.storage.profiles = {failed};
         },
         "RND4K Q32   failed: Input/output error"},
    };
    for (const Case& c : cases) {
        RunDescription run = r.Run();
        c.make(run);
        for (const auto& format : RunFormats()) {
            const std::string written = format.write(run);
            EXPECT_FALSE(written.empty()) << c.name << " in " << format.name;
            if (*c.tableSays &&
                (format.name == std::string("table") || format.name == std::string("markdown"))) {
                EXPECT_NE(written.find(c.tableSays), std::string::npos)
                    << c.name << " in " << format.name << ":\n"
                    << written;
            }
            // A failed profile shows no figure as if it were measured (the record keeps its
            // counts, which say it: no I/O).
            if (run.storageAsked && !run.storage.profiles.empty()) {
                const std::string part = written.substr(written.find("storage"));
                if (format.name != std::string("json") &&
                    format.name != std::string("openmetrics")) {
                    EXPECT_EQ(part.find("0.0"), std::string::npos)
                        << c.name << " in " << format.name << ":\n"
                        << part;
                }
                if (format.name == std::string("csv")) {
                    EXPECT_NE(part.find("storage,MiB/s,false,"), std::string::npos) << part;
                }
            }
        }
        EXPECT_FALSE(MemoryPlot(run.memory, "t").empty()) << c.name;
        EXPECT_FALSE(StoragePlot(run.storage, "t").empty()) << c.name;
    }
}

// The scaling of a test on N threads against N times its one-thread figure: given where it can
// be, not where the one-thread figure was low (others slowed it), which the note says instead.
TEST(Report, AScalingPastNTimesOneIsNotGiven) {
    for (const auto& [all, given] : {std::pair{380.0, true}, std::pair{1500.0, false}}) {
        TestReport one, four;
        one.info = four.info = &kTestInfo[0];
        one.ran = four.ran = true;
        one.threads = 1;
        four.threads = 4;
        one.results = {100, 100, 100};
        four.results = {all, all, all};
        std::vector<TestReport> reports = {one, four};
        SetEfficiencies(reports);
        EXPECT_EQ(std::isfinite(reports[1].efficiency), given) << all;
        if (given) {
            EXPECT_NEAR(reports[1].efficiency, 0.95, 1e-9);
        } else {
            EXPECT_NE(reports[1].note.find("no scaling: the one-thread figure was low (375 % of "
                                           "4 x one)"),
                      std::string::npos)
                << reports[1].note;
        }
    }
}
