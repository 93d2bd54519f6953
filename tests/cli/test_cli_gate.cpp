// The gate (run --against): its batches, its record, and when it stops.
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

namespace {} // namespace

namespace {

// The gate measures in batches and compares after each: against a baseline it is far faster
// than, it stops after the first batch; where it cannot decide, at its budget; its
// record holds what it measured; what belongs to the gate alone asks for --against.
TEST(GateProcess, RunsUntilItKnows) {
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

// A gate that cannot decide says so and stops: a baseline whose every process was set aside
// is refused before any process runs; against three records that differ by 20 % (far beyond
// their processes, however loaded the machine) no budget can decide within a 10 % band, so the
// gate stops after its first batch, and says why (exit 4 under --fail-on-uncertain).
TEST(GateProcess, StopsWhereItCannotDecide) {
    QTemporaryDir dir;
    std::vector<double> results;
    for (int i = 0; i < 12; ++i)
        results.push_back(100 + i % 4);
    const QString aside = Record(dir, "aside.json", {{"cpu", results}}, {0.5, 0.4, 0.5, 0.6});
    const Outcome refused = Cli({"--against", aside, "--tests=cpu", "--min-time=0.02"});
    EXPECT_EQ(refused.exitCode, 2) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("the gate's baseline has no undisturbed process: all 4 were "
                                     "set aside"))
        << refused.err.toStdString();
    EXPECT_FALSE(refused.err.contains("gate: batch")) << "a process ran";

    // Three records of this machine, 20 % apart.
    const QString own = dir.filePath("own.json");
    ASSERT_EQ(Cli({"--tests=cpu", "--min-time=0.02", "--processes=4", "--record", own}).exitCode,
              0);
    QFile in(own);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QJsonObject record = QJsonDocument::fromJson(in.readAll()).object();
    QStringList baseline;
    for (double factor : {0.8, 1.0, 1.25}) {
        QJsonObject scaled = record;
        QJsonArray tests = scaled["tests"].toArray();
        QJsonObject cpu = tests[0].toObject();
        QJsonArray values;
        for (const QJsonValue& v : cpu["results"].toArray())
            values.append(v.toDouble() * factor);
        cpu["results"] = values;
        cpu["average"] = cpu["average"].toDouble() * factor;
        cpu.remove("process_wait_shares"); // every baseline process counts
        tests[0] = cpu;
        scaled["tests"] = tests;
        const QString path = dir.filePath(QString("base%1.json").arg(factor));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(scaled).toJson());
        baseline << path;
    }
    QStringList gate = {"--tests=cpu",        "--min-time=0.02",     "--batch=4",
                        "--max-processes=20", "--fail-on-uncertain", "--format=json"};
    for (const QString& b : baseline)
        gate << "--against" << b;
    const Outcome stopped = Cli(gate);
    EXPECT_EQ(stopped.exitCode, 4) << stopped.err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(stopped.out).object();
    EXPECT_EQ(doc["gate"].toObject()["batches"].toInt(), 1) << stopped.err.toStdString();
    EXPECT_TRUE(stopped.err.contains("gate: stopped: cpu: the baseline's 3 records differ by "))
        << stopped.err.toStdString();
    EXPECT_TRUE(stopped.err.contains("record more baseline records, or compare live"))
        << stopped.err.toStdString();
    // One record whose processes spread by about 40 %: pooled, they stay too few and too
    // spread for any budget to decide within 10 %.
    {
        QJsonObject wide = record;
        QJsonArray tests = wide["tests"].toArray();
        QJsonObject cpu = tests[0].toObject();
        const QJsonArray runs = cpu["process_runs"].toArray();
        const QJsonArray all = cpu["results"].toArray();
        QJsonArray values;
        const double factors[] = {0.6, 1.4, 0.7, 1.3};
        int at = 0;
        for (int p = 0; p < runs.size(); ++p)
            for (int i = 0; i < runs[p].toInt(); ++i)
                values.append(all[at++].toDouble() * factors[p % 4]);
        cpu["results"] = values;
        cpu.remove("process_wait_shares");
        tests[0] = cpu;
        wide["tests"] = tests;
        QFile out(dir.filePath("wide.json"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(wide).toJson());
    }
    const Outcome spread = Cli({"--tests=cpu", "--min-time=0.02", "--batch=4", "--max-processes=20",
                                "--format=json", "--against", dir.filePath("wide.json")});
    EXPECT_EQ(QJsonDocument::fromJson(spread.out).object()["gate"].toObject()["batches"].toInt(), 1)
        << spread.err.toStdString();
    EXPECT_TRUE(spread.err.contains("gate: stopped: cpu: the baseline's 4 processes spread by "))
        << spread.err.toStdString();

    // The Markdown says what decided, and what the gate spent.
    const QByteArray markdown = Cli(gate + QStringList{"--format=markdown"}).out;
    EXPECT_TRUE(markdown.contains("\nundecided: cpu\n")) << markdown.toStdString();
    EXPECT_TRUE(markdown.contains("\n- the gate ran 1 batch, 4 processes, each look at 0.0100"))
        << markdown.toStdString();
    EXPECT_TRUE(markdown.contains("\n- stopped: cpu: the baseline's 3 records differ by "))
        << markdown.toStdString();
}

// A gate's record keeps its batches as time slots: compare takes one slot a batch, as it takes
// one a record, with the disturbed processes set aside.
TEST(Gate, AGatesRecordIsATimeSlotABatch) {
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

} // namespace
