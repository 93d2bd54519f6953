/*
 * Wraps the IDD_ABOUTBOX dialog template and leaves data exchange and message handling to CDialog.
 */
#include "app/about_dlg.h"

#include "res/resource.h"

using namespace kinetra;

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

void CAboutDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
}

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
END_MESSAGE_MAP()
