#include "bench/blit_dlg.h"
#include "bench/disk.h"
#include "fakes.h"
#include "platform/window/internal/gdi_impl.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QToolTip>

using namespace kinetra;

namespace {

// Records what the progress window shows each time its bar or status line is painted.
class ProgressWatch : public QObject {
public:
    ProgressWatch() { qApp->installEventFilter(this); }
    ~ProgressWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Paint)
            return false;
        if (auto* bar = qobject_cast<QProgressBar*>(o)) {
            if (bars.empty() || bars.back() != bar->value())
                bars.push_back(bar->value());
            maximum = bar->maximum();
        }
        if (auto* label = qobject_cast<QLabel*>(o))
            if (label->window()->windowTitle() == "Please Wait..." && label->text() != "0%" &&
                label->text() != "50%" && label->text() != "100%" &&
                (texts.empty() || texts.back() != label->text().toStdString()))
                texts.push_back(label->text().toStdString());
        return false;
    }
    std::vector<int> bars;
    int maximum = -1;
    std::vector<std::string> texts;
};

// Counts paints of the main window and the regions they covered.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* w) : m_w(w) { w->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == m_w && e->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
    QRegion region;

private:
    QWidget* m_w;
};

// The number of results a test holds.
struct CountOf : CBenchTest {
    static int Of(const CBenchTest& t) { return t.*(&CountOf::m_nCount); }
};

class RunCycle : public MainWindow {
protected:
    void SetUp() override {
        MainWindow::SetUp();
        CDiskTest::SetStartSector(0);
        counter.SetStep(1'000'000); // 0.1 s between readings
        QCoreApplication::processEvents();
    }
    int Results(int runOrderIndex) { return CountOf::Of(dlg.Test(runOrderIndex)); }
    ScriptedCounter counter;
    RecordedMessageBoxes boxes;
    FakeSectorReader reader{counter};
};

