// CWnd on Qt widgets: handles, message delivery, and the window operations.
#include "platform/window/input_block.h"
#include "platform/window/internal/dialog_widget.h"
#include "platform/window/internal/gdi_impl.h"
#include "platform/window/internal/handles.h"

#include "platform/core/exceptions.h"
#include "platform/core/message_box.h"
#include "platform/core/resources.h"
#include "platform/window/ddx.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>

#include <unordered_map>

namespace platform {
namespace {

// The map owns the handles, keyed by widget address. An entry must go when its widget dies, or a
// new widget at the same address would inherit the old handle.
std::unordered_map<const QWidget*, std::unique_ptr<HWND__>>& Handles() {
    static std::unordered_map<const QWidget*, std::unique_ptr<HWND__>> handles;
    return handles;
}

} // namespace

// Gives a widget one handle for its whole life. The id counts only on the call that creates the
// handle; later calls return the existing one and ignore theirs.
HWND HandleOf(QWidget* widget, int id) {
    auto& handles = Handles();
    auto it = handles.find(widget);
    if (it != handles.end())
        return it->second.get();
    auto handle = std::make_unique<HWND__>();
    handle->widget = widget;
    handle->id = id;
    HWND raw = handle.get();
    handles.emplace(widget, std::move(handle));
    // Runs while the widget is being destroyed, so the captured pointer serves only as a key. An
    // attached CWnd loses its m_hWnd before the erase frees the handle it points to.
    QObject::connect(widget, &QObject::destroyed, [widget] {
        auto& all = Handles();
        auto found = all.find(widget);
        if (found == all.end())
            return;
        if (found->second->wnd)
            found->second->wnd->m_hWnd = nullptr;
        all.erase(found);
    });
    return raw;
}

// Unlike HandleOf this never creates a handle, so a widget that was never given one yields null.
HWND FindHandle(const QWidget* widget) {
    auto it = Handles().find(widget);
    return it == Handles().end() ? nullptr : it->second.get();
}

CWnd* PermanentOrTemporary(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    if (hwnd->wnd)
        return hwnd->wnd;
    if (!hwnd->temporary) {
        hwnd->temporary = std::make_unique<CWnd>();
        hwnd->temporary->m_hWnd = hwnd;
    }
    return hwnd->temporary.get();
}

void ReportException(const CException& e) {
    std::string text;
    if (e.GetErrorMessage(text))
        AfxMessageBox(text.c_str(), MB_OK | MB_ICONSTOP);
}

LRESULT Dispatch(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!wnd)
        return 0;
    // Exceptions of these two kinds end here as a message box and a result of 0, because they must
    // not travel through Qt's event loop.
    try {
        return wnd->WindowProc(message, wParam, lParam);
    } catch (const CException& e) {
        ReportException(e);
    } catch (const std::exception& e) {
        AfxMessageBox(e.what(), MB_OK | MB_ICONSTOP);
    }
    return 0;
}

} // namespace platform

using platform::WidgetOf;

HICON AfxLoadIcon(UINT id) {
    static std::map<UINT, std::unique_ptr<HICON__>> icons;
    auto& slot = icons[id];
    if (!slot) {
        QPixmap big(QString::fromStdString(platform::IconResourcePath(id, 32)));
        QPixmap small(QString::fromStdString(platform::IconResourcePath(id, 16)));
        // The 32-pixel image is required, the 16-pixel one optional. A failed load leaves the slot
        // empty, so the next call for that id tries again.
        if (big.isNull())
            return nullptr;
        slot = std::make_unique<HICON__>();
        slot->big = big;
        slot->icon.addPixmap(big);
        if (!small.isNull())
            slot->icon.addPixmap(small);
    }
    return slot.get();
}

CWnd::CWnd() = default;

