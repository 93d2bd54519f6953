// The application object: enables the control look, shows the main window modally, and ends
// the program when it closes.
#pragma once

#include "platform/window/cwinapp.h"

class CBenchApp : public CWinApp {
public:
    CBenchApp();
    BOOL InitInstance() override;
    std::string UsageText() const override;
    std::string VersionText() const override;
    std::string NoDisplayText() const override;

    DECLARE_MESSAGE_MAP()
};

extern CBenchApp theApp;
