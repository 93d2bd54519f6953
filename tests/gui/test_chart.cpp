/*
 * Checks the benchmark chart by its pixels, along with the number formatting, fonts, palette and
 * icons it relies on. The chart tests set averages and references on the dialog's test objects,
 * then read colours at fixed coordinates. Two kinds of picture are used: a fresh rendering of the
 * widget, which tells what the chart should look like, and a grab of the screen, which tells what
 * earlier repaints really left there. Comparing the two, or two screen grabs, shows whether the
 * right areas were invalidated. Test indexes follow run order, while rows on the chart follow
 * display order, so Disk (3) and Svga (4) swap places.
 */
#include "app/test_rows.h"
#include "comma_locale.h"
#include "platform/core/cstring.h"
#include "platform/window/internal/gdi_impl.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QScreen>
#include <QStyle>

#include <cmath>
#include <limits>

using namespace kinetra;

namespace {

// The ties that matter are values binary can hold exactly. 132.5 and 2.25 must give P133 and 2.3,
// where rounding halves to even would give P132 and 2.2; 133.5 gives P134 under both rules.
TEST(NumberFormat, RoundsHalvesAwayFromZero) {
    struct Case {
        const char* format;
        double value;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // A null text marks a case that has no literal to compare with: the 1e300 one is checked by
    // its length, the integer one by a branch of its own.
    const Case cases[] = {
        {"P%.0f", 0.0, "P0"},
        {"%.1f MFlops", 0.0, "0.0 MFlops"},
        {"%.0f MB/s", 0.0, "0 MB/s"},
        {"%.0f FPS", 0.0, "0 FPS"},
        {"%.1f MB/s", 0.0, "0.0 MB/s"},
        {"P%.0f", 133.0, "P133"},
        {"%.1f MFlops", 38.2, "38.2 MFlops"},
        {"%.1f MFlops", 46.65385, "46.7 MFlops"},
        {"P%.0f", 132.5, "P133"},
        {"P%.0f", 133.5, "P134"},
        {"%.1f MB/s", 2.25, "2.3 MB/s"},
        {"%.1f MB/s", 0.05, "0.1 MB/s"}, // 0.05 is a little above the tie: up either way
        {"%.1f MB/s", 0.25, "0.3 MB/s"},
        {"%.0f FPS", 0.5, "1 FPS"},
        {"%.0f FPS", 9.5, "10 FPS"},
        {"%.0f FPS", 99.96, "100 FPS"},
        {"P%.0f", -2.5, "P-3"},
        {"P%.0f", -0.4, "P-0"}, // C keeps the sign of what rounds to zero
        {"%.1f MFlops", -0.04, "-0.0 MFlops"},
        {"%.1f MB/s", 1e300, nullptr},
        {"P%.0f", inf, "Pinf"},
        {"P%.0f", -inf, "P-inf"},
        {"%.1f MFlops", std::nan(""), "nan MFlops"},
        {"%d%%", 42, nullptr},
    };
    for (const Case& c : cases) {
        CString s;
        // %d needs a real int argument; passing the table's double through the variable arguments
        // would be undefined, so this case passes 42 itself and skips the common path.
        if (std::string(c.format) == "%d%%") {
            s.Format(c.format, 42);
            EXPECT_EQ(s.str(), "42%");
            continue;
        }
        s.Format(c.format, c.value);
        if (c.text)
            EXPECT_EQ(s.str(), c.text) << c.format << " " << c.value;
        else
            EXPECT_EQ(s.GetLength(), 301 + 2 + 5); // 1e300 in full, ".0" and " MB/s"
    }
}

// The rows are laid out in cells of fixed height, so ascent plus descent has to hit the requested
// height exactly, whichever font family stands in for Times.
TEST(Fonts, CellHeightIsExact) {
    for (int height : {15, 30}) {
        const QFont f = platform::FontForCellHeight("Times", height);
        const QFontMetrics m(f);
        EXPECT_EQ(m.ascent() + m.descent(), height) << f.family().toStdString();
    }
}

// The chart rendered from test objects whose averages and references the test sets.
class Chart : public MainWindow {
protected:
    // Renders the widget anew, whatever has been invalidated, so it cannot show a missing repaint;
    // tests about repainting grab the screen instead.
    QImage Grab() { return Widget()->grab().toImage(); }
    // Drops the alpha byte, so that colours compare equal to the plain 0xRRGGBB constants below.
    static QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
    static constexpr QRgb kWhite = 0xFFFFFF, kBlack = 0x000000;
    // Sets the CPU row to a given score against a reference of 100.
    void CpuScore(double percent) {
        // Clearing first makes the one added result the whole average; against a reference of 100
        // that average is also the score in percent.
        dlg.Test(0).Reset();
        dlg.Test(0).SetReference(100.0);
        dlg.Test(0).AddResult(percent);
    }
};

// The bar starts at column 150 and its last column is 149 plus the score, cut to a whole number:
// 57.9 gives 149 + 57 = 206. Scores above 300 are capped, so 450 ends at 449 just as 300 does.
TEST_F(Chart, ResultBarWidthIsTheScore) {
    struct Case {
        double percent;
        int lastBlackColumn; // the bar's right edge
    };
    for (const Case& c : {Case{100, 249}, Case{300, 449}, Case{450, 449}, Case{57.9, 206}}) {
        CpuScore(c.percent);
        const QImage image = Grab();
        const int right = c.lastBlackColumn;
        // Top edge white up to the last-but-one column, right and bottom edges black.
        EXPECT_EQ(At(image, 150, 35), kWhite) << c.percent;
        // White at right - 1 and black at right pin the edge to one exact column; a bar one pixel
        // too long or too short fails one of the two.
        EXPECT_EQ(At(image, right - 1, 35), kWhite) << c.percent;
        EXPECT_EQ(At(image, right, 35), kBlack) << c.percent;
        EXPECT_EQ(At(image, right, 49), kBlack) << c.percent;
        EXPECT_EQ(At(image, 150, 49), kBlack) << c.percent;
        EXPECT_EQ(At(image, 150, 48), kWhite) << c.percent;
        EXPECT_NE(At(image, right + 1, 42), kBlack) << c.percent;
    }
    // The reference bar below is 100 pixels: 150 to 249.
    const QImage image = Grab();
    // The reference bar takes rows 50 to 64, directly under the result bar's rows 35 to 49, and
    // has the same white top and black right and bottom edges.
    EXPECT_EQ(At(image, 249, 50), kBlack);
    EXPECT_EQ(At(image, 248, 50), kWhite);
    EXPECT_EQ(At(image, 150, 64), kBlack);
    EXPECT_NE(At(image, 250, 57), kBlack);
}

TEST_F(Chart, EveryRowInItsPlaceWithItsFormatAndFonts) {
    struct Row {
        int test; // in run order
        int top;
        double average; // against a reference of 100, so also the score
        const char* text;
        UINT picture; // the bitmap the row shows, written here, not taken from the code's table
    };
    // Display order: CPU, FPU, Cache, Svga, Disk.
    const Row rows[] = {
        {0, 35, 40, "P40", IDB_CPU},           {1, 80, 47, "47.0 MFlops", IDB_FPU},
        {2, 125, 60, "60 MB/s", IDB_CACHE},    {4, 170, 80, "80 FPS", IDB_SVGA},
        {3, 215, 100, "100.0 MB/s", IDB_DISK},
    };
    // Indexed by run order, like Row::test, not by display order: entry 3 is Disk's and entry 4 is
    // Svga's.
    const char* references[] = {"P100", "100.0 MFlops", "100 MB/s", "100.0 MB/s", "100 FPS"};
    // All five rows are set before the single grab, so a row drawn with another row's data or
    // position shows up below.
    for (const Row& r : rows) {
        dlg.Test(r.test).Reset();
        dlg.Test(r.test).SetReference(100.0);
        dlg.Test(r.test).AddResult(r.average);
    }
    const QImage image = Grab();
    const QFontMetrics small(platform::FontForCellHeight("Times", 15));
    for (const Row& r : rows) {
        const int right = 149 + int(r.average); // the bar's last column
        EXPECT_EQ(At(image, right, r.top), kBlack) << r.text;
        EXPECT_EQ(At(image, right - 1, r.top), kWhite) << r.text;
        EXPECT_NE(At(image, right + 1, r.top + 7), kBlack) << r.text;
        // The average in red, as wide as its text in the small font.
        int minX = 1000, maxX = -1;
        for (int y = r.top; y < r.top + 15; ++y)
            for (int x = 150; x < 549; ++x) {
                const QRgb p = At(image, x, y);
                // The thresholds leave room for smoothed glyph edges, whose pixels are not pure
                // red.
                if (qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
            }
        // Text starts at column 165 or later. If no red pixel was found, minX stays 1000 and
        // passes here, but maxX of -1 makes the width check below fail.
        EXPECT_GE(minX, 165) << r.text;
        EXPECT_NEAR(maxX + 1 - 165, small.horizontalAdvance(r.text), 3) << r.text;
        // The label in the large font: its letters are taller than a small cell.
        int minY = 1000, maxY = -1;
        for (int y = r.top; y < r.top + 32; ++y)
            for (int x = 60; x < 148; ++x)
                if (At(image, x, y) == kBlack) {
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
        // With no black pixel found this is -1 - 1000 + 1 = -1000, so a missing label fails as
        // well.
        EXPECT_GT(maxY - minY + 1, 15) << r.text;
        // The reference below the average, black, as wide as its text; the reference bar's
        // right edge (column 249), its bottom row and the group frame are not text.
        minX = 1000, maxX = -1;
        for (int y = r.top + 16; y < r.top + 29; ++y)
            for (int x = 152; x < 440; ++x) {
                const QRgb p = At(image, x, y);
                if (x != 249 && qRed(p) + qGreen(p) + qBlue(p) < 200) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
            }
        EXPECT_GE(minX, 165) << references[r.test];
        EXPECT_NEAR(maxX + 1 - 165, small.horizontalAdvance(references[r.test]), 3)
            << references[r.test];
        // The row's own picture at (20, top), pixel for pixel.
        CBitmap picture;
        ASSERT_TRUE(picture.LoadBitmap(r.picture));
        std::vector<quint32> bits(32 * 32);
        // The buffer holds 32 x 32 pixels of 4 bytes, 4096 in all; a short read has to stop the
        // test before the bits are compared.
        ASSERT_EQ(picture.GetBitmapBits(DWORD(bits.size() * 4), bits.data()),
                  LONG(bits.size() * 4));
        // Counting the differing pixels gives one failure for a wrong picture instead of up to
        // 1024.
        int unlike = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                unlike +=
                    (At(image, 20 + x, r.top + y) & 0xFFFFFF) != (bits[32 * y + x] & 0xFFFFFF);
        EXPECT_EQ(unlike, 0) << r.text;
    }
}

TEST_F(Chart, ResetShowsTheEmptyChart) {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Taken before any result is added, as the picture the reset has to bring back.
    const QImage empty = Grab();
    CpuScore(200.0);
    dlg.Test(1).AddResult(50.0);
    // Puts the results on screen first; otherwise the reset would have nothing to wipe out and the
    // comparison would prove nothing.
    dlg.InvalidateRect(nullptr, TRUE);
    dlg.UpdateWindow();
    // Nothing is invalidated by the test after this command, so the repaint that follows depends
    // on the reset itself having invalidated the results lines.
    dlg.SendMessage(WM_COMMAND, IDC_RESET, 0);
    dlg.UpdateWindow();
    // What is on screen, not a fresh rendering: the averages must have been drawn again.
    const QImage shown = screen->grabWindow(Widget()->winId()).toImage();
    for (int top : {35, 80}) // the results lines (the references stay as they were set)
        for (int y = top; y < top + 15; ++y)
            for (int x = 150; x < 450; ++x)
                ASSERT_EQ(At(shown, x, y), At(empty, x, y)) << x << "," << y;
}

// The rows are painted, not child widgets, yet they must be offered as accessible elements with a
// name and a value, in display order and with the chart's own rounding: 38.25 reads 38.3.
TEST_F(Chart, EveryRowIsAnElementForScreenReaders) {
    const double averages[5] = {140.0, 38.25, 155.4, 2.95, 53.0}; // catalogue order
    for (int i = 0; i < 5; ++i) {
        dlg.Test(i).Reset();
        dlg.Test(i).AddResult(averages[i]);
    }
    Grab(); // painted as shown
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(Widget());
    ASSERT_NE(window, nullptr);
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface* child = window->child(i);
        // An element without a QObject behind it is not a widget, which keeps the dialog's real
        // label controls out of the list.
        if (child && child->role() == QAccessible::StaticText && !child->object())
            rows.emplace_back(child->text(QAccessible::Name).toStdString(),
                              child->text(QAccessible::Value).toStdString());
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"CPU", "P140, reference P133"},           {"FPU", "38.3 MFlops, reference 38.2 MFlops"},
        {"Cache", "155 MB/s, reference 155 MB/s"}, {"Svga", "53 FPS, reference 53 FPS"},
        {"Disk", "3.0 MB/s, reference 3.0 MB/s"},
    };
    EXPECT_EQ(rows, expected);
}

// The two smallest bars, where the edges meet. At score 0 the right edge falls at 149, left of the
// starting column 150; at score 1 both are 150 and only a single black column remains. Columns 149
// to 151 lie clear of the text, which starts at 165.
TEST_F(Chart, ScoresOfZeroAndOne) {
    CpuScore(0.0);
    QImage image = Grab();
    for (int y = 35; y <= 49; ++y)
        EXPECT_EQ(At(image, 149, y), kBlack) << y; // a black column at 149
    for (int y = 35; y <= 48; ++y)
        EXPECT_EQ(At(image, 150, y), kWhite) << y; // beside a white one, one pixel shorter
    EXPECT_NE(At(image, 150, 49), kWhite);
    EXPECT_NE(At(image, 151, 40), kWhite);

    CpuScore(1.0);
    image = Grab();
    for (int y = 35; y <= 49; ++y)
        EXPECT_EQ(At(image, 150, y), kBlack) << y;
    EXPECT_NE(At(image, 149, 40), kBlack);
    EXPECT_NE(At(image, 151, 40), kBlack);
}

TEST_F(Chart, AverageTextIsRedAndReferenceBlack) {
    CpuScore(50.0);
    const QImage image = Grab();
    int red = 0, black = 0;
    // A 50 percent bar ends at column 199, so this area covers text both inside the bar and beyond
    // it.
    for (int y = 35; y < 50; ++y)
        for (int x = 165; x < 230; ++x) {
            const QRgb p = At(image, x, y);
            red += qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
        }
    // Rows 51 to 63 and columns up to 229 leave out the reference bar's black bottom row 64 and
    // right column 249, so only text can be counted as black.
    for (int y = 51; y < 64; ++y)
        for (int x = 165; x < 230; ++x)
            black += qRed(At(image, x, y)) + qGreen(At(image, x, y)) + qBlue(At(image, x, y)) < 200;
    EXPECT_GT(red, 20);
    EXPECT_GT(black, 20);
}

TEST_F(Chart, InvalidatingOneResultsLineRedrawsOnlyThatBand) {
    QScreen* screen = QGuiApplication::primaryScreen();
    auto shown = [&] { return screen->grabWindow(Widget()->winId()).toImage(); };
    const QImage before = shown();
    CpuScore(200.0);
    dlg.Test(1).AddResult(50.0); // FPU changes too, but only the CPU line is invalidated
    // A RECT's right and bottom are exclusive: this covers columns 149 to 548 and rows 35 to 49,
    // the same limits inBand uses below.
    const RECT cpuLine{149, 35, 549, 50};
    dlg.InvalidateRect(&cpuLine, TRUE);
    dlg.UpdateWindow();
    const QImage after = shown();
    bool cpuChanged = false, elsewhereChanged = false;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            if (before.pixel(x, y) == after.pixel(x, y))
                continue;
            const bool inBand = x >= 149 && x <= 548 && y >= 35 && y <= 49;
            (inBand ? cpuChanged : elsewhereChanged) = true;
        }
    // Both results are needed: the first shows that the repaint took place, the second that the
    // FPU row's new average stayed undrawn because its line was never invalidated.
    EXPECT_TRUE(cpuChanged);
    EXPECT_FALSE(elsewhereChanged);
}

TEST_F(Chart, ReadsTheSameInACommaLocale) {
    const double averages[5] = {140.0, 38.25, 155.4, 2.95, 53.0}; // run order
    for (int i = 0; i < 5; ++i) {
        dlg.Test(i).Reset();
        dlg.Test(i).AddResult(averages[i]);
    }
    // Has to be grabbed before the locale object below exists, as it is the picture to compare
    // with.
    const QImage inC = Grab();
    CommaLocale comma;
    // Without the locale in force both pictures would be equal for the wrong reason, so the test
    // stops here.
    ASSERT_TRUE(comma.Active()) << kCommaLocale << " could not be set";
    EXPECT_TRUE(Grab() == inC) << "the chart's numbers follow the locale";
}

TEST(Palette, TheWindowKeepsItsClassicColoursUnderADarkDesktop) {
    QPalette dark;
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        dark.setColor(role, QColor(0x20, 0x20, 0x20));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, Qt::white);
    QApplication::setPalette(dark); // as a dark desktop theme hands it to the program
    AfxGetApp()->Enable3dControlsStatic();
    const QPalette shown = QApplication::palette();
    const QPalette classic = QApplication::style()->standardPalette();
    for (auto role : {QPalette::Window, QPalette::WindowText, QPalette::Button, QPalette::Base})
        EXPECT_EQ(shown.color(role), classic.color(role)) << int(role);
    // Equality with the style's standard palette would also hold if that palette were dark itself;
    // the lightness limit rules this out. The dark colour set above has a lightness of only 32.
    EXPECT_GT(shown.color(QPalette::Window).lightness(), 150); // black text stays readable
}

