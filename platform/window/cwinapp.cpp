/*
 * Carries the program from its argument list to its exit code and keeps the application object
 * that the rest of the layer reaches. The constructor registers the object here and with the
 * window code, so one must exist before AfxWinMain runs; without it the result is 1. AfxWinMain
 * settles the arguments first, so --help and --version are answered before Qt starts, then starts
 * the window system, calls InitInstance and enters the event loop only on TRUE. The file-level
 * strings own the text that the object's bare pointers refer to.
 */
#include "platform/window/cwinapp.h"
#include "platform/window/window_system.h"

#include "platform/core/app_name.h"
#include "platform/core/exceptions.h"
#include "platform/window/internal/dialog_widget.h"
#include "platform/window/internal/handles.h"

#include <QApplication>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

#include <cstdio>

namespace {
CWinApp* g_app = nullptr;
std::string g_appName;
std::string g_commandLine;
} // namespace

CWinApp* AfxGetApp() {
    return g_app;
}
CWnd* AfxGetMainWnd() {
    return platform::ApplicationMainWindow();
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR appName) : m_pszAppName(appName) {
    g_app = this;
    // Passes the address of the member, not its value: m_pMainWnd is still null here and is read
    // anew at each lookup.
    platform::SetApplication(this, &m_pMainWnd);
}

CWinApp::~CWinApp() {
    // An object constructed later takes over the registration, and the end of an earlier one must
    // not clear it.
    if (g_app == this) {
        g_app = nullptr;
        platform::SetApplication(nullptr, nullptr);
    }
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}
int CWinApp::ExitInstance() {
    return 0;
}

std::string CWinApp::UsageText() const {
    return "Usage: " + platform::ApplicationName() + " [COMMAND-LINE]\n";
}

std::string CWinApp::VersionText() const {
    return platform::ApplicationName() + "\n";
}

std::string CWinApp::NoDisplayText() const {
    return platform::ApplicationName() +
           ": no display to show its window on (DISPLAY or WAYLAND_DISPLAY)\n";
}

HICON CWinApp::LoadIcon(UINT id) const {
    return AfxLoadIcon(id);
}

BOOL CWinApp::Enable3dControlsStatic() {
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) {
        // The application takes ownership of the style, so it is not deleted here.
        QApplication::setStyle(style);
        // The look's own colours, not the desktop's: the chart draws its texts in fixed
        // colours (black, red) that a dark desktop palette would make unreadable.
        QApplication::setPalette(style->standardPalette());
        return TRUE;
    }
    return FALSE;
}

void CWinApp::OnHelp() {
    ++m_nHelpRequests;
}

namespace platform {

CommandLine ParseCommandLine(int argc, const char* const* argv, const std::string& usage,
                             const std::string& version) {
    CommandLine out;
    int first = 1;
    // Only a lone option counts: `--help` returns the usage text, but `--help x` has argc 3 and
    // becomes the command line "--help x".
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "--version")) {
        out.text = std::string(argv[1]) == "--help" ? usage : version;
        out.exitCode = 0;
        return out;
    }
    // With `-- --help` the loop starts at index 2 and the text is "--help"; a lone `--` leaves the
    // text empty.
    if (argc > 1 && std::string(argv[1]) == "--")
        first = 2;
    for (int i = first; i < argc; ++i) {
        if (i > first)
            out.text += ' ';
        out.text += argv[i];
    }
    return out;
}

} // namespace platform

int AfxWinMain(int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    const platform::CommandLine commandLine =
        platform::ParseCommandLine(argc, argv, app->UsageText(), app->VersionText());
    if (commandLine.exitCode >= 0) {
        std::fputs(commandLine.text.c_str(), stdout);
        return commandLine.exitCode;
    }
    g_commandLine = commandLine.text;
    app->m_lpCmdLine = g_commandLine.c_str();
    if (!app->m_pszAppName) {
        g_appName = platform::ApplicationName();
        app->m_pszAppName = g_appName.c_str();
    }
    // Qt sees only the program's name: every argument is the results file's path.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    const platform::WindowSystem windows(qtArgc, qtArgv, false, app->NoDisplayText());
    if (!windows.Started()) {
        // The toolkit would abort with advice about reinstalling: say what is missing.
        std::fputs(app->NoDisplayText().c_str(), stderr);
        return 1;
    }
    QApplication::setApplicationName(QString::fromLocal8Bit(app->m_pszAppName));
    int code = 0;
    try {
        if (app->InitInstance())
            code = QApplication::exec();
        // A nonzero result replaces the loop's code: loop 3 with exit 0 ends as 3, loop 3 with
        // exit 5 ends as 5.
        const int exitCode = app->ExitInstance(); // once, whichever way the instance ended
        code = exitCode ? exitCode : code;
    } catch (const CException& e) {
        platform::ReportException(e);
        code = 1;
    }
    return code;
}
