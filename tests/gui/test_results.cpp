#include "app/bench_app.h"
#include "app/bench_dlg.h"
#include "fakes.h"
#include "platform/core/carchive.h"
#include "platform/core/cfile.h"
#include "platform/core/exceptions.h"
#include "platform/core/seam.h"
#include "platform/window/file_dialog.h"
#include "results/results_file.h"
#include "scoped_env.h"
#include "scoped_mount.h"
#include "window_fixture.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

using namespace kinetra;

namespace {

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
std::string Le(double v) {
    std::string out(8, '\0');
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        out[std::size_t(i)] = char(bits >> (8 * i));
    return out;
}

TEST(FileErrors, ErrnoMapsToTheCauses) {
    struct Case {
        int error, cause;
    };
    const Case cases[] = {{ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4},  {ENFILE, 4},
                          {EACCES, 5},  {EPERM, 5},   {EROFS, 5},        {EISDIR, 5},  {EBADF, 6},
                          {ESPIPE, 9},  {EIO, 10},    {EWOULDBLOCK, 11}, {ENOLCK, 12}, {ENOSPC, 13},
                          {EDQUOT, 13}, {EINVAL, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(CauseFromErrno(c.error), c.cause) << std::strerror(c.error);
    std::string text;
    CFileException(13, "/dev/full").GetErrorMessage(text);
    EXPECT_EQ(text, "Disk full while accessing /dev/full.");
    CArchiveException(CArchiveException::endOfFile).GetErrorMessage(text);
    EXPECT_EQ(text, "An attempt was made to access  past its end.");
}

TEST(FileErrors, EveryCauseHasItsText) {
    const char* const texts[] = {
        "No error occurred.",
        "An unknown error occurred while accessing f.KNR.",
        "f.KNR was not found.",
        "f.KNR contains an invalid path.",
        "f.KNR could not be opened because there are too many open files.",
        "Access to f.KNR was denied.",
        "An invalid file handle was associated with f.KNR.",
        "f.KNR could not be removed because it is the current directory.",
        "f.KNR could not be created because the directory is full.",
        "Seek failed on f.KNR",
        "A hardware I/O error was reported while accessing f.KNR.",
        "A sharing violation occurred while accessing f.KNR.",
        "A locking violation occurred while accessing f.KNR.",
        "Disk full while accessing f.KNR.",
        "An attempt was made to access f.KNR past its end.",
    };
    for (int cause = 0; cause <= 14; ++cause) {
        std::string text;
        CFileException(cause, "f.KNR").GetErrorMessage(text);
        EXPECT_EQ(text, texts[cause]) << cause;
    }
}

TEST(FileErrors, TheRealBoxShowsTheCauseWithAStopIcon) {
    // Through the real message box once (the other tests record the texts instead).
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    int width = 0, captionWidth = 0;
    QTimer::singleShot(100, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                icon = box->icon();
                text = box->text();
                width = box->width();
                QFont bold = box->font();
                bold.setBold(true);
                captionWidth = QFontMetrics(bold).horizontalAdvance(box->windowTitle());
                box->accept();
            }
    });
    platform::ReportException(CFileException(CFileException::diskFull, "/dev/full"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(text.toStdString(), "Disk full while accessing /dev/full.");
    // Wide enough for its caption beside a title bar's icon and three buttons, however short
    // its text (a window manager cut "kinetra" to "ki... a").
    const std::string shortText = "Drive not Ready.";
    QTimer::singleShot(100, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                width = box->width();
                box->accept();
            }
    });
    AfxMessageBox(shortText.c_str(), MB_OK);
    EXPECT_GE(width, captionWidth + 5 * QFontMetrics(QApplication::font()).height());
}

TEST(ResultsFormat, EveryLengthAndRandomBytes) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("f.KNR").toStdString();
    std::mt19937 random(1234);
    for (int length = 0; length <= 48; ++length) {
        std::string bytes(std::size_t(length), '\0');
        for (char& b : bytes)
            b = char(random());
        Put(path, bytes);
        std::vector<double> got;
        bool ended = false;
        try {
            ReadResultsFile(path.c_str(), [&](int, double v) { got.push_back(v); });
        } catch (const CArchiveException& e) {
            ended = e.m_cause == CArchiveException::endOfFile && e.m_strFileName.empty();
        }
        EXPECT_EQ(ended, length < 40) << length;
        ASSERT_EQ(got.size(), std::size_t(std::min(length / 8, 5))) << length;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(Le(got[i]), bytes.substr(8 * i, 8)) << length << " " << i;
        if (length == 40 && !got.empty()) {
            EXPECT_EQ(Le(got[0]), bytes.substr(0, 8)); // the layout whatever the host's order
        }
    }
}

