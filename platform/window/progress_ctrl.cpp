/*
 * Forwards the progress bar control's calls to the QProgressBar behind its window handle,
 * answering zeros when there is none.
 */
#include "platform/window/progress_ctrl.h"

#include "platform/window/internal/dialog_widget.h"
#include "platform/window/internal/gdi_impl.h"
#include "platform/window/internal/handles.h"

#include <QProgressBar>

namespace {
// Null for a missing widget and for one of another type alike, so callers need a single test.
QProgressBar* Bar(HWND h) {
    return qobject_cast<QProgressBar*>(platform::WidgetOf(h));
}
} // namespace

void CProgressCtrl::SetRange(short lower, short upper) {
    if (QProgressBar* bar = Bar(m_hWnd))
        bar->setRange(lower, upper);
}

int CProgressCtrl::SetPos(int position) {
    QProgressBar* bar = Bar(m_hWnd);
    if (!bar)
        return 0;
    const int old = bar->value();
    bar->setValue(position);
    // setValue only schedules a repaint; this draws it before returning.
    platform::ShowNow(bar);
    return old;
}

int CProgressCtrl::GetPos() const {
    QProgressBar* bar = Bar(m_hWnd);
    return bar ? bar->value() : 0;
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
    QProgressBar* bar = Bar(m_hWnd);
    lower = bar ? bar->minimum() : 0;
    upper = bar ? bar->maximum() : 0;
}
