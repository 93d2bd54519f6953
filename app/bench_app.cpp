#include "app/bench_app.h"

#include "app/bench_dlg.h"
#include "res/resource.h"

BEGIN_MESSAGE_MAP(CBenchApp, CWinApp)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

CBenchApp::CBenchApp() { RegisterKinetraResources(); }

BOOL CBenchApp::InitInstance() {
    Enable3dControlsStatic();

    CBenchDlg dlg;
    m_pMainWnd = &dlg;
    dlg.ReadResults(m_lpCmdLine);
    dlg.DoModal();
    m_pMainWnd = nullptr;

    // The window has closed: end the program rather than run an application message loop.
    return FALSE;
}
