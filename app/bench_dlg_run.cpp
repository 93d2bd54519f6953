// The run cycle: one pass over the selected tests with the progress window, repeated every
// 12 seconds on timer 1 until Stop.
#include "app/bench_dlg.h"

#include "app/progress_dlg.h"
#include "bench/test_info.h"

using namespace kinetra;

namespace {
constexpr UINT_PTR kRepeatTimer = 1;
constexpr UINT kRepeatMs = 12000;
} // namespace

void CBenchDlg::OnRun() {
    OnTimer(kRepeatTimer);
    SetTimer(kRepeatTimer, kRepeatMs, nullptr);
}

void CBenchDlg::OnStop() {
    KillTimer(kRepeatTimer);
}

void CBenchDlg::OnTimer(UINT_PTR id) {
    if (m_bInPass) {
        // Delivered inside a test's own window or message box, whether Run or an earlier
        // expiry started the pass: a nested pass would measure itself into the test under way.
        // Kept for one pass right after this one (further expiries meanwhile add none).
        m_bPassDeferred = true;
        return;
    }
    RunSelectedTests();
    while (m_bPassDeferred) {
        m_bPassDeferred = false;
        RunSelectedTests();
    }
    CDialog::OnTimer(id);
}

void CBenchDlg::DiskTestWithVerdict() {
    const char letter = m_strDrive[0];
    m_diskTest.RunOnDrive(letter);
    const RECT diskRow = RowBars(InfoOf(TestKind::Disk));
    CString text;
    text.Format("Last Disk run on %c: %s", letter ? letter : '?',
                DiskReadsSentence(m_diskTest.LastReads()));
    SetToolTipRect(diskRow, text);
}

void CBenchDlg::RunSelectedTests() {
    struct PassGuard {
        bool& flag;
        explicit PassGuard(bool& f) : flag(f) { flag = true; }
        ~PassGuard() { flag = false; }
    } guard(m_bInPass);

    CProgressDlg progress;
    UpdateData(TRUE);
    for (int i = 0; i < kTestCount; ++i) {
        const TestInfo& step = kTestInfo[i];
        progress.m_progressBar.SetPos(i);
        progress.m_strStatus = step.status;
        progress.UpdateData(FALSE);
        if (!(this->*Selected(i)))
            continue;
        if (step.kind == TestKind::Disk)
            DiskTestWithVerdict();
        else
            Test(i).Run();
        if (step.oncePerTick) {
            this->*Selected(i) = 0;
            UpdateData(FALSE);
        }
        const RECT line = ResultsLine(step);
        InvalidateRect(&line, TRUE);
    }
    progress.m_progressBar.SetPos(kTestCount);
    progress.m_strStatus = "";
    progress.UpdateData(FALSE);
}
