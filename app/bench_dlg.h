// The main window: the five tests, the user's selection and drive, the commands, the run
// cycle, the results chart and the results file.
#pragma once

#include "bench/catalogue.h"

#include <vector>

#include "bench/cache.h"
#include "bench/cpu.h"
#include "bench/disk.h"
#include "bench/fpu.h"
#include "bench/svga.h"
#include "platform/window/cdialog.h"
#include "platform/window/gdi.h"

class CBenchDlg : public CDialog {
public:
    explicit CBenchDlg(CWnd* parent = nullptr);

    // The results file: the five averages out, five references in.
    void WriteResults(LPCSTR path);
    void ReadResults(LPCSTR path);

    // One pass over the selected tests, in run order.
    void RunSelectedTests();

    // The tests, for the chart and for tests of the window.
    CBenchTest& Test(int runOrderIndex);
    const CBenchTest& Test(int runOrderIndex) const;
    // The selection flag of the test at `runOrderIndex` (kTestInfo's order).
    static int CBenchDlg::*Selected(int runOrderIndex);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnStop();
    void OnRun();
    void OnAll();
    void OnSave();
    void OnLoad();
    void OnAbout();
    void OnReset();
    void OnTimer(UINT_PTR id);
    void DiskTestWithVerdict(); // the Disk step, on the drive field's letter

    DECLARE_MESSAGE_MAP()

    CDiskTest m_diskTest;
    CSvgaTest m_svgaTest;
    CCacheTest m_cacheTest;
    CFpuTest m_fpuTest;
    // The rows' pictures in catalogue order, loaded at the first paint and kept.
    CBitmap m_rowPictures[kinetra::kTestCount];
    bool m_rowPicturesLoaded = false;
    CFont* m_pOldFont = nullptr;
    CBitmap* m_pOldBitmap = nullptr;
    CCpuTest m_cpuTest;
    CString m_strDrive;
    int m_bCache = 0;
    int m_bCpu = 0;
    int m_bDisk = 0;
    int m_bSvga = 0;
    int m_bFpu = 0;
    HICON m_hIcon;

    // A timer expiry that arrives while a pass runs (inside a test's own window or message
    // box) is kept here and performed, once, when the pass has ended.
    bool m_bInPass = false;
    bool m_bPassDeferred = false;
    // This session's single results of each test (catalogue order), for the rows' tool tips.
    std::vector<double> m_sessionResults[kinetra::kTestCount];
    void ShowSessionResults(int runOrderIndex);

    friend class BenchDlgProbe;
};
