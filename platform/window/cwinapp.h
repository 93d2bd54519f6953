// The application object: one per program, constructed before start-up. The layer's entry
// point creates the window system and calls InitInstance; when it returns FALSE the program
// ends without an application message loop.
#pragma once

#include "platform/window/cwnd.h"

#include <string>

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(LPCSTR appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();

    // The program's own words for --help and --version, and for a start without a display;
    // the framework has none of its own beyond the program's name.
    virtual std::string UsageText() const;
    virtual std::string VersionText() const;
    virtual std::string NoDisplayText() const;

    HICON LoadIcon(UINT id) const;
    // Selects the classic three-dimensional look for dialog controls.
    BOOL Enable3dControlsStatic();
    void OnHelp(); // the program ships no help: nothing visible happens

    LPCSTR m_pszAppName = nullptr; // the program file's base name unless given
    LPCSTR m_lpCmdLine = "";       // the text after the program's name
    CWnd* m_pMainWnd = nullptr;    // owner of windows created without a parent
    int m_nHelpRequests = 0;       // times OnHelp ran

    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

// The program's entry: `main` calls this. Handles --help, --version and --, forms the command
// line text and runs the application object.
int AfxWinMain(int argc, char** argv);

namespace platform {
// The command-line text from the program's arguments (argv[1..]): joined with single blanks;
// a leading "--" only ends the options. Sets `exitCode` (and returns its output in `text`)
// when the arguments ask for --help or --version instead.
struct CommandLine {
    std::string text;
    int exitCode = -1; // >= 0: print `text` and exit
};
CommandLine ParseCommandLine(int argc, const char* const* argv, const std::string& usage,
                             const std::string& version);
} // namespace platform
