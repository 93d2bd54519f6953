#include "app/about_dlg.h"
#include "app/bench_app.h"
#include "app/progress_dlg.h"
#include "bench/disk.h"
#include "fakes.h"
#include "platform/core/dialog_template.h"
#include "platform/core/resources.h"
#include "platform/window/cdialog.h"
#include "window_fixture.h"

#include <QPointer>

#include <QLabel>
#include <QPushButton>

using namespace kinetra;

namespace {

TEST(DialogUnits, MapToPixelsWithTheTemplateFontsBaseUnits) {
    struct Case {
        int units, x, y;
    };
    // x * 6 / 4 and y * 13 / 8, halves away from zero.
    for (const Case& c : {Case{307, 461, 499}, Case{231, 347, 375}, Case{1, 2, 2}, Case{2, 3, 3},
                          Case{4, 6, 7}, Case{15, 23, 24}, Case{-1, -2, -2}, Case{0, 0, 0}}) {
        // 307 units across give 460.5, so 461, and -1 gives -1.5, so -2. Truncation would fail the
        // first, and rounding halves upwards would fail the second.
        EXPECT_EQ(platform::DialogUnitsToPixelsX(c.units), c.x) << c.units;
        EXPECT_EQ(platform::DialogUnitsToPixelsY(c.units), c.y) << c.units;
    }
}

TEST(DialogUnits, ATemplateInItsOwnFontHasThatFontsBaseUnits) {
    // (alphabet width / 26 + 1) / 2, and the cell height as it is.
    struct Case {
        int alphabet, cell, x, y;
    };
    for (const Case& c : {Case{312, 13, 6, 13}, Case{364, 19, 7, 19}, Case{350, 18, 7, 18},
                          Case{338, 16, 7, 16}, Case{337, 16, 6, 16}}) {
        const platform::BaseUnits u = platform::BaseUnitsFromFont(c.alphabet, c.cell);
        EXPECT_EQ(u.x, c.x) << c.alphabet;
        EXPECT_EQ(u.y, c.y) << c.cell;
    }
    // The progress window is in 12-point Times: measured on its own font, its labels fit.
    CProgressDlg progress;
    QWidget* w = VisibleWindow("Please Wait...");
    ASSERT_NE(w, nullptr);
    const QFontMetrics m(w->font());
    const platform::BaseUnits u = platform::BaseUnitsFromFont(
        m.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
        m.ascent() + m.descent());
    // Its client area, and the sunken client edge around it.
    EXPECT_EQ(w->size(),
              QSize(platform::DialogUnitsToPixelsX(140, u), platform::DialogUnitsToPixelsY(43, u))
                  .grownBy(QMargins(2, 2, 2, 2)));
    EXPECT_NE(w->size(), QSize(210, 70)); // not the system font's units
    // The edge as the window draws it: the shadow's grey and the dark shadow along the top and
    // left, the light along the bottom and right.
    const QImage shot = w->grab().toImage();
    const QPalette& p = w->palette();
    const int midX = shot.width() / 2, midY = shot.height() / 2;
    const QColor dark = p.color(QPalette::Dark), shadow = p.color(QPalette::Shadow),
                 light = p.color(QPalette::Light);
    for (const auto& [x, y, colour] :
         {std::tuple{midX, 0, dark}, std::tuple{midX, 1, shadow}, std::tuple{0, midY, dark},
          std::tuple{1, midY, shadow}, std::tuple{midX, shot.height() - 1, light},
          std::tuple{shot.width() - 1, midY, light}})
        EXPECT_EQ(shot.pixelColor(x, y), colour) << x << "," << y;
    EXPECT_NE(dark, light);
    for (QLabel* label : w->findChildren<QLabel*>())
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
            << label->text().toStdString();
}

TEST_F(MainWindow, OpensWithItsStartState) {
    // 307 by 231 dialog units at 6 by 13: 460.5 rounds to 461, and 375.375 to 375.
    EXPECT_EQ(Widget()->size(), QSize(461, 375));
    EXPECT_EQ(Widget()->windowTitle(), "Kinetra 1.3");
    for (int id : {IDC_CPU, IDC_FPU, IDC_CACHE, IDC_DISK, IDC_SVGA})
        EXPECT_FALSE(Button(id)->isChecked()) << id;
    EXPECT_EQ(DriveField()->text(), "C:");
    EXPECT_TRUE(Button(IDC_STOP)->isChecked());
    EXPECT_FALSE(Button(IDC_RUN)->isChecked());
    EXPECT_EQ(Widget()->focusWidget(), Control(IDC_RESET));
    EXPECT_FALSE(Control(IDC_DIRECT3D)->isEnabled());
    EXPECT_FALSE(Button(IDC_DIRECT3D)->isChecked());
    // The drive field tells where each letter reads, as its tip is about to show.
    QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2), DriveField()->mapToGlobal(QPoint(2, 2)));
    // sendEvent delivers at once, without the hover delay, so the handler has already set the tip
    // when the next line reads it.
    QApplication::sendEvent(DriveField(), &hover);
    EXPECT_TRUE(DriveField()->toolTip().contains("A: /dev/fd0"))
        << DriveField()->toolTip().toStdString();
}

