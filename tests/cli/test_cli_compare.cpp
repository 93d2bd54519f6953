// compare: its verdicts over records and processes, its bands and what it refuses.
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
#include <QStandardPaths>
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

// A record with the storage profiles given (each with these members beside its figures).
QByteArray WithProfile(const char* first, const char* second = nullptr) {
    // The literal leaves the object open after a comma, so `members` has to hold at least one
    // member and no trailing comma; the closing brace is added here. The name is the same for each
    // profile, so two of them differ only by what `members` says, and two with the same direction
    // count as one entry given twice.
    const auto profile = [](const char* members) {
        return QByteArray(R"({"profile": "RND4K Q1", "mb_per_second": 1, "latency_mean_seconds": 0,
            "latency_p50_seconds": 0, "latency_p99_seconds": 0, "latency_p999_seconds": 0,
            "latency_max_seconds": 0, )") +
               members + "}";
    };
    // The tests array is there but empty, so that whatever is refused in such a record comes from
    // its storage part.
    return QByteArray(
               R"({"format_version": 2, "tests": [], "storage": {"ran": true, "profiles": [)") +
           profile(first) + (second ? "," + profile(second) : QByteArray()) + "]}}";
}

// Runs the program as a process on files whose ratios are known beforehand, and checks the same
// comparisons in each output format, the exit codes (0 for done, 2 for usage or input, 3 for
// slower, 4 for uncertain) and the messages that go with them.
TEST(CompareProcess, GivesVerdictsAndFailsOnSlowerWhenAsked) {
    QTemporaryDir dir;
    std::vector<double> base, doubled, halved;
    for (int i = 0; i < 12; ++i) {
        base.push_back(100 + i % 4);
        // Doubling and halving are exact in binary floating point, so the ratio of the medians
        // comes out as 2 without rounding, and the check on it further down needs no tolerance of
        // its own.
        doubled.push_back(2 * (100 + i % 4));
        halved.push_back((100 + i % 4) / 2.0);
    }
    // The baseline has cpu and fpu. The slower file leaves out fpu and brings cache instead, which
    // gives one test missing on each side; both have to appear as rows with an unknown verdict,
    // not be dropped.
    const QString baseline = Record(dir, "base.json", {{"cpu", base}, {"fpu", base}});
    const QString faster = Record(dir, "faster.json", {{"cpu", doubled}, {"fpu", base}});
    const QString slower = Record(dir, "slower.json", {{"cpu", halved}, {"cache", base}});
    const QString knr = dir.filePath("averages.KNR");
    // Only the first figure, cpu, is above 0. The expected verdicts hold no cache row for this
    // file, so a 0 stands for a test without a figure, while fpu still has its row because the
    // baseline ran it.
    WriteResultsFile(knr.toLocal8Bit().constData(), {50, 0, 0, 0, 0});

    // Without "vs", the first file is the baseline and each further one a contender of its own.
    // The exit code is 0 although one contender is slower, since --fail-on-slower is not given.
    const Outcome json = Cli({"compare", "--format=json", baseline, faster, slower, knr});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    std::map<std::string, std::string> verdicts; // "contender test" to verdict
    std::map<std::string, double> ratios;
    for (const QJsonValue& v :
         QJsonDocument::fromJson(json.out).object()["comparisons"].toArray()) {
        const QJsonObject c = v.toObject();
        // The folder's name is new in each run, so the key takes the file name alone.
        const std::string key = QFileInfo(c["contender"].toString()).fileName().toStdString() +
                                " " + c["test"].toString().toStdString();
        verdicts[key] = c["verdict"].toString().toStdString();
        ratios[key] = c["ratio"].toDouble();
        // Only the presence of these keys is checked, as rows with an unknown verdict have to
        // carry them too, whatever they hold.
        for (const char* field : {"ci_low", "ci_high", "p_value"})
            EXPECT_TRUE(c.contains(field)) << key << " " << field;
    }
    const std::map<std::string, std::string> expected = {
        {"faster.json cpu", "faster"},    {"faster.json fpu", "same"},
        {"slower.json cpu", "slower"},    {"slower.json fpu", "unknown"},  // on one side only
        {"slower.json cache", "unknown"}, {"averages.KNR cpu", "unknown"}, // averages only
        {"averages.KNR fpu", "unknown"},
    };
    // Comparing the whole maps also catches a row that is missing or one too many, which looking
    // up single keys would not.
    EXPECT_EQ(verdicts, expected);
    EXPECT_DOUBLE_EQ(ratios["faster.json cpu"], 2.0);
    // The baseline holds 100, 101, 102 and 103 three times each, so its average is 406 / 4 = 101.5
    // and the ratio is about 0.4926. The verdict is unknown all the same, because the results file
    // has one average and no single results to tell noise from change.
    EXPECT_NEAR(ratios["averages.KNR cpu"], 50 / 101.5, 1e-9); // the ratio of the averages

    const Outcome table = Cli({"compare", baseline, slower, "--fail-on-slower"});
    EXPECT_EQ(table.exitCode, 3);
    EXPECT_TRUE(table.out.contains("slower")) << table.out.toStdString();
    EXPECT_FALSE(table.out.contains("\033["));           // no colour off a terminal
    for (const QByteArray& line : table.out.split('\n')) // but for the files' own names
        EXPECT_LE(line.size() - (line.contains(dir.path().toLocal8Bit()) ? dir.path().size() : 0),
                  80)
            << line.toStdString();
    // Colour as asked, NO_COLOR honoured where it is left to the program (on a terminal, which
    // script(1) gives it), and a wrong word refused.
    struct Colour {
        // `args` follow the two files on the command line and `env` is set for the child only.
        // `terminal` runs it under script(1), `status` is the exit code expected, and `coloured`
        // says whether the verdict must come out wrapped in the red escape sequence.
        QStringList args, env;
        bool terminal;
        int status;
        bool coloured;
    };
    // The order of precedence, case by case: an explicit --color wins over both NO_COLOR and the
    // kind of output; without it, a terminal gets colour unless NO_COLOR has a value. A NO_COLOR
    // that is set but empty counts as not set, so the last case but one is coloured.
    for (const Colour& c :
         {Colour{{"--color=always"}, {}, false, 0, true},
          Colour{{"--color=always"}, {"NO_COLOR=1"}, false, 0, true},
          Colour{{"--color=never"}, {}, true, 0, false}, Colour{{}, {}, true, 0, true},
          Colour{{}, {"NO_COLOR=1"}, true, 0, false}, Colour{{}, {"NO_COLOR="}, true, 0, true},
          Colour{{"--color=sometimes"}, {}, false, 2, false}}) {
        SCOPED_TRACE((c.args.join(' ') + " " + c.env.join(' ') + (c.terminal ? " terminal" : ""))
                         .toStdString());
        const QStringList args = QStringList{"compare", baseline, slower} + c.args;
        Outcome o;
        if (c.terminal) {
            // Where script(1) is not installed the terminal cases are passed over and the others
            // still run.
            if (QStandardPaths::findExecutable("script").isEmpty())
                continue;
            QStringList quoted;
            // script -c hands one string to a shell, so each argument is put in single quotes to
            // survive as one word. This holds as long as no path contains a single quote itself.
            for (const QString& a : QStringList{KINETRA_CLI} + args)
                quoted << "'" + a + "'";
            // -e makes script return the exit code of its command, without which the check of
            // c.status would see script's own; -q keeps its start and end messages out of the
            // output, and the typescript goes to /dev/null.
            o = Cli({}, c.env, {"script", "-qec", quoted.join(' '), "/dev/null"});
        } else {
            o = Cli(args, c.env);
        }
        EXPECT_EQ(o.exitCode, c.status) << o.err.toStdString();
        // The whole sequence is looked for, red on, the word, then reset. A colour left switched
        // on after the verdict would run into the rest of the terminal's text.
        EXPECT_EQ(o.out.contains("\033[31mslower\033[0m"), c.coloured) << o.out.toStdString();
    }
    // Markdown, for a CI job's summary: a pipe table, the verdict standing out.
    const Outcome markdown = Cli({"compare", baseline, slower, "--format=markdown"});
    EXPECT_TRUE(markdown.out.contains("| test | contender | baseline | ratio | 95% CI | p | band | "
                                      "verdict | reason |\n|---|"))
        << markdown.out.toStdString();
    // The line feed in front ties the match to the start of a row, so that cpu cannot match inside
    // another cell. The figures are left open and only their form is checked: both sides are
    // marked P and a number, and the verdict is the second to last cell, in bold.
    EXPECT_TRUE(
        QRegularExpression("\n\\| cpu \\| P[0-9]+ \\| P[0-9]+ \\| .* \\| \\*\\*slower\\*\\* \\|")
            .match(markdown.out)
            .hasMatch())
        << markdown.out.toStdString();
    EXPECT_EQ(Cli({"compare", baseline, faster, "--fail-on-slower"}).exitCode, 0);
    // A baseline alone and a file that does not exist are both errors of use, exit 2, which a
    // script can tell from the 3 of a slower result.
    EXPECT_EQ(Cli({"compare", baseline}).exitCode, 2);
    EXPECT_EQ(Cli({"compare", baseline, dir.filePath("missing.json")}).exitCode, 2);
    const Outcome csv = Cli({"compare", "--format=csv", baseline, faster});
    // The line feed at the end makes this the complete header: a column added, renamed or moved
    // fails here. Programs that read the CSV may go by position, so a change to this text is a
    // change to the format.
    EXPECT_TRUE(csv.out.startsWith("contender,test,ratio,ci_low,ci_high,p_value,verdict,spread,"
                                   "baseline_processes,contender_processes,reason,threads,unit,"
                                   "baseline_median,contender_median,baseline_files,"
                                   "contender_files,baseline_units,contender_units,profile,"
                                   "direction,figure,threshold,baseline_set_aside,"
                                   "contender_set_aside\n"))
        << csv.out.toStdString();
    // A results file is a side of averages, said so in the table and in CSV.
    const Outcome averages = Cli({"compare", baseline, knr});
    EXPECT_TRUE(averages.out.contains("or of a results file's\naverages"))
        << averages.out.toStdString();
    EXPECT_TRUE(averages.out.contains("(the average of a results file)"))
        << averages.out.toStdString();
    const Outcome averagesCsv = Cli({"compare", "--format=csv", baseline, knr});
    // baseline_units and contender_units are neighbouring columns, so this one string shows that
    // the record counts by processes and the results file by averages.
    EXPECT_TRUE(averagesCsv.out.contains(",processes,averages,")) << averagesCsv.out.toStdString();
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
    // fpu and cache are each on one side only and get no verdict, yet their rows still state the
    // general band of 0.05.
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
    // The cpu average falls from 50 to 25, a halving that would be slower with enough processes
    // behind it. From averages it is unknown, so --fail-on-slower alone lets it pass with 0, and
    // --fail-on-uncertain is what turns it into 4.
    EXPECT_EQ(Cli({"compare", knr, halvedKnr, "--fail-on-slower"}).exitCode, 0);
    EXPECT_EQ(Cli({"compare", knr, halvedKnr, "--fail-on-slower", "--fail-on-uncertain"}).exitCode,
              4);
    // This comparison has a slower cpu and also unknown fpu and cache rows, so both flags apply at
    // once and the exit code shows which one decides.
    EXPECT_EQ(
        Cli({"compare", baseline, slower, "--fail-on-slower", "--fail-on-uncertain"}).exitCode,
        3); // slower comes first
}

