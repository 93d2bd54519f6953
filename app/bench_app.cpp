#include "app/bench_app.h"

#include "app/bench_dlg.h"
#include "platform/core/carchive.h"
#include "res/resource.h"

using namespace kinetra;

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

std::string CBenchApp::UsageText() const {
    return "Usage: kinetra [RESULTS-FILE]\n"
           "A desktop benchmark of the processor, floating-point unit, caches, display\n"
           "and disk. RESULTS-FILE, a file saved by Kinetra, becomes the reference the\n"
           "results are compared with. Use -- before a name that starts with --.\n";
}

std::string CBenchApp::VersionText() const {
    return "kinetra " KINETRA_VERSION "\n";
}

std::string CBenchApp::NoDisplayText() const {
    return "kinetra: no display to show its window on (DISPLAY or WAYLAND_DISPLAY); "
           "kinetra-cli runs the tests without one\n";
}