class ResultsFile : public MainWindow {
protected:
    void SetUp() override {
        MainWindow::SetUp();
        ASSERT_TRUE(dir.isValid());
        cwd = QDir::currentPath();
    }
    void TearDown() override {
        QDir::setCurrent(cwd);
        MainWindow::TearDown();
    }
    std::string Path(const char* name) { return dir.filePath(name).toStdString(); }
    void Click(int id) { QTest::mouseClick(Button(id), Qt::LeftButton); }
    double Reference(int i) { return dlg.Test(i).GetReference(); }

    QTemporaryDir dir;
    QString cwd;
    AnsweredFileDialogs dialogs;
    std::string& answer = dialogs.answer;
    int& saves = dialogs.saves;
    std::vector<std::string>& filters = dialogs.filters;
    RecordedMessageBoxes boxes;
};

TEST_F(ResultsFile, SaveWritesTheFiveAveragesInFileOrder) {
    answer = Path("zero.KNR");
    Click(IDC_SAVE);
    EXPECT_EQ(Bytes(answer), std::string(40, '\0'));

    dlg.Test(0).AddResult(120.0);
    dlg.Test(0).AddResult(140.0);
    answer = Path("cpu.KNR");
    Click(IDC_SAVE);
    EXPECT_EQ(Bytes(answer), std::string("\0\0\0\0\0\x40\x60\x40", 8) + std::string(32, '\0'));
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(QDir::currentPath(), dir.path()); // left at the chosen file's folder
    EXPECT_EQ(filters[0].substr(0, 44),
              std::string("Kinetra Performance Data File(*.KNR)\0*.KNR\0\0", 44));
    EXPECT_TRUE(boxes.texts.empty());

    // Loading it makes its values the references; the averages stay.
    answer = Path("cpu.KNR");
    Click(IDC_LOAD);
    EXPECT_EQ(filters.back().substr(0, 28), std::string("Kinetra Data (*.KNR)\0*.KNR\0\0", 28));
    EXPECT_EQ(Reference(0), 130.0);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(Reference(i), 0.0);
    EXPECT_EQ(dlg.Test(0).Average(), 130.0);
    EXPECT_EQ(dlg.Test(0).Score(), 100);
    EXPECT_EQ(dlg.Test(1).Score(), 0); // 0 / 0
}

