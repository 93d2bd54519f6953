// kinetra-cli on the machine's own resources, alone: loop devices and the kernel's disk
// counters, and threads on every core.
#include "bench/disk.h"
#include "bench/memory.h"
#include "cli/compare/compare.h"
#include "cli/model/run.h"
#include "cli/record/reader.h"
#include "cli/report/memory.h"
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

// A JSON array of texts, as a test's failure prints it readably.
std::vector<std::string> Words(const QJsonArray& array) {
    std::vector<std::string> words;
    for (const QJsonValue& v : array)
        words.push_back(v.toString().toStdString());
    return words;
}

// Processes that share their one CPU with a busy loop wait for it a large share of their
// runs' time: each is disturbed, the record keeps each one's share, and the table says what
// others took; a gate beside it sets them aside.
TEST(Cli, ProcessesBesideABusyLoopAreDisturbed) {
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
    loop.start("taskset", {"-c", QString::number(cpu), "sh", "-c", "while :; do :; done"});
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
        EXPECT_GT(waited[i], 0.2) << "beside the loop, process " << i;
    }
    EXPECT_TRUE(beside.out.contains("% of the runs' time in 3 of 3 processes"))
        << beside.out.toStdString();
    EXPECT_EQ(TestIn(json.out, "cpu")["disturbed_processes"].toInt(), 3) << json.out.toStdString();

    // A gate run beside the loop never blames the machine for it: its processes are set
    // aside, and the test is unknown for the reason, not slower.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    QProcess again;
    again.start("taskset", {"-c", QString::number(cpu), "sh", "-c", "while :; do :; done"});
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

TEST(Cli, DiskReadsTellDeviceFromPageCacheOnLoopDevices) {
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

// The storage test's four read profiles on loop devices of 512- and 4096-byte sectors with
// direct I/O: every profile measured, its figures consistent with each other, the queue depth
// it asked reached, and the device's bytes as they were (the device is only ever read).
TEST(Cli, StorageProfilesReadLoopDevicesAndLeaveThemAsTheyWere) {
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
        const Outcome o =
            Cli({"--tests=storage", "--drive=L:", "--storage-time=0.3", "--format=json"},
                {"KINETRA_DRIVE_L=" + device});
        // Where io_uring is refused, the reads go one at a time, and the report says so and
        // what depth that reached.
        const Outcome refused = Cli(
            {"--tests=storage", "--drive=L:", "--storage-time=0.2", "--format=json"},
            QStringList{"KINETRA_DRIVE_L=" + device} + Preloaded("KINETRA_PRELOAD_NO_IO_URING"));
        QProcess::execute("losetup", {"-d", device});
        const QJsonObject psync =
            QJsonDocument::fromJson(refused.out).object()["storage"].toObject();
        EXPECT_EQ(psync["engine"].toString(), "psync (io_uring refused: Operation not permitted)")
            << refused.err.toStdString();
        for (const QJsonValue& v : psync["profiles"].toArray())
            EXPECT_LE(v.toObject()["queue_depth"].toDouble(), 1.0 + 1e-9);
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
            EXPECT_NEAR(p["mb_per_second"].toDouble() * 1048576,
                        p["bytes"].toDouble() / p["seconds"].toDouble(), 1);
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
// it: eight rows, writes and reads. However the run ends (done, refused for want of room,
// Ctrl-C, killed), the folder is left as it was: the file has no name.
TEST(Cli, StorageWritesOnlyInATestFileThatGoesWithTheRun) {
    QTemporaryDir dir("/var/tmp/kinetra-XXXXXX"); // on a disk: direct I/O
    const QString folder = dir.path();
    const auto empty = [&folder] {
        return QDir(folder)
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
            .isEmpty();
    };
    const Outcome done = Cli({"--tests=storage", "--storage-dir=" + folder, "--storage-size=32M",
                              "--storage-time=0.2", "--format=json"});
    ASSERT_EQ(done.exitCode, 0) << done.err.toStdString();
    const QJsonObject storage = QJsonDocument::fromJson(done.out).object()["storage"].toObject();
    EXPECT_TRUE(storage["test_file"].toBool());
    const QJsonArray profiles = storage["profiles"].toArray();
    ASSERT_EQ(profiles.size(), 8);
    for (int i = 0; i < 8; ++i) {
        const QJsonObject p = profiles[i].toObject();
        EXPECT_EQ(p["direction"].toString(), i % 2 ? "read" : "write") << i;
        EXPECT_GT(p["iops"].toDouble(), 0) << i;
        EXPECT_EQ(p["failure"].toString(), "") << i;
    }
    EXPECT_TRUE(empty());
    // On three threads, each keeps its own queue full: three times the depth, in the name too.
    // And --plot draws their latencies.
    QTemporaryDir pictures;
    const QString plot = pictures.filePath("storage.svg");
    const Outcome threads =
        Cli({"--tests=storage", "--storage-dir=" + folder, "--storage-size=16M",
             "--storage-time=0.2", "--storage-threads=3", "--format=json", "--plot=" + plot});
    ASSERT_EQ(threads.exitCode, 0) << threads.err.toStdString();
    QFile picture(plot);
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    EXPECT_EQ(picture.readAll().count("class=\"profile\""), 8);
    const std::map<QString, double> depth = {
        {"SEQ1M Q8T3", 8}, {"SEQ1M Q1T3", 1}, {"RND4K Q32T3", 32}, {"RND4K Q1T3", 1}};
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
            EXPECT_EQ(cutProfiles[0].toObject()["reads"].toInt(), 0);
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
TEST(Cli, StorageRefusesWhatItCannotMeasureAndSaysWhy) {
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

// Records of one process each, several a side: "vs" joins them, and the comparison sees
// the spread between them.
TEST(Cli, ThreadsRunOnEveryCoreAndAreComparedOnlyWithAsManyThreads) {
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