// The Reset button's client edge is whole where a group box's line meets it: its light and
// face along the bottom and right, its shadows along the top and left, from end to end.
TEST_F(MainWindow, TheResetButtonsEdgeIsOverTheGroupBoxes) {
    QWidget* reset = Control(IDC_RESET);
    const QRect outer = reset->geometry().marginsAdded(QMargins(2, 2, 2, 2));
    const QImage shot = Widget()->grab().toImage();
    const QPalette& p = Widget()->palette();
    const QColor light = p.color(QPalette::Light), face = p.color(QPalette::Button);
    for (int x = outer.left() + 2; x < outer.right() - 1; ++x) {
        EXPECT_EQ(shot.pixelColor(x, outer.bottom()), light) << x;
        EXPECT_EQ(shot.pixelColor(x, outer.bottom() - 1), face) << x;
    }
    for (int y = outer.top() + 2; y < outer.bottom() - 1; ++y) {
        EXPECT_EQ(shot.pixelColor(outer.right(), y), light) << y;
        EXPECT_EQ(shot.pixelColor(outer.left(), y), p.color(QPalette::Dark)) << y;
    }
}

// The push button the keyboard would press is framed as the default one: the focused one, and
// none while the focus is on another kind of control (the window has no default button).
TEST_F(MainWindow, TheFocusedPushButtonIsFramedAsTheDefault) {
    const auto defaults = [this] {
        std::vector<int> ids;
        for (int id : {IDC_RESET, IDC_ALL, IDC_ABOUT, IDC_SAVE, IDC_LOAD, int(IDCANCEL)})
            if (qobject_cast<QPushButton*>(Control(id))->isDefault())
                ids.push_back(id);
        return ids;
    };
    Control(IDC_ABOUT)->setFocus();
    EXPECT_EQ(defaults(), std::vector<int>{IDC_ABOUT});
    Control(IDCANCEL)->setFocus();
    EXPECT_EQ(defaults(), std::vector<int>{IDCANCEL});
    Control(IDC_CPU)->setFocus();
    EXPECT_EQ(defaults(), std::vector<int>{});
}

TEST_F(MainWindow, RunAndStopExcludeEachOther) {
    QTest::mouseClick(Button(IDC_RUN), Qt::LeftButton);
    EXPECT_TRUE(Button(IDC_RUN)->isChecked());
    EXPECT_FALSE(Button(IDC_STOP)->isChecked());
    QTest::mouseClick(Button(IDC_STOP), Qt::LeftButton);
    EXPECT_FALSE(Button(IDC_RUN)->isChecked());
    EXPECT_TRUE(Button(IDC_STOP)->isChecked());
}

TEST_F(MainWindow, DriveFieldTakesTwoCharactersInUpperCase) {
    QLineEdit* edit = DriveField();
    edit->setFocus();
    // The selection lets the first key replace the "C:" already there. Without it the
    // two-character field would be full and take none of the keys.
    edit->selectAll();
    QTest::keyClicks(edit, "d:x");
    EXPECT_EQ(edit->text(), "D:");
}

TEST_F(MainWindow, AllChecksEveryBoxAndWritesTheStoredDriveBack) {
    // Only the control changes here; the dialog's stored drive is still "C:". All copies the
    // stored values to the controls, so this text is lost.
    DriveField()->setText("E:");
    Command(IDC_ALL);
    for (int id : {IDC_CPU, IDC_FPU, IDC_CACHE, IDC_DISK, IDC_SVGA})
        EXPECT_TRUE(Button(id)->isChecked()) << id;
    EXPECT_FALSE(Button(IDC_DIRECT3D)->isChecked());
    EXPECT_EQ(DriveField()->text(), "C:");
}

