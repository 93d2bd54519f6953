/*
 * Ties the window's bar and status line to two members, which a pass sets before UpdateData(FALSE)
 * shows the text.
 */
#include "app/progress_dlg.h"

#include "platform/window/ddx.h"
#include "res/resource.h"

using namespace kinetra;

BEGIN_MESSAGE_MAP(CProgressDlg, CDialog)
END_MESSAGE_MAP()

CProgressDlg::CProgressDlg(CWnd* parent) : CDialog(IDD_PROGRESS, parent) {
    m_strStatus = "";
    Create(IDD_PROGRESS, parent);
    // One step per test, so position 5 is a full bar.
    m_progressBar.SetRange(0, 5);
    m_progressBar.SetPos(0);
}

CProgressDlg::~CProgressDlg() {
    DestroyWindow();
}

void CProgressDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROGRESS, m_progressBar);
    DDX_Text(pDX, IDC_STATUS, m_strStatus);
    DDV_MaxChars(pDX, m_strStatus, 20);
}