TEST_F(ResultsFile, LoadOfShortAndLongFiles) {
    struct Case {
        const char* name;
        int length;
        int replaced; // references replaced before the end
        bool endOfFile;
    };
    const Case cases[] = {
        {"50 bytes: the first 40 count", 50, 5, false},
        {"exactly 40", 40, 5, false},
        {"20 bytes: CPU and FPU, then the end", 20, 2, true},
        {"empty", 0, 0, true},
    };
    for (const Case& c : cases) {
        std::string bytes;
        for (int i = 0; i < 7; ++i)
            bytes += Le(1000.0 + i);
        answer = Path("load.KNR");
        Put(answer, bytes.substr(0, std::size_t(c.length)));
        const double builtIn[] = {133.0, 38.2, 155.0, 3.0, 53.0};
        for (int i = 0; i < 5; ++i)
            dlg.Test(i).SetReference(builtIn[i]);
        boxes.texts.clear();
        QCoreApplication::processEvents();
        QRegion painted;
        struct Watch : QObject {
            QRegion* r;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint)
                    *r += static_cast<QPaintEvent*>(e)->region();
                return false;
            }
        } watch;
        watch.r = &painted;
        Widget()->installEventFilter(&watch);
        Click(IDC_LOAD);
        QCoreApplication::processEvents();
        Widget()->removeEventFilter(&watch);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Reference(i), i < c.replaced ? 1000.0 + i : builtIn[i]) << c.name << " " << i;
        if (c.endOfFile) {
            EXPECT_EQ(boxes.texts,
                      std::vector<std::string>{"An attempt was made to access  past its end."})
                << c.name;
            EXPECT_EQ(boxes.types.front() & MB_ICONSTOP, MB_ICONSTOP);
            EXPECT_FALSE(painted.contains(QPoint(300, 100))) << c.name; // no repaint asked
        } else {
            EXPECT_TRUE(boxes.texts.empty()) << c.name;
            EXPECT_TRUE(painted.contains(QRect(20, 35, 430, 200))) << c.name;
        }
    }
}

TEST_F(ResultsFile, UnreadableNamesAreIgnoredSilently) {
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    Put(Path("locked.KNR"), std::string(40, '\x11'));
    const int held = open(Path("locked.KNR").c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0); // another copy of the program has it open
    for (const std::string& name : {Path("missing.KNR"), dir.path().toStdString(), Path("fifo"),
                                    Path("locked.KNR"), std::string("/dev/zero"), std::string()}) {
        answer = name;
        dlg.Test(0).SetReference(133.0);
        Click(IDC_LOAD);
        EXPECT_EQ(Reference(0), 133.0) << name;
    }
    EXPECT_TRUE(boxes.texts.empty());
    close(held);
}

