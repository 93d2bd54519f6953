// A dialog window built from a template, shown modally (DoModal) or modelessly (Create).
#pragma once

#include "platform/window/cwnd.h"

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Creates the window, runs a nested event loop until EndDialog and returns its result
    // (-1 when the window could not be created). The owner takes no input meanwhile; the
    // program's other windows are served as usual.
    virtual int DoModal();
    // Creates the window without waiting; it lives until DestroyWindow or the object's end.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    void EndDialog(int result);

    // For a window whose whole life is measured (the video test's): the frame the window
    // manager will give it is asked for now, before that life begins, and the window itself
    // then waits for no answer to be placed (where none came, its client area is centred).
    void AskFrameAhead();

    virtual BOOL OnInitDialog(); // exchanges the fields into the controls
    UINT TemplateId() const { return m_nIDTemplate; }

protected:
    virtual void OnOK();     // reads the controls; ends with IDOK when they validate
    virtual void OnCancel(); // ends with IDCANCEL

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

private:
    BOOL CreateFromTemplate(CWnd* parent, bool modal);
    bool m_bFrameAsked = false; // AskFrameAhead: placed with no wait
    bool m_bCentred = false;    // its template centres it on the screen
    bool m_bPlaced = false;     // where it belongs from the start: no frame to wait for
    bool m_bManaged = false;    // a window manager frames it

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    int m_nModalResult = -1;
    bool m_bEnded = false;
    void* m_pLoop = nullptr; // the modal loop while DoModal runs
};
