// The small modeless window that names the test under way during a pass.
#pragma once

#include "platform/window/cdialog.h"
#include "platform/window/progress_ctrl.h"

class CProgressDlg : public CDialog {
public:
    explicit CProgressDlg(CWnd* parent = nullptr); // creates and shows the window
    ~CProgressDlg() override;                      // destroys it

    CProgressCtrl m_progressBar;
    CString m_strStatus;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    DECLARE_MESSAGE_MAP()
};