TEST_F(RunCycle, NoTestSelectedStillWalksTheSteps) {
    ProgressWatch watch;
    PaintWatch paints(Widget());
    dlg.RunSelectedTests();
    QCoreApplication::processEvents();
    EXPECT_EQ(watch.bars, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(watch.maximum, 5); // the last step fills the bar
    // The window opens with an empty status line, then names each step.
    EXPECT_EQ(watch.texts,
              (std::vector<std::string>{"", "Testing: CPU", "Testing: FPU", "Testing: CACHE",
                                        "Testing: DISK", "Testing: SVGA", ""}));
    // No results line is invalidated: the chart is repainted only where the progress window
    // covered it (controls repaint themselves as the focus comes and goes).
    QRegion lines;
    for (int top : {35, 80, 125, 170, 215})
        lines += QRect(QPoint(149, top), QPoint(548, top + 14));
    EXPECT_TRUE((paints.region.intersected(lines) - QRegion(0, 0, 216, 76)).isEmpty());
    EXPECT_EQ(VisibleWindow("Please Wait..."), nullptr); // gone with the pass
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(dlg.Test(i).Average(), 0.0);
}

TEST_F(RunCycle, ProgressWindowSitsAtTheMainWindowsClientOrigin) {
    QPoint where;
    boxes.onShow = [&](const std::string&) {
        if (QWidget* p = VisibleWindow("Please Wait..."))
            where = p->frameGeometry().topLeft(); // the window's corner, frame included
    };
    Select({IDC_DISK});
    reader.failing = {0};
    dlg.RunSelectedTests();
    EXPECT_EQ(where, Widget()->mapToGlobal(QPoint(0, 0)));
}

TEST_F(RunCycle, OnlyDiskClearsItsBoxAndRedrawsItsLine) {
    PaintWatch paints(Widget());
    Select({IDC_DISK});
    DriveField()->setText("c:");
    const QString drive = DriveField()->text();
    dlg.RunSelectedTests();
    QCoreApplication::processEvents();
    EXPECT_FALSE(Button(IDC_DISK)->isChecked());
    EXPECT_EQ(DriveField()->text(), drive);
    EXPECT_EQ(reader.calls.size(), 9u);
    EXPECT_EQ(reader.calls.front().drive, 2);
    // The Disk results line is drawn again; no other row of the chart is.
    const QRect line = QRect(QPoint(149, 215), QPoint(548, 229)) & Widget()->rect();
    EXPECT_TRUE((QRegion(line) - paints.region).isEmpty());
    EXPECT_TRUE(paints.region.intersected(QRect(QPoint(0, 0), QPoint(600, 214))).isEmpty());
}

TEST_F(RunCycle, EachTestRedrawsItsWholeResultsLine) {
    struct Case {
        int id, top;
    };
    for (const Case& c : {Case{IDC_CPU, 35}, Case{IDC_FPU, 80}, Case{IDC_CACHE, 125},
                          Case{IDC_SVGA, 170}, Case{IDC_DISK, 215}}) {
        QCoreApplication::processEvents();
        PaintWatch paints(Widget());
        Select({c.id});
        dlg.RunSelectedTests();
        QCoreApplication::processEvents();
        // x 149 to 548 and y top to top + 14, the last column and row included, as far as the
        // window reaches. (QRegion::contains of a rectangle only asks for an overlap.)
        const QRect line = QRect(QPoint(149, c.top), QPoint(548, c.top + 14)) & Widget()->rect();
        EXPECT_TRUE((QRegion(line) - paints.region).isEmpty()) << c.top;
        Button(c.id)->setChecked(false);
    }
}

TEST_F(RunCycle, EachRowsToolTipShowsThisSessionsResults) {
    // The tool tip the window shows when the mouse rests at `at`.
    auto tipAt = [&](QPoint at) {
        QHelpEvent event(QEvent::ToolTip, at, Widget()->mapToGlobal(at));
        QApplication::sendEvent(Widget(), &event);
        const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        (void)QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000);
        return text.toStdString();
    };
    Select({IDC_CPU, IDC_DISK});
    dlg.RunSelectedTests(); // CPU 0.1 s a run: P1002; Disk 8 MB in 8 x 0.25 + 0.1 s
    Select({IDC_CPU});
    dlg.RunSelectedTests();
    EXPECT_EQ(tipAt({200, 40}), "2 runs this session: median P1002, min P1002, max P1002, CV 0.0%");
    const std::string disk = tipAt({200, 220});
    EXPECT_EQ(disk.substr(0, disk.find('\n')),
              "1 run this session: median 3.8 MB/s, min 3.8 MB/s, max 3.8 MB/s, CV 0.0%");
    EXPECT_NE(disk.find("\nLast Disk run on C: "), std::string::npos) << disk;
    Command(IDC_RESET);
    EXPECT_EQ(tipAt({200, 40}), "");
}

TEST_F(RunCycle, EmptyDriveTextReachesTheDiskTestAsNoLetter) {
    Select({IDC_DISK});
    DriveField()->setText("");
    dlg.RunSelectedTests();
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"You must specify a Drive letter (eg: C)"});
    EXPECT_FALSE(Button(IDC_DISK)->isChecked());
    EXPECT_TRUE(reader.calls.empty());
}

TEST_F(RunCycle, RepeatedPassesMeasureDiskAndSvgaOnce) {
    Command(IDC_ALL);
    dlg.RunSelectedTests(); // all five
    dlg.RunSelectedTests(); // CPU, FPU and Cache only
    dlg.RunSelectedTests();
    EXPECT_EQ(reader.calls.size(), 9u);
    EXPECT_FALSE(Button(IDC_DISK)->isChecked());
    EXPECT_FALSE(Button(IDC_SVGA)->isChecked());
    EXPECT_TRUE(Button(IDC_CPU)->isChecked());
    for (int i : {0, 1, 2})
        EXPECT_EQ(Results(i), 3) << i;
    EXPECT_EQ(Results(3), 1);
    EXPECT_EQ(Results(4), 1);
}