TEST_F(ResultsFile, SaveFailuresAreReportedWithTheirCause) {
    Put(Path("locked.KNR"), "old");
    const int held = open(Path("locked.KNR").c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    struct Case {
        std::string path, text;
    };
    const Case cases[] = {
        {"/dev/full", "Disk full while accessing /dev/full."},
        {Path("no/such/folder/x.KNR"), "%1 was not found."},
        {Path("locked.KNR"), "A sharing violation occurred while accessing %1."},
        {dir.path().toStdString(), "Access to %1 was denied."},
    };
    for (const Case& c : cases) {
        boxes.texts.clear();
        answer = c.path;
        Click(IDC_SAVE);
        std::string text = c.text;
        if (const auto at = text.find("%1"); at != std::string::npos)
            text.replace(at, 2, c.path);
        EXPECT_EQ(boxes.texts, std::vector<std::string>{text}) << c.path;
        EXPECT_EQ(boxes.types.front() & MB_ICONSTOP, MB_ICONSTOP);
    }
    EXPECT_EQ(Bytes(Path("locked.KNR")), "old");
    close(held);
    // The program goes on.
    answer = Path("locked.KNR");
    Click(IDC_SAVE);
    EXPECT_EQ(Bytes(Path("locked.KNR")).size(), 40u);
}

TEST_F(ResultsFile, FailedSaveOverAnExistingFileLeavesItIntact) {
    const std::string mountPoint = Path("small");
    mkdir(mountPoint.c_str(), 0700);
    ScopedTmpfs tmpfs(mountPoint, "16k");
    if (!tmpfs.Mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    const std::string target = mountPoint + "/old.KNR";
    const std::string old = Le(1.0) + Le(2.0) + Le(3.0) + Le(4.0) + Le(5.0);
    Put(target, old);
    Put(mountPoint + "/filler", std::string(64 * 1024, 'x')); // fills the rest
    answer = target;
    dlg.Test(0).AddResult(99.0);
    Click(IDC_SAVE);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Disk full while accessing " + target + ".");
    EXPECT_EQ(Bytes(target), old);
    EXPECT_EQ(QDir(QString::fromStdString(mountPoint)).entryList(QDir::Files | QDir::Hidden).size(),
              2);
    QDir::setCurrent(dir.path()); // the dialog left the current directory on the tmpfs
    EXPECT_TRUE(tmpfs.Unmount()) << std::strerror(errno);
}

TEST_F(ResultsFile, RealDialogsAddTheExtensionAskBeforeReplacingAndStoreNoSettings) {
    const platform::Installed<platform::FileDialogAnswers> real(platform::SetFileDialogAnswers,
                                                                nullptr); // the real dialogs
    const QString home = dir.filePath("home");
    QDir().mkpath(home);
    const ScopedEnv homeForTheDialogs("HOME", home.toLocal8Bit());
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());

    bool asked = false; // whether the dialog asked before replacing
    auto typeIntoDialog = [&asked](const QString& name, bool confirmReplace) {
        asked = false;
        WhenModal(
            [name, confirmReplace, &asked] {
                QFileDialog* d = nullptr;
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* f = qobject_cast<QFileDialog*>(w); f && f->isVisible())
                        d = f;
                ASSERT_NE(d, nullptr);
                auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
                edit->setText(name);
                if (confirmReplace)
                    WhenModal(
                        [&asked] {
                            for (QWidget* w : QApplication::topLevelWidgets())
                                if (auto* box = qobject_cast<QMessageBox*>(w);
                                    box && box->isVisible()) {
                                    asked = true;
                                    box->button(QMessageBox::Yes)->click();
                                }
                        },
                        100);
                QTest::keyClick(edit, Qt::Key_Return);
            },
            100);
    };
    typeIntoDialog("mine", false);
    Click(IDC_SAVE);
    EXPECT_EQ(Bytes(dir.filePath("mine.KNR").toStdString()), std::string(40, '\0'));

    dlg.Test(4).AddResult(50.0);
    typeIntoDialog("mine.KNR", true);
    Click(IDC_SAVE);
    EXPECT_TRUE(asked); // replacing an existing file is asked first
    EXPECT_EQ(Bytes(dir.filePath("mine.KNR").toStdString()), std::string(32, '\0') + Le(50.0));

    typeIntoDialog("mine.KNR", false);
    Click(IDC_LOAD);
    EXPECT_EQ(Reference(4), 50.0);

    EXPECT_TRUE(
        QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    QDir::setCurrent(oldCwd);
}

TEST_F(ResultsFile, TheCurrentFolderMovesOnlyWhenTheChosenFileWasUsed) {
    const QString before = QDir::currentPath();
    answer = "/proc/kinetra-cannot-be-here.KNR";
    Click(IDC_SAVE);
    EXPECT_EQ(boxes.texts.size(), 1u); // the failure is reported
    EXPECT_EQ(QDir::currentPath(), before);

    answer = Path("used.KNR");
    Click(IDC_SAVE);
    EXPECT_EQ(QDir::currentPath(), QFileInfo(dir.path()).canonicalFilePath());
}

TEST_F(ResultsFile, RealDialogsAmongSpecialFilesDoNotBlock) {
    const platform::Installed<platform::FileDialogAnswers> real(platform::SetFileDialogAnswers,
                                                                nullptr); // the real dialogs
    const QString home = dir.filePath("home");
    QDir().mkpath(home);
    const ScopedEnv homeForTheDialogs("HOME", home.toLocal8Bit());
    // /proc holds files that look regular and whose reads wait for good (kmsg, for a reader
    // allowed to open it), and a FIFO waits at its open for a writer that never comes.
    ASSERT_EQ(mkfifo(dir.filePath("pipe.KNR").toLocal8Bit().constData(), 0600), 0);
    for (const QString& folder : {QString("/proc"), dir.path()}) {
        QDir::setCurrent(folder);
        bool shown = false;
        WhenModal(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* f = qobject_cast<QFileDialog*>(w); f && f->isVisible()) {
                        shown = true;
                        f->reject();
                    }
            },
            500);
        Click(IDC_LOAD); // returns only when the dialog has closed
        EXPECT_TRUE(shown) << folder.toStdString();
    }
}

