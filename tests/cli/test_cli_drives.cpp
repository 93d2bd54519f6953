// The drive letters and the Disk test: what a drive reads, and from where.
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

// A JSON array of texts, as a test's failure prints it readably.
std::vector<std::string> Words(const QJsonArray& array) {
    std::vector<std::string> words;
    for (const QJsonValue& v : array)
        words.push_back(v.toString().toStdString());
    return words;
}

// A drive too small for the test's reads gives a figure of the reads it had room for: said,
// and not a success.
TEST(DrivesProcess, ADriveSmallerThanTheReadsIsSaid) {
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

TEST(DrivesProcess, DiskResultsAreTheReadsWithoutTheExtraZeros) {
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

TEST(DrivesProcess, ListsTheDrivesAndSaysWhyADriveCannotBeRead) {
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

TEST(DrivesAlone, DiskReadsTellDeviceFromPageCacheOnLoopDevices) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    // An image with real data on a disk-backed folder (a sparse one would read no sector).
    QTemporaryDir dir("/var/tmp/kinetra-XXXXXX");
    const QString image = ImageFile(dir, "disk.img", 24, true);
    ASSERT_FALSE(image.isEmpty());
    auto attach = [&](const QString& directIo) {
        QProcess losetup;
        losetup.start("losetup",
                      {"--find", "--show", "--read-only", "--direct-io=" + directIo, image});
        losetup.waitForFinished();
        return QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
    };
    auto reads = [&](const QString& device) {
        const Outcome o =
            Cli({"--tests", "disk", "--drive", "L:", "--runs", "2", "--format", "json"},
                {"KINETRA_DRIVE_L=" + device});
        return Words(TestIn(o.out, "disk")["reads"].toArray());
    };
    // Through a direct-I/O loop device with the file out of the page cache, every read
    // reaches the disk underneath.
    QProcess::execute("dd", {"if=" + image, "iflag=nocache", "count=0", "status=none"});
    const QString direct = attach("on");
    if (direct.isEmpty())
        GTEST_SKIP() << "no loop device here";
    QFile held(direct); // open meanwhile, as a mounted filesystem holds its device
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    const std::vector<std::string> onDirect = reads(direct);
    held.close();
    QProcess::execute("losetup", {"-d", direct});
    EXPECT_EQ(onDirect, Words({"device", "device"}));
    // The runs' areas come round again after 16 runs (128 MB): the 17th reads the first's area
    // once more, which a read through the page cache would find there; the test's own reads
    // bypass it.
    const QString small = ImageFile(dir, "small.img", 137, true);
    ASSERT_FALSE(small.isEmpty());
    QProcess::execute("dd", {"if=" + small, "iflag=nocache", "count=0", "status=none"});
    QProcess smallLoop;
    smallLoop.start("losetup", {"--find", "--show", "--read-only", "--direct-io=on", small});
    smallLoop.waitForFinished();
    const QString again = QString::fromLocal8Bit(smallLoop.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(again.isEmpty());
    const Outcome thrice =
        Cli({"--tests", "disk", "--drive", "L:", "--runs", "17", "--format", "json"},
            {"KINETRA_DRIVE_L=" + again});
    QProcess::execute("losetup", {"-d", again});
    const QJsonArray seventeen = TestIn(thrice.out, "disk")["reads"].toArray();
    ASSERT_EQ(seventeen.size(), 17) << thrice.out.toStdString() << thrice.err.toStdString();
    EXPECT_EQ(seventeen[16].toString(), QString("device")) << thrice.out.toStdString();

    // Through a buffered loop device whose file is in the page cache, none does: also while
    // another program reads the same disk all the while (its reads are not the test's).
    QProcess cat;
    cat.setStandardOutputFile(QProcess::nullDevice());
    cat.start("cat", {image});
    cat.waitForFinished();
    const QString buffered = attach("off");
    const std::vector<std::string> onBuffered = reads(buffered);
    const QString other = ImageFile(dir, "other.img", 16, true);
    ASSERT_FALSE(other.isEmpty());
    QProcess neighbour;
    neighbour.start("sh", {"-c",
                           "while :; do dd if=\"$0\" of=/dev/null bs=1M iflag=direct "
                           "status=none; done",
                           other});
    ASSERT_TRUE(neighbour.waitForStarted());
    const std::vector<std::string> besideReads = reads(buffered);
    neighbour.kill();
    neighbour.waitForFinished();
    QProcess::execute("losetup", {"-d", buffered});
    EXPECT_EQ(onBuffered, Words({"page cache", "page cache"}));
    EXPECT_EQ(besideReads, Words({"page cache", "page cache"}));

    // An image file goes through the filesystem: the program does not claim to know.
    const Outcome onImage =
        Cli({"--tests", "disk", "--drive", "I:", "--runs", "2", "--format", "json"},
            {"KINETRA_DRIVE_I=" + image});
    EXPECT_EQ(Words(TestIn(onImage.out, "disk")["reads"].toArray()), Words({"n/a", "n/a"}));
}

} // namespace