TEST_F(RunCycle, RunPassesAndStartsTheTimerStopKillsIt) {
    Select({IDC_CPU});
    EXPECT_EQ(platform::testing::TimerInterval(dlg, 1), -1);
    Command(IDC_STOP); // while stopped: nothing
    EXPECT_EQ(platform::testing::TimerInterval(dlg, 1), -1);
    Command(IDC_RUN);
    EXPECT_EQ(platform::testing::TimerInterval(dlg, 1), 12000);
    Command(IDC_RUN); // again: one more pass, the period starts over
    EXPECT_EQ(platform::testing::TimerInterval(dlg, 1), 12000);
    Command(IDC_STOP);
    EXPECT_EQ(platform::testing::TimerInterval(dlg, 1), -1);
    EXPECT_EQ(Results(0), 2); // a pass for each click on Run
}

// Assistive technology (a screen reader, switch access, or the Wayland test's driver) works the
// buttons through their accessible actions: each is a click, which reaches the window as one.
TEST_F(RunCycle, AccessibleActionsAreClicks) {
    auto action = [&](int id) {
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(Button(id));
        EXPECT_NE(button, nullptr);
        return button ? button->actionInterface() : nullptr;
    };
    QAccessibleActionInterface* cpu = action(IDC_CPU);
    QAccessibleActionInterface* run = action(IDC_RUN);
    ASSERT_TRUE(cpu && run);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Button(IDC_RUN))->role(),
              QAccessible::CheckBox); // a push-like radio button: checkable
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Button(IDC_RUN))->text(QAccessible::Name),
              "Run"); // the label without its mnemonic mark
    EXPECT_EQ(run->actionNames(), (QStringList{QAccessibleActionInterface::toggleAction(),
                                               QAccessibleActionInterface::setFocusAction()}));
    EXPECT_EQ(run->keyBindingsForAction(QAccessibleActionInterface::toggleAction()),
              QStringList{"Alt+R"});
    cpu->doAction(QAccessibleActionInterface::toggleAction());
    run->doAction(QAccessibleActionInterface::toggleAction());
    // The caller gets its answer first: the click comes from the event loop.
    EXPECT_EQ(Results(0), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Button(IDC_CPU)->isChecked());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(Button(IDC_RUN))->state().checked);
    EXPECT_EQ(Results(0), 1); // the pass Run starts
    EXPECT_EQ(platform::testing::TimerInterval(dlg, 1), 12000);
    Command(IDC_STOP);
}

TEST_F(RunCycle, RunStartsTheTimerOnlyAfterItsPass) {
    Select({IDC_DISK});
    reader.failing = {0}; // a message box inside the pass
    int intervalDuringThePass = 0;
    boxes.onShow = [&](const std::string&) {
        intervalDuringThePass = platform::testing::TimerInterval(dlg, 1);
    };
    Command(IDC_RUN);
    EXPECT_EQ(intervalDuringThePass, -1);
    EXPECT_EQ(platform::testing::TimerInterval(dlg, 1), 12000);
    Command(IDC_STOP);
}

TEST_F(RunCycle, TimerMessagesEachPerformAPass) {
    Select({IDC_CPU});
    for (unsigned id : {1u, 0u, 99u})
        dlg.SendMessage(WM_TIMER, id, 0);
    EXPECT_EQ(Results(0), 3);
    EXPECT_DOUBLE_EQ(dlg.Test(0).Average(), 1002.0); // 100.2 / 0.1 s
}

TEST_F(RunCycle, AnExpiryInsideATestsMessageBoxIsDeferredNotNested) {
    Select({IDC_CPU, IDC_DISK});
    reader.failing = {0}; // "Drive not Ready." shows a message box during the pass
    int expiries = 0;
    boxes.onShow = [&](const std::string&) {
        if (expiries++ == 0)
            dlg.SendMessage(WM_TIMER, 1, 0); // delivered by the box's own loop
    };
    dlg.SendMessage(WM_TIMER, 1, 0);
    // One message and one read: a nested pass would have found Disk still checked and read
    // the drive again inside the first pass's message box.
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(reader.calls.size(), 1u);
    // The deferred pass ran after the first one had ended: two CPU results.
    EXPECT_EQ(Results(0), 2);
}

