#include "app/bench_app.h"

#include "app/bench_dlg.h"
#include "platform/carchive.h"
#include "res/resource.h"

BEGIN_MESSAGE_MAP(CBenchApp, CWinApp)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

CBenchApp::CBenchApp() {
    RegisterKinetraResources();
}

BOOL CBenchApp::InitInstance() {
    Enable3dControlsStatic();

    CBenchDlg dlg;
    m_pMainWnd = &dlg;
    try {
        dlg.ReadResults(m_lpCmdLine);
    } catch (const CArchiveException& e) {
        // A file named at start-up that ends early: no handler is there to report it, and the
        // program must not end because of it. Say so and open the window; the references
        // read before the end stay replaced, as with Load.
        platform::ReportException(e);
    }
    dlg.DoModal();
    m_pMainWnd = nullptr;

    // The window has closed: end the program rather than run an application message loop.
    return FALSE;
}