TEST_F(MainWindow, MnemonicsToggleTheBoxes) {
    // Qt matches shortcuts only for the active window, so the Alt keys below would do nothing
    // without this.
    Widget()->activateWindow();
    QTest::keyClick(Widget(), Qt::Key_C, Qt::AltModifier);
    QTest::keyClick(Widget(), Qt::Key_H, Qt::AltModifier);
    QTest::qWait(250); // a mnemonic clicks as the mouse would, with its short press
    EXPECT_TRUE(Button(IDC_CPU)->isChecked());
    EXPECT_TRUE(Button(IDC_CACHE)->isChecked());
    EXPECT_FALSE(Button(IDC_FPU)->isChecked());
}

TEST_F(MainWindow, ResetClearsResultsAndKeepsReferences) {
    // Each test gets both a result and a reference, so the loop after Reset can tell that only the
    // results went. An average of no results reads as 0.0.
    for (int i = 0; i < 5; ++i) {
        dlg.Test(i).AddResult(10.0);
        dlg.Test(i).SetReference(7.0);
    }
    Command(IDC_RESET);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(dlg.Test(i).Average(), 0.0);
        EXPECT_EQ(dlg.Test(i).GetReference(), 7.0);
    }
}

TEST_F(MainWindow, SystemMenuHasTheAboutEntry) {
    const auto texts = platform::testing::SystemMenuTexts(dlg);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "");
    EXPECT_EQ(texts.back(), "&About Kinetra...");
    // The window's own entries before it, what a window of a fixed size cannot do greyed.
    const std::vector<std::string> own = {"&Restore",  "&Move", "&Size",         "Mi&nimize",
                                          "Ma&ximize", "",      "&Close\tAlt+F4"};
    ASSERT_GE(texts.size(), own.size());
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + long(own.size())), own);
    const std::vector<bool> enabled = platform::testing::SystemMenuEnabled(dlg);
    EXPECT_EQ(std::vector<bool>(enabled.begin(), enabled.begin() + 5),
              (std::vector<bool>{false, true, false, true, false}));
}

// Move, from the menu: the arrow keys move the window, Enter leaves it there, Escape takes it
// back; the keys reach no control meanwhile.
TEST_F(MainWindow, MoveFromTheSystemMenuTakesTheArrowKeys) {
    for (const auto& [end, back] :
         {std::pair{Qt::Key_Return, false}, std::pair{Qt::Key_Escape, true}}) {
        const QPoint from = Widget()->pos();
        platform::testing::ChooseSystemMenu(dlg, SC_MOVE);
        for (Qt::Key k : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Down})
            QTest::keyClick(Control(IDC_RESET), k);
        EXPECT_EQ(Widget()->pos(), from + QPoint(16, 8));
        QTest::keyClick(Control(IDC_RESET), end);
        QApplication::processEvents();
        EXPECT_EQ(Widget()->pos(), back ? from : from + QPoint(16, 8));
        const QPoint after = Widget()->pos();
        QTest::keyClick(Control(IDC_RESET), Qt::Key_Right); // the move has ended
        EXPECT_EQ(Widget()->pos(), after);
    }
}

// The About box opens modally; closing it with Esc returns from whatever opened it.
int AboutBoxesOpenedBy(const std::function<void()>& open) {
    int opened = 0;
    // The lambda queues itself again until the box is visible, since WhenModal may run it too
    // early. It holds itself and the counter by reference, so `open` has to block until the box
    // has closed.
    std::function<void()> closeIt = [&] {
        if (QWidget* about = VisibleWindow("About Kinetra")) {
            ++opened;
            QTest::keyClick(about, Qt::Key_Escape);
        } else {
            WhenModal(closeIt);
        }
    };
    WhenModal(closeIt);
    open();
    return opened;
}

TEST_F(MainWindow, AboutFromTheButtonTheMenuAndAnyMaskedSystemCommand) {
    EXPECT_EQ(AboutBoxesOpenedBy([&] { Command(IDC_ABOUT); }), 1);
    EXPECT_EQ(AboutBoxesOpenedBy([&] { platform::testing::ChooseSystemMenu(dlg, IDM_ABOUTBOX); }),
              1);
    // The low four bits of a WM_SYSCOMMAND id belong to the system and are masked off: 31 is 0x1F,
    // and 0x1F & 0xFFF0 is 0x10, or 16. So all four ids are the same command.
    for (unsigned id : {16u, 17u, 24u, 31u})
        EXPECT_EQ(AboutBoxesOpenedBy([&] { dlg.SendMessage(WM_SYSCOMMAND, id, 0); }), 1) << id;
    EXPECT_FALSE(Widget()->isMinimized());
}