TEST_F(RunCycle, AnExpiryInsideATimersOwnPassIsNotLost) {
    Select({IDC_CPU, IDC_DISK});
    reader.failing = {0}; // the first pass shows "Drive not Ready."
    boxes.onShow = [&](const std::string&) {
        // The box's own loop runs for a while, as a user reads it: the timer expires in it.
        QEventLoop loop;
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
        dlg.KillTimer(1);
    };
    dlg.SetTimer(1, 100, nullptr); // the real timer of the window, not a sent message
    (void)QTest::qWaitFor([&] { return Results(0) >= 2; }, 3000);
    dlg.KillTimer(1);
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(Results(0), 2); // the timer's pass, then the one its expiry inside asked for
}

TEST(BlitOrigin, CentresThePicture) {
    struct Case {
        int w, h, x, y;
    };
    for (const Case& c :
         {Case{349, 271, 14, 15}, Case{466, 334, 73, 47}, Case{300, 200, -10, -20}}) {
        const BlitOrigin o = BlitOriginFor(c.w, c.h);
        EXPECT_EQ(o.x, c.x);
        EXPECT_EQ(o.y, c.y);
    }
}

TEST(TestPicture, IsInTheDisplaysFormat) {
    CBitmap picture;
    ASSERT_TRUE(picture.LoadBitmap(IDB_TEST_PICTURE));
    BITMAP bm{};
    ASSERT_EQ(picture.GetObject(sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 320);
    EXPECT_EQ(bm.bmHeight, 240);
    const int depth = QGuiApplication::primaryScreen()->depth();
    EXPECT_EQ(bm.bmWidthBytes * bm.bmHeight, depth > 16 ? 307200 : depth > 8 ? 153600 : 76800);
}

class VideoTest : public ::testing::Test {
protected:
    ScriptedCounter counter;
};

TEST_F(VideoTest, TheResultCountsTheWindowsWholeLife) {
    // Start is read before the window is made and Stop after it has closed itself.
    struct Shows : QObject {
        int count = 0;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show && o->isWidgetType() &&
                static_cast<QWidget*>(o)->windowTitle() == "Please wait...")
                ++count;
            return false;
        }
    } shows;
    qApp->installEventFilter(&shows);
    std::vector<std::pair<int, bool>> atReadings; // windows shown so far, one open now
    counter.onRead = [&] {
        atReadings.push_back({shows.count, VisibleWindow("Please wait...") != nullptr});
    };
    counter.Queue(0);
    counter.Queue(50'000'000); // 5 s
    CSvgaTest test;
    test.Run();
    qApp->removeEventFilter(&shows);
    EXPECT_DOUBLE_EQ(test.Average(), 100.0);
    EXPECT_EQ(atReadings, (std::vector<std::pair<int, bool>>{{0, false}, {1, false}}));
}

// Looks at the window when its close message arrives, right after the animation, and has
// it painted once more before it closes.
class WatchedBlitDlg : public CBlitDlg {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CLOSE && last.isNull()) {
            QWidget* w = platform::testing::WidgetOf(*this);
            last = QGuiApplication::primaryScreen()->grabWindow(w->winId()).toImage();
            w->repaint(); // a second paint must not animate again
        }
        return CBlitDlg::WindowProc(message, wParam, lParam);
    }
    QImage last;
};

TEST(VideoWindow, DrawsFiveHundredFramesOnceAndEndsOnTheInverse) {
    WatchedBlitDlg dlg;
    dlg.DoModal();
    const QImage last = dlg.last;
    EXPECT_EQ(dlg.FramesDrawn(), 500);

    ASSERT_FALSE(last.isNull());
    CBitmap picture;
    ASSERT_TRUE(picture.LoadBitmap(IDB_TEST_PICTURE));
    const QImage original = picture.impl()->image;
    const BlitOrigin o = BlitOriginFor(last.width(), last.height());
    int inverse = 0;
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 320; x += 7)
            inverse +=
                (last.pixel(o.x + x, o.y + y) & 0xFFFFFF) == (~original.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(inverse, ((240 + 6) / 7) * ((320 + 6) / 7));
}

} // namespace