// Several files before "vs" make up one baseline and those after it one contender. What counts as
// one independent unit, a process or a whole record, then depends on how the records are built and
// how far they lie apart; the two halves of this test bring about one case each.
TEST(CompareProcess, JoinsRecordsOfOneSide) {
    QTemporaryDir dir;
    QStringList before, after;
    for (int k = 0; k < 4; ++k) {
        for (const char* name : {"before", "after"}) {
            const double level = std::string(name) == "before" ? 100 : 130;
            QJsonArray results;
            // Record k holds its level plus k plus 0 to 0.5, so the baseline runs from 100 to
            // 103.5 and the contender from 130 to 133.5. The sides never overlap, and the expected
            // verdict is clear once there are processes enough.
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
    // 130 against 100 is unknown here because each file counts as a single process, however many
    // results it has; the same figures from four files a side give a verdict below.
    const Outcome single = Cli({"compare", "--format=csv", before[0], after[0]});
    EXPECT_TRUE(single.out.contains(",unknown,")) << single.out.toStdString(); // one process
    // "vs" is what joins the files. Without it the seven files after the first would be seven
    // contenders.
    const Outcome joined =
        Cli(QStringList{"compare", "--format=json"} + before + QStringList{"vs"} + after);
    ASSERT_EQ(joined.exitCode, 0) << joined.err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(joined.out).object();
    const QJsonObject c = doc["comparisons"].toArray()[0].toObject();
    EXPECT_EQ(c["verdict"].toString(), "faster");
    EXPECT_EQ(c["baseline_processes"].toInt(), 4);
    // A side of several files goes by the name of its first one and the number of the others, so
    // the order on the command line shows in the output.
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
    // The separator goes in after the three slow records, so this index has to follow the number
    // of records a side in the loop above.
    paced.insert(3, "vs");
    const QJsonObject byRecords =
        QJsonDocument::fromJson(Cli(QStringList{"compare", "--format=json"} + paced).out)
            .object()["comparisons"]
            .toArray()[0]
            .toObject();
    // Taken by processes, the difference of 5 would look certain, as each process is so tight.
    // With the record as the unit, it is lost in steps of 20 between records, hence inconclusive
    // and not faster.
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

// Inputs that are no record nor results file are refused at once, with the file and why,
// and exit 2: never read as garbage figures.
// Processes that other work took from are set aside: a contender whose runs waited for their
// CPUs, and are low by it, is never slower for it; with too few processes left it is unknown,
// and says why. The same halving without contention is slower.
TEST(CompareProcess, SetsAsideDisturbedProcesses) {
    QTemporaryDir dir;
    std::vector<double> base, halved;
    for (int i = 0; i < 12; ++i) {
        base.push_back(100 + i % 4);
        halved.push_back((100 + i % 4) / 2.0);
    }
    // The last argument gives the share of its time each process waited for a CPU, one for each of
    // the record's four processes. Shares as small as 0.001 and 0.002 must not cost the baseline a
    // process, which the count of 0 set aside checks below.
    const QString baseline = Record(dir, "base.json", {{"cpu", base}}, {0, 0.001, 0, 0.002});
    const QString contended =
        Record(dir, "contended.json", {{"cpu", halved}}, {0.5, 0.4, 0.5, 0.001});
    const QString slower = Record(dir, "slower.json", {{"cpu", halved}}, {0, 0, 0.01, 0});
    // With both flags the exit code tells the two outcomes apart: a contender judged slower would
    // give 3, which goes before the 4 of an unknown one.
    const Outcome taken = Cli({"compare", baseline, contended, "--fail-on-slower",
                               "--fail-on-uncertain", "--format=json"});
    EXPECT_EQ(taken.exitCode, 4) << taken.err.toStdString();
    const QJsonObject row =
        QJsonDocument::fromJson(taken.out).object()["comparisons"].toArray()[0].toObject();
    EXPECT_EQ(row["verdict"].toString(), "unknown");
    // The shares 0.5, 0.4 and 0.5 are set aside and 0.001 stays, which leaves one process, too few
    // for a verdict. The 47 % is the mean of the three set aside, 1.4 / 3 = 0.467; with the fourth
    // it would be 35 %.
    EXPECT_EQ(row["reason"].toString(), "too few undisturbed processes left; set aside: 3 "
                                        "contender processes (others took 47 % of their runs' "
                                        "time)");
    EXPECT_EQ(row["contender_set_aside"].toInt(), 3);
    EXPECT_EQ(row["baseline_set_aside"].toInt(), 0);
    const Outcome table = Cli({"compare", baseline, contended});
    EXPECT_TRUE(table.out.contains("too few undisturbed processes left; set aside: 3"))
        << table.out.toStdString();
    // The counterpart to the contended record: the same halved results with next to no waiting are
    // slower and exit with 3, so it is the wait shares that made the difference above.
    const Outcome plain = Cli({"compare", baseline, slower, "--fail-on-slower"});
    EXPECT_EQ(plain.exitCode, 3) << plain.out.toStdString();
    // One record a side: the drift between their slots is assumed, and said in each format.
    EXPECT_TRUE(QString(plain.out).simplified().contains(
        "note: one record a side: the interval takes the drift between the two records' time "
        "slots to be 3 % (sd in log)"))
        << plain.out.toStdString();
    const QByteArray markdown = Cli({"compare", baseline, slower, "--format=markdown"}).out;
    EXPECT_TRUE(markdown.contains("\n- one record a side: the interval takes the drift"));
    EXPECT_TRUE(markdown.contains("\n\n**slower**: cpu\n")) << markdown.toStdString();
    const QJsonObject assumed =
        QJsonDocument::fromJson(Cli({"compare", baseline, slower, "--format=json"}).out)
            .object()["comparisons"]
            .toArray()[0]
            .toObject();
    EXPECT_TRUE(assumed["drift_assumed"].toBool());
    // Run records whose every process was set aside are said as such, not as results files;
    // their CSV leaves a figure it has not empty, as the run's CSV does.
    QStringList aside;
    // All four shares are 0.4 or more, so no process is left and only the record's average remains
    // to compare. The output has to say that this average is from a run record, since it is
    // otherwise treated much like that of a results file.
    for (const char* name : {"aside1.json", "aside2.json", "aside3.json"})
        aside << Record(dir, name, {{"cpu", halved}}, {0.5, 0.4, 0.5, 0.6});
    const Outcome one = Cli({"compare", baseline, aside[0]});
    EXPECT_TRUE(one.out.contains("(the average of a run record, its processes set aside)"))
        << one.out.toStdString();
    EXPECT_TRUE(one.out.contains("or of the averages where\nno process is left"))
        << one.out.toStdString();
    // The disturbed records are the baseline here, because --threshold=auto learns its band from
    // that side. Three records are given, as many as it needs, but none has a process left, so 0
    // of 3 count and cpu keeps the band of 10 %.
    const Outcome three =
        Cli(QStringList{"compare", "--threshold=auto"} + aside + QStringList{"vs", baseline});
    const QString said = QString(three.out).simplified();
    EXPECT_TRUE(said.contains("(the mean of 3 run records' averages, their processes set aside)"))
        << three.out.toStdString();
    EXPECT_TRUE(said.contains(
        "cpu 10 % (0 of 3 baseline records with processes not set aside, auto needs 3)"))
        << three.out.toStdString();
    const Outcome csv = Cli({"compare", baseline, aside[0], "--format=csv"});
    // The averages give a ratio but no interval and no p; those fields have to be empty, as many
    // CSV readers would take nan for a text.
    EXPECT_FALSE(csv.out.contains("nan")) << csv.out.toStdString();
    // The table and every note under it within 80 columns, even of files with long paths.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QString(90, 'd')));
    const QString deep = QString(90, 'd') + "/";
    const QString longBase = Record(dir, qPrintable(deep + "base.json"), {{"cpu", base}});
    const QString longAside =
        Record(dir, qPrintable(deep + "aside.json"), {{"cpu", halved}}, {0.5, 0.4, 0.5, 0.6});
    // The output for three set-aside records is checked again here, as its notes are the longest
    // of those above; the second command adds the long paths.
    for (const Outcome& o : {three, Cli({"compare", "--threshold=auto", longBase, longAside})})
        for (const QByteArray& line : o.out.split('\n'))
            EXPECT_LE(line.size(), 80) << line.toStdString();
    // A path longer than a line is cut after a slash, whole again without the blanks.
    const QByteArray joined =
        Cli({"compare", longBase, longAside}).out.replace('\n', "").replace(' ', "");
    EXPECT_TRUE(joined.contains(longAside.toUtf8())) << joined.toStdString();
}

// --threshold=auto sets each test's band from the baseline's own records: their spread of
// 4 % gives a band of 22 % (Student's t on two degrees of freedom); a test with fewer than three
// records keeps the default, and says so.
TEST(CompareProcess, AutoBandsComeFromTheBaselinesRecords) {
    QTemporaryDir dir;
    // Twelve results within 0.3 % of each other, all in proportion to `level`, so the ratio
    // between two records is exactly that of their levels, and the spread between records is the
    // spread of the levels.
    const auto at = [](double level) {
        std::vector<double> v;
        for (int i = 0; i < 12; ++i)
            v.push_back(level * (1 + 0.001 * (i % 4)));
        return v;
    };
    // The positions matter further down: after the three words here, 3 to 5 are the baseline's
    // records, 6 is "vs" and 7 is the contender, so args[3] and args[7] are one record of each
    // side.
    QStringList args = {"compare", "--threshold=auto", "--format=json"};
    // cpu differs from record to record and fpu does not, so a single run shows both a band
    // computed from the spread and one held at its lower limit.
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
    // sd of log(100, 104, 96) = 0.0400; exp(4.3027 * 0.0400 * sqrt(4 / 3)) - 1 = 0.2199
    // (Student's t on 2 degrees of freedom).
    EXPECT_NEAR(bands["cpu"], 0.2199, 0.0005);
    // Three equal records have a spread of 0, and a band of 0 would turn any difference at all
    // into a verdict. The comparison is exact because the band is the constant itself, not a
    // computed figure near it.
    EXPECT_EQ(bands["fpu"], kMinAutoThreshold); // records that agree: the least band
    EXPECT_TRUE(doc["auto_bands"].toString().startsWith("cpu 22 % (3 records spread 4.0 %)"))
        << doc["auto_bands"].toString().toStdString();
    // One record against one: no spread can be taken between records, so the band falls back to 10
    // % and the text tells how many there were and how many are needed.
    const Outcome few = Cli({"compare", "--threshold=auto", "--format=json", args[3], args[7]});
    EXPECT_TRUE(QJsonDocument::fromJson(few.out).object()["auto_bands"].toString().startsWith(
        "cpu 10 % (1 baseline records, auto needs 3)"))
        << few.out.toStdString();
    // Only the whole word is accepted; a longer one that begins with it is an error of use and not
    // read as auto.
    EXPECT_EQ(Cli({"compare", "--threshold=automatic", args[3], args[7]}).exitCode, 2);
}

// Each input here has to be refused with exit 2 and a message that names the file and the place in
// it, with nothing on standard output. The wrong contents go through the program itself; the files
// cut short go straight to the reader, as there is one for each byte.
TEST(CompareProcess, RefusesHostileInputs) {
    QTemporaryDir dir;
    std::vector<double> base;
    for (int i = 0; i < 12; ++i)
        base.push_back(100 + i % 4);
    const QString good = Record(dir, "good.json", {{"cpu", base}});
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    // The bytes of a record known to be good: some cases alter or extend them, and the cuts below
    // are taken from them, so that nothing but the change can be the cause of a refusal.
    const QByteArray record = goodFile.readAll();
    // Puts the text into a valid version 2 record, as one entry or as several parted by commas, so
    // that the path in the message begins with tests[0] or tests[1].
    const auto withTest = [](const char* test) {
        return QByteArray(R"({"format_version": 2, "tests": [)") + test + "]}";
    };
    struct Case {
        // `name` is shown when a check fails, `content` is the whole file, and `inErr` is a part
        // of the message that has to appear on standard error. Most give the path to the member at
        // fault, so renaming a member or rewording a message has to be followed here.
        const char* name;
        QByteArray content;
        const char* inErr;
    };
    // Some cases are valid in all but one respect. Forty 0xff bytes have the size of a results
    // file and can only be refused by their values. 129 is not a bucket's least value, as BucketOf
    // puts 129 in the bucket that begins at 128; in the next case 128 and 2 are both least values
    // and only their order is wrong, which gives the same message. The nested brackets have to
    // stop at the limit of 16, not be followed to 100,000.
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
        // What a test's own process hands back: the memory curve and a profile's latencies.
        {"a memory curve's point of no size",
         R"({"format_version": 2, "tests": [], "memory": {"ran": true, "points": [
             {"bytes": 4096.5, "mb_per_second": 1, "ns_per_load": 1}]}})",
         "memory.points[0].bytes: a whole number expected"},
        {"a memory curve's points not a list",
         R"({"format_version": 2, "tests": [], "memory": {"ran": true, "points": {}}})",
         "memory.points: an array expected, found an object"},
        {"a latency bucket that is none",
         R"({"format_version": 2, "tests": [], "storage": {"ran": true, "profiles": [
             {"profile": "RND4K Q32", "direction": "read", "mb_per_second": 1, "iops": 1,
              "latency_mean_seconds": 0, "latency_p50_seconds": 0, "latency_p99_seconds": 0,
              "latency_p999_seconds": 0, "latency_max_seconds": 0, "latency_histogram":
              {"min_ns": 1, "max_ns": 2, "sum_ns": 3, "buckets": [[129, 1]]}}]}})",
         "storage.profiles[0].latency_histogram.buckets[0]: not a bucket's least value"},
        {"latency buckets out of order",
         R"({"format_version": 2, "tests": [], "storage": {"ran": true, "profiles": [
             {"profile": "RND4K Q32", "direction": "read", "mb_per_second": 1, "iops": 1,
              "latency_mean_seconds": 0, "latency_p50_seconds": 0, "latency_p99_seconds": 0,
              "latency_p999_seconds": 0, "latency_max_seconds": 0, "latency_histogram":
              {"min_ns": 1, "max_ns": 200, "sum_ns": 3, "buckets": [[128, 1], [2, 1]]}}]}})",
         "storage.profiles[0].latency_histogram.buckets[1]: not a bucket's least value"},
        {"a latency histogram whose least is past its largest",
         R"({"format_version": 2, "tests": [], "storage": {"ran": true, "profiles": [
             {"profile": "RND4K Q32", "direction": "read", "mb_per_second": 1, "iops": 1,
              "latency_mean_seconds": 0, "latency_p50_seconds": 0, "latency_p99_seconds": 0,
              "latency_p999_seconds": 0, "latency_max_seconds": 0, "latency_histogram":
              {"min_ns": 9, "max_ns": 2, "sum_ns": 3, "buckets": [[2, 1]]}}]}})",
         "storage.profiles[0].latency_histogram: its least value is above its largest"},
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
         "storage.profiles[0].direction: \"read\", \"write\" or \"mixed\" expected"},
        {"storage IOPS below 0", WithProfile(R"("direction": "read", "iops": -1)"),
         "storage.profiles[0].iops: below 0"},
        {"a storage window's count of the wrong type",
         WithProfile(R"("direction": "read", "iops": 1, "windows": [{"seconds": 1, "ios": "many",
             "bytes": 1, "latency_p50_seconds": 0, "latency_p99_seconds": 0}])"),
         "storage.profiles[0].windows[0].ios: a number expected, found a string"},
        {"a storage window of negative seconds",
         WithProfile(R"("direction": "read", "iops": 1, "windows": [{"seconds": -1}])"),
         "storage.profiles[0].windows[0].seconds: below 0"},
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
        // The same path serves each case, and Truncate keeps the tail of a longer one from staying
        // behind a shorter one.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        // Closing writes out what QFile still has in its buffer; the program is another process
        // and reads only what has reached the file.
        f.close();
        QElapsedTimer timer;
        timer.start();
        // The good record is the baseline, so the error has to come from the second file.
        // --fail-on-slower is given so that a refusal is seen to exit with 2 even where a gate is
        // asked for, and never with the 3 of a verdict.
        const Outcome o = Cli({"compare", good, path, "--fail-on-slower"});
        EXPECT_EQ(o.exitCode, 2) << c.name;
        EXPECT_TRUE(o.err.contains(path.toLocal8Bit() + ": "))
            << c.name << ": " << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(c.inErr)) << c.name << ": " << o.err.toStdString();
        // Nothing may be printed before the refusal: a script that reads the output would
        // otherwise get part of a report.
        EXPECT_TRUE(o.out.isEmpty()) << c.name;
        // The second covers the start of the process too; it is there to catch input that makes
        // the reader's work grow out of proportion to its size.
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
        // Begins at 0, so the empty file is among the cuts.
        for (qsizetype n = 0; n < end; ++n) {
            const QString cut = dir.filePath("cut");
            QFile f(cut);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(whole.left(n));
            f.close();
            // A fresh side for each cut, so nothing read from an earlier one can have a part in
            // the result. The reader is called directly, since starting a process for every byte
            // would take far longer.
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
TEST(CompareProcess, TakesEveryFiniteNumberWithinItsBudget) {
    QTemporaryDir dir;
    // Writes a cpu record of `processes` times `runs` equal results. The value is passed as text,
    // so the file holds the digits as the test gives them, with no rounding on the way.
    const auto write = [&dir](const char* name, int processes, int runs, const char* value) {
        QByteArray results, counts;
        for (int p = 0; p < processes; ++p) {
            counts += (p ? ", " : "") + QByteArray::number(runs);
            for (int r = 0; r < runs; ++r)
                results += QByteArray(p || r ? ", " : "") + value;
        }
        const QString path = dir.filePath(name);
        QFile f(path);
        // EXPECT and not ASSERT, because ASSERT leaves with a plain return and this lambda returns
        // a path.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"format_version": 2, "tests": [{"test": "cpu", "ran": true, "average": )" +
                QByteArray(value) + R"(, "results": [)" + results + R"(], "process_runs": [)" +
                counts + "]}]}");
        return path;
    };
    // The ends of what a record may hold: the largest figure, and the smallest above 0.
    for (const char* edge : {"1e12", "999999999999.9999", "5e-324", "1e-300"}) {
        // The same file is on both sides, so the ratio is 1 and the verdict has to be same at any
        // size. Plain arithmetic can fail at this end: half of 5e-324 already rounds to 0, and a
        // product of two such values is 0 as well.
        const QString path = write("edge.json", 4, 3, edge);
        const Outcome o = Cli({"compare", path, path, "--format=csv"});
        EXPECT_EQ(o.exitCode, 0) << edge << ": " << o.err.toStdString();
        EXPECT_TRUE(o.out.contains(",same,")) << edge << ": " << o.out.toStdString();
    }
    const QString many = write("many.json", int(kMaxSideProcesses) + 1, 1, "100");
    // 1000 / 2 + 1 = 501 processes, allowed in one file; given twice on one side they make 1002,
    // so the limit has to be kept for the side as a whole and not for each file.
    const QString half = write("half.json", int(kMaxSideProcesses) / 2 + 1, 1, "100");
    const QString small = write("small.json", 4, 3, "100");
    struct Case {
        QStringList args;
        QString file;
    };
    // `file` is the one the message has to name. In the first case the contender is too large, in
    // the second the baseline, so both sides are held to the limit.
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

// Svga figures of two display platforms measure different things: no verdict between them.
// A p of a few millionths keeps its digits in CSV; larger ones keep their six places.
TEST(Compare, CsvKeepsTheDigitsOfASmallP) {
    CompareInput baseline, contender;
    baseline.name = "b";
    contender.name = "c";
    for (const double p : {1.2e-7, 0.0312}) {
        // The row is filled in by hand, which gives p an exact value that no real comparison
        // would. Its verdict is left as it is by default, and that is the "unknown" in the text
        // looked for.
        CompareRow row{"c", 0, 1, true, {}};
        row.result.ratio = 2;
        row.result.pValue = p;
        const std::string csv =
            FindFormat(CompareFormats(), "csv")->write(CompareReport{baseline, {contender}, {row}});
        // With six places 1.2e-7 would be written as 0.000000, which reads as a p of nothing. The
        // 1e-4 here only picks the text that goes with each of the two values.
        EXPECT_NE(csv.find(p < 1e-4 ? ",1.2e-07,unknown" : ",0.031200,unknown"), std::string::npos)
            << csv;
    }
}

// Two contenders with the same figures, one on the baseline's display platform and one on another:
// what differs between their Svga rows can only come from the platform.
TEST(Compare, SvgaAcrossDisplayPlatformsHasNoVerdict) {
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
            // Five processes of ten results, each the level plus i plus p. A process has a median
            // of its level + 4.5 + p, and the middle one of the five is at 206.5 for x11 and at
            // 106.5 for the two others.
            for (int p = 0; p < 5; ++p) {
                record.emplace_back();
                for (int i = 0; i < 10; ++i)
                    record.back().push_back((in == &x11 ? 200.0 : 100.0) + i + p);
            }
        }
    const std::vector<CompareRow> rows =
        CompareInputs(x11, {wayland, otherX11}, Thresholds::All(0.05));
    // The rows go by contender and then by test: 0 and 1 are CPU and Svga of wayland, 2 and 3
    // those of the other X11 record.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].result.verdict, Verdict::Slower); // CPU does not depend on the display
    EXPECT_EQ(rows[1].result.verdict, Verdict::Unknown);
    EXPECT_EQ(rows[1].caveat, "display xcb against wayland");
    EXPECT_NEAR(rows[1].result.ratio, 106.5 / 206.5, 1e-12); // the ratio is still shown
    EXPECT_EQ(rows[3].result.verdict, Verdict::Slower);      // the same platform on both sides
    // 106.5 and 206.5 are shown as 107 and 207, rounded up at the half. The caveat has a line of
    // its own below the figures, and the line feeds and indents are part of what is checked.
    EXPECT_NE(
        CompareTable({x11, {wayland, otherX11}, rows})
            .find(
                "unknown\n       contender 107 FPS (5 processes), baseline 207 FPS (5 processes)\n"
                "       display xcb against wayland\n"),
        std::string::npos);
}