TEST_F(ResultsFile, TheSaveDialogRefusesNamesItCannotHandBack) {
    const platform::Installed<platform::FileDialogAnswers> real(platform::SetFileDialogAnswers,
                                                                nullptr); // the real dialogs
    const QString home = dir.filePath("home");
    QDir().mkpath(home);
    const ScopedEnv homeForTheDialogs("HOME", home.toLocal8Bit());
    QDir::setCurrent(dir.path());
    struct Case {
        QString name;
        const char* says;
    };
    const Case cases[] = {
        {"no-such-folder/mine", "does not exist"},
        {QString(300, 'x'), "too long"},
    };
    std::vector<std::string> said;
    bool stayedOpen = true;
    WhenModal(
        [&] {
            QFileDialog* d = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* f = qobject_cast<QFileDialog*>(w); f && f->isVisible())
                    d = f;
            ASSERT_NE(d, nullptr);
            auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
            for (const Case& c : cases) {
                WhenModal(
                    [&] {
                        for (QWidget* w : QApplication::topLevelWidgets())
                            if (auto* box = qobject_cast<QMessageBox*>(w);
                                box && box->isVisible()) {
                                said.push_back(box->text().toStdString());
                                box->accept();
                            }
                    },
                    100);
                edit->setText(c.name);
                QTest::keyClick(edit, Qt::Key_Return);
                stayedOpen = stayedOpen && d->isVisible();
            }
            d->reject();
        },
        200);
    Click(IDC_SAVE);
    ASSERT_EQ(said.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_NE(said[i].find(cases[i].says), std::string::npos) << said[i];
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.KNR"}, QDir::Files).isEmpty());
}

