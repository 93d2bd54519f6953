// What tests see of the window framework: linked into the tests only, never the programs.
#include "platform/window/testing.h"

#include "platform/window/internal/dialog_widget.h"
#include "platform/window/internal/gdi_impl.h"
#include "platform/window/internal/handles.h"

#include <QAction>
#include <QMenu>

namespace platform::testing {
// Reaches through a window object to the Qt widget, timers and system menu behind it, so that a
// test can read their state or choose a menu entry. Each lookup that finds no dialog ends in a
// neutral answer (-1, an empty list, nothing chosen) instead of a failure.
QWidget* WidgetOf(const CWnd& wnd) {
    return platform::WidgetOf(wnd.m_hWnd);
}
QWidget* ControlOf(const CWnd& dialog, int id) {
    CWnd* item = dialog.GetDlgItem(id);
    // Also null once the control's widget is destroyed: the handle holds it in a QPointer, which
    // clears itself.
    return item ? platform::WidgetOf(item->m_hWnd) : nullptr;
}
int TimerInterval(const CWnd& wnd, unsigned long long id) {
    auto* dialog = platform::DialogOf(&wnd);
    return dialog ? dialog->TimerInterval(UINT_PTR(id)) : -1;
}
std::vector<std::string> SystemMenuTexts(const CWnd& wnd) {
    std::vector<std::string> texts;
    if (auto* dialog = platform::DialogOf(&wnd))
        for (QAction* a : dialog->Menu()->menu()->actions())
            texts.push_back(a->isSeparator() ? std::string() : a->text().toStdString());
    return texts;
}
// Separators are counted too, so index i here is index i of SystemMenuTexts.
std::vector<bool> SystemMenuEnabled(const CWnd& wnd) {
    std::vector<bool> enabled;
    if (auto* dialog = platform::DialogOf(&wnd))
        for (QAction* a : dialog->Menu()->menu()->actions())
            enabled.push_back(a->isEnabled());
    return enabled;
}
void ChooseSystemMenu(const CWnd& wnd, unsigned id) {
    if (auto* dialog = platform::DialogOf(&wnd))
        for (QAction* a : dialog->Menu()->menu()->actions())
            if (a->data().toUInt() == id)
                a->trigger();
}
void WaitForDisplay() {
    // Unqualified, the name would find this function itself and recurse without end.
    platform::WaitForDisplay();
}
} // namespace platform::testing
