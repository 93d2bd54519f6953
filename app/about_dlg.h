// The About box.
#pragma once

#include "platform/window/cdialog.h"

// A dialog that OnAbout runs modally from the main window.
class CAboutDlg : public CDialog {
public:
    CAboutDlg();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    DECLARE_MESSAGE_MAP()
};