// The status of a child process once it has ended.
int StatusOf(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// Runs `save` in a child process, as user nobody when this process is root (root may write
// anywhere, a user may not); its exit status: 0 when the save succeeded.
int SaveAsAUser(const std::function<void()>& save) {
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        try {
            save();
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    const int status = StatusOf(child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

// A file anyone may write, `text` in it, in a folder "locked" of `folder` where no file can be
// made (mode 0555; the caller gives it back 0755); its path.
std::string InLockedFolder(const std::string& folder, const std::string& name,
                           const std::string& text) {
    const std::string locked = folder + "/locked";
    chmod(folder.c_str(), 0755); // the user may pass through
    mkdir(locked.c_str(), 0755);
    Put(locked + "/" + name, text);
    chmod((locked + "/" + name).c_str(), 0666);
    chmod(locked.c_str(), 0555);
    return locked + "/" + name;
}

TEST(SaveKeepsWhatTheUserHad, LinksModesOwnersAndFolders) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const ResultsValues fresh = {1, 2, 3, 4, 5};
    const std::string written = Le(1) + Le(2) + Le(3) + Le(4) + Le(5);
    const std::string old(40, 'o');
    struct stat st {};

    // A symbolic link: its target gets the new data, the link stays a link.
    Put(folder + "/target.KNR", old);
    ASSERT_EQ(symlink("target.KNR", (folder + "/link.KNR").c_str()), 0);
    WriteResultsFile((folder + "/link.KNR").c_str(), fresh);
    EXPECT_EQ(lstat((folder + "/link.KNR").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Bytes(folder + "/target.KNR"), written);

    // A hard link: both names show the new data.
    Put(folder + "/one.KNR", old);
    ASSERT_EQ(link((folder + "/one.KNR").c_str(), (folder + "/two.KNR").c_str()), 0);
    WriteResultsFile((folder + "/one.KNR").c_str(), fresh);
    EXPECT_EQ(Bytes(folder + "/two.KNR"), written);

    // The mode of a file saved over stays, whatever the umask; a new file follows the umask.
    Put(folder + "/mode.KNR", old);
    chmod((folder + "/mode.KNR").c_str(), 0604); // no umask gives it
    WriteResultsFile((folder + "/mode.KNR").c_str(), fresh);
    stat((folder + "/mode.KNR").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    const mode_t mask = umask(022);
    WriteResultsFile((folder + "/new.KNR").c_str(), fresh);
    umask(mask);
    stat((folder + "/new.KNR").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // Another user's file that this one may write keeps its owner.
    if (geteuid() == 0) {
        Put(folder + "/theirs.KNR", old);
        ASSERT_EQ(chown((folder + "/theirs.KNR").c_str(), 65534, 65534), 0);
        WriteResultsFile((folder + "/theirs.KNR").c_str(), fresh);
        stat((folder + "/theirs.KNR").c_str(), &st);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(Bytes(folder + "/theirs.KNR"), written);
    }

    // A writable file in a folder the user may not write to is written in place.
    const std::string shared = InLockedFolder(folder, "shared.KNR", old);
    EXPECT_EQ(SaveAsAUser([&] { WriteResultsFile(shared.c_str(), fresh); }), 0);
    chmod((folder + "/locked").c_str(), 0755);
    EXPECT_EQ(Bytes(shared), written);
}

// What a reader watches (the node exporter reading kinetra-cli's metrics) is replaced whole:
// never written in place, also where a save would have been.
TEST(SaveKeepsWhatTheUserHad, AReplacingWriteGivesTheOldFileOrTheNewOneAndNothingBetween) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    auto replace = [](const std::string& path, const std::string& text) {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::modeReplace);
        file.Write(text.data(), UINT(text.size()));
        file.Close();
    };
    struct stat before {
    }, after{};
    Put(folder + "/one.prom", "old");
    ASSERT_EQ(link((folder + "/one.prom").c_str(), (folder + "/two.prom").c_str()), 0);
    stat((folder + "/one.prom").c_str(), &before);
    const int reader = open((folder + "/one.prom").c_str(), O_RDONLY);
    replace(folder + "/one.prom", "new");
    stat((folder + "/one.prom").c_str(), &after);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(Bytes(folder + "/one.prom"), "new");
    EXPECT_EQ(Bytes(folder + "/two.prom"), "old"); // the other name parts from it
    char seen[8] = {};
    EXPECT_EQ(pread(reader, seen, sizeof seen, 0), 3);
    EXPECT_STREQ(seen, "old"); // a reader that had it open reads the old file to its end
    close(reader);
    EXPECT_EQ(Entries(dir.path()), (QStringList{"one.prom", "two.prom"}));

    // Where no new file can be made beside it, it fails and leaves the file as it was.
    const std::string shared = InLockedFolder(folder, "shared.prom", "old");
    EXPECT_EQ(SaveAsAUser([&] { replace(shared, "new"); }), 1);
    chmod((folder + "/locked").c_str(), 0755);
    EXPECT_EQ(Bytes(shared), "old");
}

TEST(SaveKeepsWhatTheUserHad, AFailedWriteLeavesTheOldFileAndNothingElse) {
    // A file system that takes no more, shown without root: a file-size limit of 20 bytes.
    QTemporaryDir dir;
    const std::string path = dir.filePath("full.KNR").toStdString();
    Put(path, std::string(40, 'o'));
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{20, 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            WriteResultsFile(path.c_str(), {1, 2, 3, 4, 5});
        } catch (const CFileException& e) {
            _exit(e.m_cause == CFileException::diskFull ? 0 : 2);
        }
        _exit(1);
    }
    const int status = StatusOf(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Bytes(path), std::string(40, 'o'));
    EXPECT_EQ(Entries(dir.path()), QStringList{"full.KNR"});
}

TEST(SaveKeepsWhatTheUserHad, AKilledSaveLeavesNothingBehind) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("killed.KNR").toStdString();
    Put(path, std::string(40, 'o'));
    const pid_t child = fork();
    if (child == 0) {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        file.Write("half", 4);
        raise(SIGKILL); // before the save completes
    }
    EXPECT_TRUE(WIFSIGNALED(StatusOf(child)));
    EXPECT_EQ(Entries(dir.path()), QStringList{"killed.KNR"});
    EXPECT_EQ(Bytes(path), std::string(40, 'o'));
}

// A file of two names is written where it is (a replacement would part the names): a save
// killed after it opened, or after part of the new contents was handed over, leaves the old
// contents, not an empty or a half-written file.
TEST(SaveKeepsWhatTheUserHad, AKilledSaveInPlaceLeavesTheOldFile) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("linked.KNR").toStdString();
    const std::string other = dir.filePath("other-name.KNR").toStdString();
    Put(path, std::string(40, 'o'));
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    const pid_t child = fork();
    if (child == 0) {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        raise(SIGKILL); // opened, nothing written yet
    }
    EXPECT_TRUE(WIFSIGNALED(StatusOf(child)));
    EXPECT_EQ(Bytes(path), std::string(40, 'o'));
    const pid_t halfway = fork();
    if (halfway == 0) {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        file.Write(std::string(20, 'n').data(), 20);
        raise(SIGKILL); // half of the new contents handed over
    }
    EXPECT_TRUE(WIFSIGNALED(StatusOf(halfway)));
    EXPECT_EQ(Bytes(path), std::string(40, 'o'));
    // Saved whole, both names see the new contents, and a shorter file is cut to its length.
    {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        file.Write("new", 3);
        file.Close();
    }
    EXPECT_EQ(Bytes(path), "new");
    EXPECT_EQ(Bytes(other), "new");
}

// A replacement named by a save killed before it took the old file's place is removed by the
// next save in its folder: of a process that is gone, by the exact names a save gives (a
// decimal process number in range, then the attempt or mkostemp's six characters), and of
// another user's too where root saves (root's save gives a replacement the old file's owner).
// One of a program still running, or of a name a save never gives, is not.
TEST(SaveKeepsWhatTheUserHad, TheNextSaveRemovesAKilledSavesReplacement) {
    QTemporaryDir dir;
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    StatusOf(gone); // reaped: its number names no process now
    const QString g = QString::number(gone);
    struct Case {
        QString name;
        bool removed;
    };
    const Case cases[] = {
        {".kinetra-save-" + g + "-0", true},
        {".kinetra-save-" + g + "-99", true},
        {".kinetra-save-" + g + "-aZ09xQ", true},
        {QString(".kinetra-save-%1-7").arg(getppid()), false}, // its program still runs
        {".kinetra-save- " + g + "-0", false},
        {".kinetra-save-+" + g + "-0", false},
        {".kinetra-save-0" + g + "-0", false},
        {".kinetra-save-" + QString::number(qint64(gone) + (qint64(1) << 32)) + "-0", false},
        {".kinetra-save-" + g + "-", false},
        {".kinetra-save-" + g + "-0x", false},
        {".kinetra-save-" + g + "-aZ09xQ7", false},
        {".kinetra-save-" + g, false},
        {"kinetra-save-" + g + "-0", false},
    };
    for (const Case& c : cases)
        Put(dir.filePath(c.name).toStdString(), std::string(40, 'x'));
    // Not a file: left as it is.
    ASSERT_EQ(mkdir(dir.filePath(".kinetra-save-" + g + "-1").toLocal8Bit().constData(), 0700), 0);
    // Another user's, as root's save of that user's file leaves it.
    const std::string others = dir.filePath(".kinetra-save-" + g + "-2").toStdString();
    Put(others, std::string(40, 'o'));
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
    }
    WriteResultsFile(dir.filePath("saved.KNR").toLocal8Bit().constData(), {1, 2, 3, 4, 5});
    QStringList expected{"saved.KNR", ".kinetra-save-" + g + "-1"};
    for (const Case& c : cases)
        if (!c.removed)
            expected << c.name;
    if (!root) // without root, only one's own are
        expected << ".kinetra-save-" + g + "-2";
    expected.sort();
    EXPECT_EQ(Entries(dir.path()).join(" | ").toStdString(), expected.join(" | ").toStdString());
}