CWnd::~CWnd() {
    if (m_hWnd && m_hWnd->wnd == this)
        m_hWnd->wnd = nullptr;
}

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // A direct call that finishes before returning. Exceptions from a handler reach the sender,
    // unlike messages that go through Dispatch.
    return WindowProc(message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    QWidget* widget = WidgetOf(m_hWnd);
    if (!widget)
        return FALSE;
    // The window may go before the event loop delivers the message. The receiver is looked up at
    // delivery, so the message goes to whichever object is attached then and is dropped if none
    // is. Whatever lParam points to must live until that time.
    QPointer<QWidget> target(widget);
    QMetaObject::invokeMethod(
        widget,
        [target, message, wParam, lParam] {
            if (!target)
                return;
            if (HWND h = platform::FindHandle(target); h && h->wnd)
                platform::Dispatch(h->wnd, message, wParam, lParam);
        },
        Qt::QueuedConnection);
    return TRUE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Handlers may send further messages to the same window. Saving the outer message lets
    // Default() still work on it after an inner one returns. The restore writes to this object, so
    // a handler must not delete it.
    const CurrentMessage saved = m_currentMessage;
    m_currentMessage = {message, wParam, lParam};
    LRESULT result = 0;
    bool handled;
    if (message == WM_COMMAND)
        handled = OnCommand(wParam, lParam);
    else
        handled = DispatchFromMaps(message, 0, wParam, lParam, &result);
    if (!handled)
        result = DefWindowProc(message, wParam, lParam);
    m_currentMessage = saved;
    return result;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The id is the low word: a wParam of 0x00010002 gives id 2. The window's own tables come
    // first, then the application's.
    const UINT id = LOWORD(wParam);
    if (DispatchFromMaps(WM_COMMAND, id, wParam, lParam, nullptr))
        return TRUE;
    // Commands no window handles go on to the application object.
    if (CCmdTarget* app = platform::ApplicationCommands())
        return app->DispatchFromMaps(WM_COMMAND, id, wParam, lParam, nullptr);
    return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    QWidget* widget = WidgetOf(m_hWnd);
    switch (message) {
    case WM_SYSCOMMAND:
        // The low four bits are not part of the command, so 0xF063 is treated as 0xF060.
        switch (UINT(wParam) & 0xFFF0) {
        case SC_MINIMIZE:
            if (widget)
                widget->showMinimized();
            break;
        case SC_RESTORE:
            if (widget)
                widget->showNormal();
            break;
        case SC_MOVE:
            if (widget)
                platform::MoveByKeyboard(widget);
            break;
        case SC_CLOSE:
            // Goes through WM_CLOSE instead of destroying the window directly, so that a handler
            // for WM_CLOSE can decide first.
            SendMessage(WM_CLOSE);
            break;
        default:
            break;
        }
        return 0;
    case WM_CLOSE:
        DestroyWindow();
        return 0;
    case WM_SETICON:
        if (auto* dialog = platform::DialogOf(this)) {
            // SetIcons takes both sizes at once, so the size not being changed is read back and
            // passed again. The result is the replaced icon, which has to be fetched before the
            // call.
            HICON old = dialog->Icon(wParam == ICON_BIG);
            HICON icon = reinterpret_cast<HICON>(lParam);
            dialog->SetIcons(wParam == ICON_BIG ? icon : dialog->Icon(true),
                             wParam == ICON_BIG ? dialog->Icon(false) : icon);
            return reinterpret_cast<LRESULT>(old);
        }
        return 0;
    case WM_ICONERASEBKGND:
        return 1; // the window system fills an icon's background itself
    default:
        (void)lParam;
        return 0;
    }
}

LRESULT CWnd::Default() {
    // Uses the message as it arrived, so changes a handler made to its own parameters have no
    // effect here. Outside a message the stored number is 0.
    return DefWindowProc(m_currentMessage.message, m_currentMessage.wParam,
                         m_currentMessage.lParam);
}

BOOL CWnd::DestroyWindow() {
    QWidget* widget = WidgetOf(m_hWnd);
    if (!widget)
        return FALSE;
    if (auto* dialog = dynamic_cast<platform::DialogWidget*>(widget))
        dialog->Detach();
    // Both links are cut before the widget is deleted, so the destroyed callback finds no object
    // to update. The CWnd itself survives, and a second call returns FALSE.
    m_hWnd->wnd = nullptr;
    m_hWnd = nullptr;
    widget->hide();
    delete widget;
    return TRUE;
}