TEST_F(MainWindow, TheCloseBoxOfABlockedMainWindowDoesNothing) {
    // Starts false, so the test also fails if the queued code never runs.
    bool stayed = false;
    WhenModal([&] {
        QWidget* about = VisibleWindow("About Kinetra");
        ASSERT_NE(about, nullptr);
        Widget()->close(); // the close box, while the About box holds the window
        // Read while the About box is still up; the Return below ends it and lets Command come
        // back.
        stayed = Widget()->isVisible();
        QTest::keyClick(about, Qt::Key_Return);
    });
    Command(IDC_ABOUT);
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(Widget()->isVisible());
}

TEST(AboutBox, ShowsItsVersionAndClosesWithOk) {
    CAboutDlg about;
    WhenModal([] {
        QWidget* w = VisibleWindow("About Kinetra");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->size(), QSize(326, 280));
        QStringList labels;
        for (QLabel* label : w->findChildren<QLabel*>())
            labels << label->text();
        // The build's own version, the one the programs print with --version.
        EXPECT_TRUE(labels.contains("Kinetra Version " KINETRA_VERSION))
            << labels.join('|').toStdString();
        QTest::keyClick(w, Qt::Key_Return); // OK has the focus
    });
    // DoModal runs the event loop in which the lambda queued above finds the box and presses
    // Return.
    EXPECT_EQ(about.DoModal(), IDOK);
}

// Runs the main window modally and presses `key` on control `id` once it is up.
int ModalResultAfterKey(int id, Qt::Key key) {
    CBenchDlg d;
    // The application keeps a plain pointer to this local dialog, so it must be set before DoModal
    // and cleared before the function returns.
    AfxGetApp()->m_pMainWnd = &d;
    WhenModal([&d, id, key] {
        QWidget* target = id ? platform::testing::ControlOf(d, id) : platform::testing::WidgetOf(d);
        target->setFocus();
        QTest::keyClick(target, key);
        // Still open (the key pressed a button): close it as the close box does.
        QPointer<QWidget> window = platform::testing::WidgetOf(d);
        // Queued separately so that the key takes effect first. If the key ended the window and
        // its widget is gone, the QPointer is null and nothing happens; otherwise closing gives
        // IDCANCEL, so a case expecting IDOK fails instead of hanging.
        WhenModal([window] {
            if (window)
                window->close();
        });
    });
    const int result = d.DoModal();
    AfxGetApp()->m_pMainWnd = nullptr;
    return result;
}

