// A window of the framework. Every message a window gets arrives through WindowProc, which
// walks the message tables and falls back on the window's default processing.
#pragma once

#include "platform/core/cstring.h"
#include "platform/window/cmdtarget.h"

#include <functional>
#include <string>

struct HWND__;
using HWND = HWND__*;
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;

class CDataExchange;
class CMenu;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;
constexpr UINT BST_INDETERMINATE = 2;

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Queued: delivered when the event loop next runs, if the window still exists.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Default(); // the default processing of the message being handled
    virtual BOOL DestroyWindow();

    // Marks the rectangle (the whole client area for nullptr) for repainting; the paint
    // message follows when the event loop next runs. The region is erased to the background.
    void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
    void Invalidate(BOOL erase = TRUE) { InvalidateRect(nullptr, erase); }
    void UpdateWindow(); // paints what is invalid now
    void GetClientRect(RECT* rect) const;
    BOOL IsIconic() const;
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    BOOL EnableWindow(BOOL enable);
    BOOL ShowWindow(int command);
    void SetWindowText(LPCSTR text);
    void GetWindowText(CString& text) const;
    void SetToolTip(LPCSTR text); // shown when the pointer rests on the window
    // A tip made when it is about to show (and at once for a screen reader that is on): for a
    // text that takes work to make and may change while the program runs.
    void SetToolTipSource(std::function<std::string()> source);
    // Shown when the pointer rests on `rect` of the client area (an empty text removes it).
    void SetToolTipRect(const RECT& rect, LPCSTR text);
    // An element of what the window draws, for screen readers: `name` and `value` of the
    // rectangle (right and bottom exclusive). Set again to change it; an empty name removes it.
    void SetAccessibleArea(const RECT& rect, LPCSTR name, LPCSTR value);
    // For a window that draws frame after frame inside one paint (the video test): its
    // background is on the display as the paint starts, and each copy of a bitmap to it
    // reaches the display at once, as when drawing went straight to the screen. Other windows'
    // paints reach the display when they end, in one piece.
    void ShowEachCopyAtOnce();
    int GetDlgCtrlID() const;
    CWnd* GetDlgItem(int id) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    CWnd* SetFocus();
    HICON SetIcon(HICON icon, BOOL big);
    CMenu* GetSystemMenu(BOOL revert) const;
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, void (*timerProc)(HWND, UINT, UINT_PTR, DWORD));
    BOOL KillTimer(UINT_PTR id);

    // Moves data between the controls and the fields: save = TRUE reads the controls.
    // FALSE when a validation failed (its message has been shown).
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // For a window created by the layer: attaches this object to the window `hwnd`.
    BOOL Attach(HWND hwnd);
    HWND Detach();

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);

    void OnPaint();
    void OnTimer(UINT_PTR id);
    void OnClose();
    void OnSysCommand(UINT id, LPARAM lParam);
    HCURSOR OnQueryDragIcon();

    DECLARE_MESSAGE_MAP()

    struct CurrentMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    CurrentMessage m_currentMessage{0, 0, 0};
};

// The icon resource `id` of the program (both sizes), owned by the layer for the program's life.
HICON AfxLoadIcon(UINT id);

namespace platform {

// What windows see of the application object: where a command no window handles goes, and
// the owner of windows made without a parent. The application object sets it (one exists
// at a time); windows need not know its class.
void SetApplication(CCmdTarget* commands, CWnd* const* mainWindow);
CCmdTarget* ApplicationCommands();
CWnd* ApplicationMainWindow();

} // namespace platform