void CWnd::InvalidateRect(const RECT* rect, BOOL /*erase: the background is always filled*/) {
    QWidget* widget = WidgetOf(m_hWnd);
    if (!widget)
        return;
    // RECT excludes its right and bottom edges while QRect's corner points are inclusive, hence
    // the -1: {0, 0, 10, 5} covers x 0 to 9 and y 0 to 4.
    if (rect)
        widget->update(
            QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)));
    else
        widget->update();
}

void CWnd::UpdateWindow() {
    // Qt posts update requests to the top-level window, so a child control has to flush them
    // there.
    if (QWidget* widget = WidgetOf(m_hWnd))
        QCoreApplication::sendPostedEvents(widget->window(), QEvent::UpdateRequest);
}

void CWnd::GetClientRect(RECT* rect) const {
    QWidget* widget = WidgetOf(m_hWnd);
    *rect = {0, 0, widget ? widget->width() : 0, widget ? widget->height() : 0};
}

BOOL CWnd::IsIconic() const {
    QWidget* widget = WidgetOf(m_hWnd);
    return widget && widget->isMinimized();
}

BOOL CWnd::IsWindowVisible() const {
    QWidget* widget = WidgetOf(m_hWnd);
    return widget && widget->isVisible();
}

BOOL CWnd::IsWindowEnabled() const {
    QWidget* widget = WidgetOf(m_hWnd);
    return widget && widget->isEnabled();
}

BOOL CWnd::EnableWindow(BOOL enable) {
    QWidget* widget = WidgetOf(m_hWnd);
    if (!widget)
        return FALSE;
    // The result tells whether the window was disabled before the call, not whether the call
    // worked. A widget inside a disabled parent counts as disabled too.
    const BOOL wasDisabled = !widget->isEnabled();
    widget->setEnabled(enable != FALSE);
    return wasDisabled;
}

BOOL CWnd::ShowWindow(int command) {
    QWidget* widget = WidgetOf(m_hWnd);
    if (!widget)
        return FALSE;
    // Returns the earlier visibility, so FALSE can mean either hidden before or no window. SW_SHOW
    // and commands not listed below take the default branch.
    const BOOL wasVisible = widget->isVisible();
    switch (command) {
    case SW_HIDE:
        widget->hide();
        break;
    case SW_MINIMIZE:
        widget->showMinimized();
        break;
    case SW_RESTORE:
        widget->showNormal();
        break;
    default:
        widget->show();
    }
    return wasVisible;
}

void CWnd::SetWindowText(LPCSTR text) {
    QWidget* widget = WidgetOf(m_hWnd);
    const QString s = QString::fromLocal8Bit(text ? text : "");
    // Each kind of control keeps its text in a different property. The casts give null for a null
    // widget, so without a window the chain falls through and nothing happens.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(s);
        platform::ShowNow(label);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(s);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(s);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(s);
    } else if (widget) {
        widget->setWindowTitle(s);
    }
}

void CWnd::GetWindowText(CString& text) const {
    // Tests the same kinds as SetWindowText, so text is read from the property it was written to.
    // Without a window the result is an empty string.
    QWidget* widget = WidgetOf(m_hWnd);
    QString s;
    if (auto* label = qobject_cast<QLabel*>(widget))
        s = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        s = button->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        s = edit->text();
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        s = group->title();
    else if (widget)
        s = widget->windowTitle();
    text = CString(s.toLocal8Bit().toStdString());
}

void CWnd::SetToolTip(LPCSTR text) {
    if (QWidget* widget = WidgetOf(m_hWnd))
        widget->setToolTip(QString::fromLocal8Bit(text ? text : ""));
}

void CWnd::SetToolTipSource(std::function<std::string()> source) {
    QWidget* widget = WidgetOf(m_hWnd);
    // A control of a dialog: its dialog watches its events.
    auto* dialog = widget ? dynamic_cast<platform::DialogWidget*>(widget->window()) : nullptr;
    // A dialog is its own window() and so is not a control of one. It takes the path below, where
    // the source is called once, now, and its text stays fixed.
    if (dialog == widget)
        dialog = nullptr;
    if (!dialog) {
        SetToolTip(source ? source().c_str() : "");
        return;
    }
    dialog->SetToolTipSource(widget, std::move(source));
}

