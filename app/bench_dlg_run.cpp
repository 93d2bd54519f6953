// The run cycle: one pass over the selected tests with the progress window, repeated every
// 12 seconds on timer 1 until Stop.
#include "app/bench_dlg.h"

#include "app/progress_dlg.h"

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
    const RECT diskRow{149, 215, 549, 245};
    CString text;
    text.Format("Last Disk run on %c: %s", letter ? letter : '?',
                DiskReadsSentence(m_diskTest.LastReads()));
    SetToolTipRect(diskRow, text);
}

void CBenchDlg::RunSelectedTests() {
    struct Step {
        const char* status;
        int CBenchDlg::*flag;
        RECT rows; // the test's results line in the chart
    };
    static const Step steps[] = {
        {"Testing: CPU", &CBenchDlg::m_bCpu, {149, 35, 549, 50}},
        {"Testing: FPU", &CBenchDlg::m_bFpu, {149, 80, 549, 95}},
        {"Testing: CACHE", &CBenchDlg::m_bCache, {149, 125, 549, 140}},
        {"Testing: DISK", &CBenchDlg::m_bDisk, {149, 215, 549, 230}},
        {"Testing: SVGA", &CBenchDlg::m_bSvga, {149, 170, 549, 185}},
    };

    struct PassGuard {
        bool& flag;
        explicit PassGuard(bool& f) : flag(f) { flag = true; }
        ~PassGuard() { flag = false; }
    } guard(m_bInPass);

    CProgressDlg progress;
    UpdateData(TRUE);
    for (int i = 0; i < 5; ++i) {
        const Step& step = steps[i];
        progress.m_progressBar.SetPos(i);
        progress.m_strStatus = step.status;
        progress.UpdateData(FALSE);
        if (!(this->*step.flag))
            continue;
        switch (i) {
        case 0:
            m_cpuTest.Run();
            break;
        case 1:
            m_fpuTest.Run();
            break;
        case 2:
            m_cacheTest.Run();
            break;
        case 3:
            DiskTestWithVerdict();
            m_bDisk = 0;
            UpdateData(FALSE);
            break;
        case 4:
            m_svgaTest.Run();
            m_bSvga = 0;
            UpdateData(FALSE);
            break;
        }
        InvalidateRect(&step.rows, TRUE);
    }
    progress.m_progressBar.SetPos(5);
    progress.m_strStatus = "";
    progress.UpdateData(FALSE);
}