TEST(Icons, EverySizeHasATransparentBackground) {
    for (const char* file : {"128-16.png", "128-32.png", "kinetra-48.png", "kinetra-128.png"}) {
        const QImage icon(QString(KINETRA_SOURCE_DIR "/res/icon/") + file);
        ASSERT_FALSE(icon.isNull()) << file;
        EXPECT_TRUE(icon.hasAlphaChannel()) << file;
        // The last index comes from the width and serves both axes, so the icons are taken to be
        // square.
        const int last = icon.width() - 1;
        for (const QPoint corner :
             {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
            EXPECT_EQ(icon.pixelColor(corner).alpha(), 0) << file;
        // An opaque centre keeps an entirely transparent picture from passing the corner checks.
        EXPECT_EQ(icon.pixelColor(icon.width() / 2, icon.height() / 2).alpha(), 255) << file;
    }
}

// Covers a paint that is used up while the window is an icon: the invalid Svga line is consumed by
// UpdateWindow without the chart being visible, so restoring the window has to draw it again.
TEST_F(Chart, RestoredAfterAPassWhileMinimisedItShowsTheChart) {
    QScreen* screen = QGuiApplication::primaryScreen();
    auto shown = [&] { return screen->grabWindow(Widget()->winId()).toImage(); };
    dlg.Test(0).AddResult(140.0);
    dlg.Test(4).AddResult(60.0);
    Widget()->setWindowState(Qt::WindowMinimized);
    // If the window were not minimised, what follows would be an ordinary repaint and would pass
    // without testing the restore.
    ASSERT_TRUE(dlg.IsIconic());
    const RECT svgaLine{149, 170, 549, 185}; // invalidated by the pass while an icon
    dlg.InvalidateRect(&svgaLine, TRUE);
    dlg.UpdateWindow();
    Widget()->setWindowState(Qt::WindowNoState);
    // Lets the window-state change be handled before the remaining repaint is forced.
    QCoreApplication::processEvents();
    dlg.UpdateWindow();
    // The screen is read before the fresh rendering is made, so the rendering cannot influence
    // what is being judged.
    const QImage now = shown();
    const QImage full = Grab(); // the whole chart drawn afresh
    for (int y = 170; y < 185; ++y)
        for (int x = 149; x < 549; ++x)
            ASSERT_EQ(now.pixel(x, y), full.pixel(x, y)) << x << "," << y;
}

TEST(MinimizedChart, DrawsTheIconCentredAndNothingElse) {
    // (101 - 32 + 1) / 2 = 35 and (61 - 32 + 1) / 2 = 15 (odd sizes, where the + 1 of the
    // rounding shows): the icon's own opaque pixels land exactly there, nothing else is drawn.
    const QImage icon(QString(KINETRA_SOURCE_DIR "/res/icon/128-32.png"));
    // Bounds of the pixels that are not fully transparent. The picture may have empty margins, so
    // the drawn area is expected at the centred origin plus these offsets, not at the origin
    // itself.
    int iconMinX = 1000, iconMinY = 1000, iconMaxX = -1, iconMaxY = -1;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            if (icon.pixelColor(x, y).alpha() > 0) {
                iconMinX = std::min(iconMinX, x);
                iconMinY = std::min(iconMinY, y);
                iconMaxX = std::max(iconMaxX, x);
                iconMaxY = std::max(iconMaxY, y);
            }
    CBenchDlg d;
    AfxGetApp()->m_pMainWnd = &d;
    ASSERT_TRUE(d.Create(IDD_BENCH_DIALOG));
    QWidget* w = platform::testing::WidgetOf(d);
    w->setFixedSize(101, 61);
    w->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(d.IsIconic());
    // grab() renders child widgets too; hiding them leaves only what the window paints itself.
    for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->hide();
    const QImage image = w->grab().toImage();
    // The corner serves as background because the centred icon starts no earlier than column 35
    // and row 15.
    const QRgb background = image.pixel(0, 0);
    int minX = 1000, minY = 1000, maxX = -1, maxY = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) {
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            }
    // All four sides are compared, so a stray pixel outside the icon fails as surely as a shifted
    // icon; if nothing is drawn, the bounds keep their starting values and fail too.
    EXPECT_EQ(minX, 35 + iconMinX);
    EXPECT_EQ(minY, 15 + iconMinY);
    EXPECT_EQ(maxX, 35 + iconMaxX);
    EXPECT_EQ(maxY, 15 + iconMaxY);
    d.DestroyWindow();
    // The dialog is a local, so the application's pointer must be cleared before it goes out of
    // scope.
    AfxGetApp()->m_pMainWnd = nullptr;
}

} // namespace