void CWnd::SetToolTipRect(const RECT& rect, LPCSTR text) {
    if (auto* dialog = platform::DialogOf(this))
        dialog->SetAreaToolTip(
            QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1)),
            QString::fromLocal8Bit(text ? text : ""));
}

void CWnd::SetAccessibleArea(const RECT& rect, LPCSTR name, LPCSTR value) {
    if (auto* dialog = platform::DialogOf(this))
        dialog->SetAccessibleArea(
            QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1)),
            QString::fromLocal8Bit(name ? name : ""), QString::fromLocal8Bit(value ? value : ""));
}

void CWnd::ShowEachCopyAtOnce() {
    if (auto* dialog = platform::DialogOf(this))
        dialog->SetShowsEachCopy(true);
}

int CWnd::GetDlgCtrlID() const {
    return m_hWnd ? m_hWnd->id : 0;
}

CWnd* CWnd::GetDlgItem(int id) const {
    QWidget* widget = WidgetOf(m_hWnd);
    if (!widget)
        return nullptr;
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        HWND h = platform::FindHandle(child);
        if (h && h->id == id)
            return platform::PermanentOrTemporary(h);
    }
    return nullptr;
}

void CWnd::CheckDlgButton(int id, UINT check) {
    if (CWnd* item = GetDlgItem(id))
        if (auto* button = qobject_cast<QAbstractButton*>(WidgetOf(item->m_hWnd)))
            button->setChecked(check != BST_UNCHECKED);
}

UINT CWnd::IsDlgButtonChecked(int id) const {
    if (CWnd* item = GetDlgItem(id))
        if (auto* button = qobject_cast<QAbstractButton*>(WidgetOf(item->m_hWnd)))
            return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    return BST_UNCHECKED;
}

CWnd* CWnd::SetFocus() {
    if (QWidget* widget = WidgetOf(m_hWnd))
        widget->setFocus(Qt::OtherFocusReason);
    return nullptr;
}

HICON CWnd::SetIcon(HICON icon, BOOL big) {
    // Sent as a message so that a WM_SETICON handler sees the change; default processing returns
    // the previous icon of that size.
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

CMenu* CWnd::GetSystemMenu(BOOL /*revert*/) const {
    auto* dialog = platform::DialogOf(this);
    return dialog ? dialog->Menu() : nullptr;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void (*)(HWND, UINT, UINT_PTR, DWORD)) {
    auto* dialog = platform::DialogOf(this);
    // Timers live in the dialog widget, so without one the result is 0. The callback argument is
    // not used.
    if (!dialog)
        return 0;
    dialog->SetTimer(id, int(elapse));
    return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    auto* dialog = platform::DialogOf(this);
    return dialog && dialog->KillTimer(id);
}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const CUserException&) {
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::Attach(HWND hwnd) {
    // An object holds one window at a time: call Detach before attaching it to another.
    if (!hwnd || m_hWnd)
        return FALSE;
    m_hWnd = hwnd;
    hwnd->wnd = this;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (h && h->wnd == this)
        h->wnd = nullptr;
    m_hWnd = nullptr;
    return h;
}

void CWnd::DoDataExchange(CDataExchange*) {}

// CWnd's own message table is empty, so these handlers run when a derived table names them or a
// derived handler calls them. Their parameters go unused because Default() works from the stored
// message.
void CWnd::OnPaint() {
    Default();
}
void CWnd::OnTimer(UINT_PTR) {
    Default();
}
void CWnd::OnClose() {
    Default();
}
void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}
HCURSOR CWnd::OnQueryDragIcon() {
    return reinterpret_cast<HCURSOR>(Default());
}

namespace platform {
namespace {
CCmdTarget* g_commands = nullptr;
// Points at the application's own main-window field, so a window assigned there after registration
// is found without registering again. The field must outlive the registration.
CWnd* const* g_mainWindow = nullptr;
} // namespace

void SetApplication(CCmdTarget* commands, CWnd* const* mainWindow) {
    g_commands = commands;
    g_mainWindow = mainWindow;
}

CCmdTarget* ApplicationCommands() {
    return g_commands;
}

CWnd* ApplicationMainWindow() {
    return g_mainWindow ? *g_mainWindow : nullptr;
}

} // namespace platform
