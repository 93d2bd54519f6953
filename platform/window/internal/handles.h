// Inside the layer: the handles of windows and icons, and the delivery of messages to the
// window objects behind them.
#pragma once

#include "platform/window/cwnd.h"

#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <memory>

struct HWND__ {
    QPointer<QWidget> widget;
    CWnd* wnd = nullptr;             // the object attached to the window, if any
    std::unique_ptr<CWnd> temporary; // stands in for it when GetDlgItem asks and none is
    int id = 0;
};

struct HICON__ {
    QIcon icon;
    QPixmap big; // 32 x 32
};

namespace platform {

// The handle of a widget, made on first use and gone with the widget.
HWND HandleOf(QWidget* widget, int id = 0);
HWND FindHandle(const QWidget* widget);
inline QWidget* WidgetOf(HWND hwnd) {
    return hwnd ? hwnd->widget.data() : nullptr;
}
CWnd* PermanentOrTemporary(HWND hwnd);

// Delivers a message from the window system to a window object, reporting a framework
// exception that leaves the handler.
LRESULT Dispatch(CWnd* wnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

} // namespace platform