TEST(StartUp, TheCommandLineNamesTheReference) {
    QTemporaryDir dir;
    const std::string valid = dir.filePath("valid.KNR").toStdString();
    Put(valid, Le(10.0) + Le(20.0) + Le(30.0) + Le(40.0) + Le(50.0));
    const std::string shortFile = dir.filePath("short.KNR").toStdString();
    Put(shortFile, Le(10.0) + "abc");
    struct Case {
        std::string commandLine;
        double cpu, disk;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"", 133.0, 3.0, {}},
        {dir.filePath("missing.KNR").toStdString(), 133.0, 3.0, {}},
        {valid, 10.0, 40.0, {}},
        {"\"" + valid + "\"", 133.0, 3.0, {}}, // the quotation marks are part of the name
        {shortFile, 10.0, 3.0, {"An attempt was made to access  past its end."}},
    };
    for (const Case& c : cases) {
        RecordedMessageBoxes boxes;
        AfxGetApp()->m_lpCmdLine = c.commandLine.c_str();
        double cpu = 0, disk = 0;
        WhenModal([&] {
            auto* main = static_cast<CBenchDlg*>(AfxGetMainWnd());
            cpu = main->Test(0).GetReference();
            disk = main->Test(3).GetReference();
            platform::testing::WidgetOf(*main)->close();
        });
        EXPECT_EQ(theApp.InitInstance(), FALSE);
        EXPECT_EQ(cpu, c.cpu) << c.commandLine;
        EXPECT_EQ(disk, c.disk) << c.commandLine;
        EXPECT_EQ(boxes.texts, c.messages) << c.commandLine;
    }
    AfxGetApp()->m_lpCmdLine = "";
}

} // namespace