// A record's machine was busy when others' load reached half its CPUs or the hypervisor took
// a twentieth of the CPU time; unknown figures say nothing.
TEST(Compare, ABusyMachineIsToldFromTheRecordsConditions) {
    struct Case {
        double loadStart, loadEnd, steal;
        int cpus;
        const char* reason;
    };
    const double unknown = std::nan("");
    // The run itself counts for a load of 1. On 2 CPUs a load of 2.0 leaves 1.0 for others, just
    // half the CPUs, and is busy; 1.9 leaves 0.9 and is not. On 15 CPUs 9.3 leaves 8.3, above 7.5.
    // For steal time, 10 of 100 seconds is past the twentieth and 4 is not.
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
        // The third figure is the CPU time so far. It grows by 100 from start to end, so that the
        // steal seconds in the cases can be read as percent.
        m.atStart = {c.loadStart, 0, 1000, 2400};
        m.atEnd = {c.loadEnd, c.steal, 1100, 2400}; // 100 CPU seconds in between
        EXPECT_EQ(BusyReason(m), c.reason) << c.loadStart << " " << c.loadEnd << " " << c.steal;
    }
    MachineInfo busy;
    busy.facts.logicalCpus = 4;
    // No CPU time passes between start and end, which leaves no steal share to speak of; the load
    // of 6 on 4 CPUs has to be enough by itself.
    busy.atStart = {6, 0, 0, 0};
    busy.atEnd = {6, 0, 0, 0};
    CompareInput side;
    side.busy.push_back("a.json ran on a busy machine: " + BusyReason(busy));
    // The table has neither contenders nor rows, so the note has to come from the side alone; the
    // table puts "baseline" in front of it.
    EXPECT_NE(CompareTable({side, {}, {}})
                  .find("note: baseline a.json ran on a busy machine: load 6.0 on 4 CPUs"),
              std::string::npos);
}

} // namespace

namespace {

// --threshold: one fraction for all tests, per test, or both; anything else is refused and
// leaves the thresholds as they were.
TEST(Compare, ThresholdsForAllTestsOrPerTest) {
    struct Case {
        // `expected` is checked for refused texts too, and there it is the value the thresholds
        // began with.
        const char* text;
        bool accepted;
        Thresholds expected; // cpu, fpu, cache, disk, svga, storage
    };
    const double d = kDefaultThreshold;
    // A plain fraction and a named one give the same result in either order. 0 is accepted and 1
    // is not. In "0.1," the first part is valid and would set all six, yet the empty part after it
    // has to leave every one at the default, so nothing may be stored before the whole text is
    // read.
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
        // Set anew for each case, since an accepted text changes it.
        Thresholds t = Thresholds::All(d);
        EXPECT_EQ(ParseThresholds(c.text, t), c.accepted) << c.text;
        EXPECT_EQ(t, c.expected) << c.text;
    }
}

} // namespace