TEST(MainWindowKeys, EnterAndEscEndTheWindowAsOkAndCancel) {
    struct Case {
        const char* name;
        int control;
        Qt::Key key;
        int result;
    };
    // Key_Return is the main key and Key_Enter the one on the keypad. Control 2 is the Cancel
    // button, which has the value of IDCANCEL as its id.
    const Case cases[] = {
        {"Enter on a check box is OK", IDC_CPU, Qt::Key_Return, IDOK},
        {"Enter in the drive field is OK", IDC_DRIVE, Qt::Key_Enter, IDOK},
        {"Esc is Cancel", IDC_CPU, Qt::Key_Escape, IDCANCEL},
        {"Enter on Cancel presses it", 2, Qt::Key_Return, IDCANCEL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModalResultAfterKey(c.control, c.key), c.result) << c.name;
}

TEST(MainWindowKeys, EnterOnAPushButtonPressesIt) {
    CBenchDlg d;
    AfxGetApp()->m_pMainWnd = &d;
    WhenModal([&d] {
        QWidget* all = platform::testing::ControlOf(d, IDC_ALL);
        all->setFocus();
        QTest::keyClick(all, Qt::Key_Return);
        // A checked box shows that Enter ran All. The IDCANCEL below then shows that the same key
        // did not also end the window as OK.
        EXPECT_TRUE(
            qobject_cast<QAbstractButton*>(platform::testing::ControlOf(d, IDC_SVGA))->isChecked());
        platform::testing::WidgetOf(d)->close();
    });
    EXPECT_EQ(d.DoModal(), IDCANCEL); // the close box
    AfxGetApp()->m_pMainWnd = nullptr;
}

// Alt+Space opens the window's menu whatever control has the focus: a push button does not
// take its space as a press (Cancel would end the program, Reset lose the results).
TEST_F(MainWindow, AltSpaceOpensTheSystemMenuFromAnyControl) {
    int clicks = 0;
    for (const int button : {int(IDCANCEL), int(IDC_RESET)})
        QObject::connect(Button(button), &QAbstractButton::clicked, Widget(),
                         [&clicks] { ++clicks; });
    for (const int id : {int(IDCANCEL), int(IDC_RESET), int(IDC_CPU), int(IDC_DRIVE)}) {
        const bool checked = Button(IDC_CPU)->isChecked();
        Control(id)->setFocus();
        QTest::keyClick(Control(id), Qt::Key_Space, Qt::AltModifier);
        QWidget* menu = QApplication::activePopupWidget();
        ASSERT_NE(menu, nullptr) << id;
        menu->close();
        EXPECT_TRUE(Widget()->isVisible()) << id;
        EXPECT_EQ(Button(IDC_CPU)->isChecked(), checked) << id;
        EXPECT_EQ(clicks, 0) << id;
    }
}

TEST_F(MainWindow, HelpKeyGoesToTheApplication) {
    // Compared with the count before, as the application object outlives a single test.
    const int before = AfxGetApp()->m_nHelpRequests;
    QTest::keyClick(Control(IDC_RESET), Qt::Key_F1);
    EXPECT_EQ(AfxGetApp()->m_nHelpRequests, before + 1);
}

TEST_F(MainWindow, TooLongDriveTextFailsValidationAndStopsTheExchange) {
    RecordedMessageBoxes boxes;
    // Lifts the field's own limit of two; otherwise it would cut the text to "AB" and the
    // validation would have nothing to refuse.
    DriveField()->setMaxLength(10);
    DriveField()->setText("ABC");
    // The box is checked but its stored flag is still 0, so a flag of 0 after the failed exchange
    // means that the box was not read.
    Button(IDC_CPU)->setChecked(true);
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Please enter no more than 2 characters."});
    EXPECT_EQ(BenchDlgProbe::Flag(dlg, IDC_CPU), 0); // the boxes after the drive were not read
}

TEST_F(MainWindow, TwoLettersOutsideAsciiAreTwoCharacters) {
    RecordedMessageBoxes boxes;
    // Two characters but four bytes in UTF-8: a limit that counted bytes would refuse them.
    DriveField()->setText(QString::fromUtf8("ÄÖ"));
    Button(IDC_CPU)->setChecked(true);
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(BenchDlgProbe::Flag(dlg, IDC_CPU), 1);
    // As a drive it is no letter A to Z.
    CDiskTest disk;
    disk.RunOnDrive(BenchDlgProbe::Drive(dlg)[0]);
    // The whole list is compared, so this is the only message: the exchange gave none, and the
    // drive letter check gave this one.
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"You must specify a Drive letter (eg: C)"});
}

TEST(CommandLine, IsTheArgumentsJoinedWithBlanks) {
    struct Case {
        std::vector<const char*> args;
        std::string text;
        int exitCode;
    };
    // An exitCode of -1 goes with text that is the command line, 0 with an option that was
    // answered. An option counts only as the sole argument: "--help x" stays plain text, and a
    // leading "--" is dropped and makes the "--help" after it text too. Joining loses the argument
    // borders, so the second and third cases give the same text.
    const Case cases[] = {
        {{"kinetra"}, "", -1},
        {{"kinetra", "my", "results.KNR"}, "my results.KNR", -1},
        {{"kinetra", "my results.KNR"}, "my results.KNR", -1},
        {{"kinetra", "\"quoted.KNR\""}, "\"quoted.KNR\"", -1},
        {{"kinetra", "--", "--help"}, "--help", -1},
        {{"kinetra", "--help", "x"}, "--help x", -1},
        {{"kinetra", "--version"}, "kinetra 1.3\n", 0},
    };
    for (const Case& c : cases) {
        const auto parsed = platform::ParseCommandLine(int(c.args.size()), c.args.data(),
                                                       theApp.UsageText(), theApp.VersionText());
        EXPECT_EQ(parsed.text, c.text);
        EXPECT_EQ(parsed.exitCode, c.exitCode);
    }
    // Apart from the table because only the exit code is checked here, not the usage text.
    const char* help[] = {"kinetra", "--help"};
    EXPECT_EQ(
        platform::ParseCommandLine(2, help, theApp.UsageText(), theApp.VersionText()).exitCode, 0);
}

} // namespace