namespace {

// kinetra-cli's JSON report of `args`, run in the test's environment without a display: the
// test named `key`'s object in it.
QJsonObject CliTest(const QStringList& args, const QString& key, int& exitCode) {
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    cli.setProcessEnvironment(env);
    cli.start(KINETRA_CLI, args + QStringList{"--format", "json"});
    cli.waitForFinished(120000);
    exitCode = cli.exitCode();
    for (const QJsonValue& t :
         QJsonDocument::fromJson(cli.readAllStandardOutput()).object()["tests"].toArray())
        if (t.toObject()["test"].toString() == key)
            return t.toObject();
    return {};
}

} // namespace

// A results file goes both ways: the window reads what kinetra-cli saved, and kinetra-cli
// takes what the window saved as its references.
TEST(ResultsFormat, GoesBothWaysBetweenTheTwoPrograms) {
    QTemporaryDir dir;
    const QString fromCli = dir.filePath("cli.KNR");
    int status = -1;
    const QJsonObject cpu =
        CliTest({"--tests", "cpu", "--runs", "1", "--save", fromCli}, "cpu", status);
    ASSERT_EQ(status, 0);
    CBenchDlg window;
    window.ReadResults(fromCli.toLocal8Bit().constData());
    EXPECT_EQ(window.Test(0).GetReference(), cpu["average"].toDouble());
    EXPECT_EQ(window.Test(1).GetReference(), 0.0);

    window.Test(2).AddResult(1234.5);
    const QString fromWindow = dir.filePath("window.KNR");
    window.WriteResults(fromWindow.toLocal8Bit().constData());
    const QJsonObject cache =
        CliTest({"--tests", "cache", "--runs", "1", "--reference", fromWindow}, "cache", status);
    EXPECT_EQ(cache["reference"].toDouble(), 1234.5);
}
