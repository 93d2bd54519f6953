// The results chart, painted on the main window: a row per test in display order.
#include "app/bench_dlg.h"

#include "app/test_rows.h"
#include "bench/catalogue.h"
#include "res/resource.h"

#include <string>

using namespace kinetra;

namespace {
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kRed = 0x0000FF; // COLORREF is 0x00BBGGRR
} // namespace

// Draws the icon when minimised, otherwise the whole chart from the tests' current values. Each
// branch constructs a CPaintDC, which also validates the update region; without that, WM_PAINT
// would keep arriving.
void CBenchDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        RECT rect;
        GetClientRect(&rect);
        // Centres the icon, rounding half a pixel up: a client width of 101 and an icon of 32 give
        // (101 - 32 + 1) / 2 = 35.
        const int x = (rect.right - rect.left - cxIcon + 1) / 2;
        const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
        return;
    }

    CDC dcMem;
    CPaintDC dc(this);
    dc.SetBkMode(TRANSPARENT);
    CFont largeFont;
    CFont smallFont;
    largeFont.CreateFont(30, 0, 0, 0, 0, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Times");
    smallFont.CreateFont(15, 0, 0, 0, 0, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Times");
    dcMem.CreateCompatibleDC(&dc);
    // Painting recurs often, so the pictures are loaded once and stay in the members.
    if (!m_rowPicturesLoaded) {
        for (int i = 0; i < kTestCount; ++i)
            m_rowPictures[i].LoadBitmap(RowOf(kTestInfo[i]).bitmap);
        m_rowPicturesLoaded = true;
    }
    CString text;

    bool first = true;
    for (const int index : kDisplayOrder) {
        const TestInfo& row = kTestInfo[index];
        const CBenchTest& test = Test(index);
        const int y = RowOf(row).top;
        const int score = test.Score();
        const double average = test.Average();
        const double referenceValue = test.GetReference();

        // The picture.
        CBitmap* replaced = dcMem.SelectObject(&m_rowPictures[index]);
        // Only the first selection returns the memory DC's own bitmap, which is what must be put
        // back after each copy.
        if (first)
            m_pOldBitmap = replaced;
        dc.BitBlt(20, y, 32, 32, &dcMem, 0, 0, SRCCOPY);
        dcMem.SelectObject(m_pOldBitmap);

        // The first row names itself before its bars; the others after them. The labels are
        // black because the text colour is black whenever one is drawn.
        if (first) {
            m_pOldFont = dc.SelectObject(&largeFont);
            dc.TextOut(60, y, row.label, int(std::char_traits<char>::length(row.label)));
        }
        // The score is the bar's width in pixels, above a reference bar fixed at 100. A score of
        // 150 therefore draws a bar half as long again as the reference.
        dc.Draw3dRect(150, y, score, 15, kWhite, kBlack);
        dc.Draw3dRect(150, y + 15, 100, 15, kWhite, kBlack);
        if (!first) {
            dc.SelectObject(&largeFont);
            dc.TextOut(60, y, row.label, int(std::char_traits<char>::length(row.label)));
        }

        // The small font replaces the large one here in each row, so the next row's label has to
        // select the large font again.
        dc.SelectObject(&smallFont);
        text.Format(row.format, average);
        dc.SetTextColor(kRed);
        dc.TextOut(165, y, text, text.GetLength());
        CString reference;
        reference.Format(row.format, referenceValue);
        dc.SetTextColor(kBlack);
        dc.TextOut(165, y + 15, reference, reference.GetLength());
        // The row for screen readers: the test, and its texts as they are drawn.
        const std::string name(row.label, std::char_traits<char>::length(row.label) - 1);
        // With formatted texts A and B, a screen reader gets "A, reference B".
        const std::string value = text.str() + ", reference " + reference.str();
        const RECT bars = RowBars(row);
        SetAccessibleArea(bars, name.c_str(), value.c_str());
        first = false;
    }

    dcMem.SelectObject(m_pOldBitmap);
    // The fonts are declared after dc and so are destroyed before it. Putting the old font back
    // first keeps either from being deleted while still selected.
    dc.SelectObject(m_pOldFont);
    dc.SetBkMode(OPAQUE);
    Default();
}
