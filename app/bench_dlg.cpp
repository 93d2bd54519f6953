/*
 * Routes the main window's commands to their handlers and makes the five tests reachable by
 * catalogue index. Test and Selected turn that index into a test object or a selection member, so
 * the chart, the file code and the run cycle can loop over the tests. The selection and drive
 * members match the controls only after UpdateData: OnAll pushes changed members out with FALSE,
 * and a pass pulls the user's edits in with TRUE.
 */
#include "app/bench_dlg.h"

#include "app/test_rows.h"
#include "bench/catalogue.h"

#include <utility>

#include "app/about_dlg.h"
#include "platform/linux/sector_read.h"
#include "platform/window/cmenu.h"
#include "platform/window/cwinapp.h"
#include "platform/window/ddx.h"
#include "res/resource.h"

using namespace kinetra;

BEGIN_MESSAGE_MAP(CBenchDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_COMMAND(IDC_STOP, OnStop)
ON_COMMAND(IDC_RUN, OnRun)
ON_COMMAND(IDC_ALL, OnAll)
ON_COMMAND(IDC_SAVE, OnSave)
ON_COMMAND(IDC_LOAD, OnLoad)
ON_COMMAND(IDC_ABOUT, OnAbout)
ON_COMMAND(IDC_RESET, OnReset)
ON_WM_TIMER()
END_MESSAGE_MAP()

// The icon as CWinApp::LoadIcon gives it, with or without an application object.
CBenchDlg::CBenchDlg(CWnd* parent)
    : CDialog(IDD_BENCH_DIALOG, parent), m_strDrive("C:"), m_hIcon(AfxLoadIcon(IDR_MAINFRAME)) {}

CBenchTest& CBenchDlg::Test(int runOrderIndex) {
    // The const overload holds the one lookup table; removing const is valid because this object
    // is not const here.
    return const_cast<CBenchTest&>(std::as_const(*this).Test(runOrderIndex));
}

const CBenchTest& CBenchDlg::Test(int runOrderIndex) const {
    // In the catalogue's order.
    const CBenchTest* const tests[] = {&m_cpuTest, &m_fpuTest, &m_cacheTest, &m_diskTest,
                                       &m_svgaTest};
    // There is no range check: the index must be from 0 to kTestCount - 1.
    return *tests[runOrderIndex];
}

// Returns a pointer to member, so a caller applies it to a dialog, as in this->*Selected(i). The
// order must match the table in Test.
int CBenchDlg::*CBenchDlg::Selected(int runOrderIndex) {
    static int CBenchDlg::*const flags[] = {&CBenchDlg::m_bCpu, &CBenchDlg::m_bFpu,
                                            &CBenchDlg::m_bCache, &CBenchDlg::m_bDisk,
                                            &CBenchDlg::m_bSvga};
    return flags[runOrderIndex];
}

void CBenchDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_DRIVE, m_strDrive);
    DDV_MaxChars(pDX, m_strDrive, 2);
    DDX_Check(pDX, IDC_CACHE, m_bCache);
    DDX_Check(pDX, IDC_CPU, m_bCpu);
    DDX_Check(pDX, IDC_DISK, m_bDisk);
    DDX_Check(pDX, IDC_SVGA, m_bSvga);
    DDX_Check(pDX, IDC_FPU, m_bFpu);
}

BOOL CBenchDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    CString strAboutMenu;
    strAboutMenu.LoadString(IDS_ABOUTBOX);
    if (!strAboutMenu.IsEmpty()) {
        if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    CheckDlgButton(IDC_STOP, BST_CHECKED);

    // Where each drive letter reads, shown where the user chooses the drive.
    if (CWnd* drive = GetDlgItem(IDC_DRIVE))
        drive->SetToolTipSource([] { return platform::DescribeDrives(platform::CurrentDrives()); });
    return TRUE;
}

void CBenchDlg::OnSysCommand(UINT id, LPARAM lParam) {
    // The system uses the low four bits of a system command's id itself, so they are masked off
    // before comparing. IDM_ABOUTBOX must have those bits clear to match.
    if ((id & 0xFFF0) == IDM_ABOUTBOX)
        OnAbout();
    else
        CDialog::OnSysCommand(id, lParam);
}

HCURSOR CBenchDlg::OnQueryDragIcon() {
    return m_hIcon;
}

void CBenchDlg::OnAbout() {
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
}

void CBenchDlg::OnAll() {
    m_bCpu = 1;
    m_bFpu = 1;
    m_bCache = 1;
    m_bDisk = 1;
    m_bSvga = 1;
    UpdateData(FALSE);
}

void CBenchDlg::OnReset() {
    m_cpuTest.Reset();
    m_fpuTest.Reset();
    m_cacheTest.Reset();
    m_diskTest.Reset();
    m_svgaTest.Reset();
    // The tool tips quote the session's results, so both are emptied together.
    for (int i = 0; i < kTestCount; ++i) {
        m_sessionResults[i].clear();
        const RECT row = RowBars(kTestInfo[i]);
        SetToolTipRect(row, "");
    }
    InvalidateRect(nullptr, TRUE);
}
