// The run cycle: one pass over the selected tests with the progress window, repeated every
// 12 seconds on timer 1 until Stop.
#include "app/bench_dlg.h"

#include "app/progress_dlg.h"
#include "app/test_rows.h"
#include "bench/catalogue.h"
#include "platform/core/cstring.h"
#include "stats/result_stats.h"

#include <string>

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
    m_diskTest.RunOnDrive(m_strDrive[0]);
}

void CBenchDlg::ShowSessionResults(int runOrderIndex) {
    const TestInfo& info = kTestInfo[runOrderIndex];
    const std::vector<double>& results = m_sessionResults[runOrderIndex];
    const ResultStats s = StatsOf(results);
    auto shown = [&info](double v) {
        CString t;
        t.Format(info.format, v);
        return t.str();
    };
    std::string text = std::to_string(results.size()) + (results.size() == 1 ? " run" : " runs") +
                       " this session: median " + shown(s.median) + ", min " + shown(s.min) +
                       ", max " + shown(s.max) + ", CV " + platform::FormatFixed(s.cv * 100, 1) +
                       "%";
    if (info.kind == TestKind::Disk) {
        const char letter = m_strDrive[0];
        CString verdict;
        verdict.Format("Last Disk run on %c: %s", letter ? letter : '?',
                       DiskReadsSentence(m_diskTest.LastReads()));
        text += "\n" + verdict.str();
    }
    const RECT row = RowBars(info);
    SetToolTipRect(row, text.c_str());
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
        progress.m_strStatus = RowOf(step).status;
        progress.UpdateData(FALSE);
        if (!(this->*Selected(i)))
            continue;
        const int before = Test(i).ResultCount();
        const double total = Test(i).Total();
        if (step.kind == TestKind::Disk)
            DiskTestWithVerdict();
        else
            Test(i).Run();
        if (Test(i).ResultCount() > before) {
            // The measurement's result (and the Disk test's extra zero, which adds nothing).
            m_sessionResults[i].push_back(Test(i).Total() - total);
            ShowSessionResults(i);
        }
        if (RowOf(step).oncePerTick) {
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
