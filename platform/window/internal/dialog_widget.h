// Inside the layer: the Qt dialog behind every window of the framework, and its system menu.
#pragma once

#include "platform/core/dialog_template.h"
#include "platform/window/cmenu.h"
#include "platform/window/internal/handles.h"

#include <QDialog>
#include <QMenu>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QHelpEvent;

namespace platform {

class SystemMenu : public CMenu {
public:
    explicit SystemMenu(QWidget* window);
    BOOL AppendMenu(UINT flags, UINT_PTR id, LPCSTR text) override;
    int GetMenuItemCount() const override;
    QMenu* menu() const { return m_menu; }

private:
    QAction* Add(const QString& text, UINT id);
    QWidget* m_window;
    QMenu* m_menu;
};

// The system menu's Move: the arrow keys move `window` (by 8 pixels a press), Enter or a
// click leaves it there, Escape takes it back to where it was; the keys go to nothing else
// meanwhile. The same with a window manager or without one.
void MoveByKeyboard(QWidget* window);

// The window of every dialog: turns Qt's events into the framework's messages.
class DialogWidget : public QDialog {
public:
    DialogWidget(CWnd* wnd, QWidget* parent, Qt::WindowFlags flags);
    ~DialogWidget() override;

    CWnd* Wnd() const { return m_wnd; }
    void Detach() { m_wnd = nullptr; }
    SystemMenu* Menu();
    void SetTimer(UINT_PTR id, int ms);
    bool KillTimer(UINT_PTR id);
    void SetIcons(HICON big, HICON small);
    HICON Icon(bool big) const { return big ? m_bigIcon : m_smallIcon; }
    int TimerInterval(UINT_PTR id) const;
    void SetAreaToolTip(const QRect& area, const QString& text);
    // The tip of `control` (one of this window's) made by `source` as it is about to show.
    void SetToolTipSource(QWidget* control, std::function<std::string()> source);
    struct AccessibleArea {
        QRect rect;
        QString name, value;
    };
    void SetAccessibleArea(const QRect& area, const QString& name, const QString& value);
    const std::vector<AccessibleArea>& AccessibleAreas() const { return m_accessibleAreas; }
    void ShowSystemMenu(const QPoint& globalPos);

    QPaintEvent* CurrentPaint() const { return m_currentPaint; }
    // True once, in the window's first paint: its erased background is not on screen yet.
    bool TakeFirstPaint() { return !std::exchange(m_painted, true); }
    // Whether each copy to the window in a paint reaches the display at once (see
    // CWnd::ShowEachCopyAtOnce), rather than the whole paint when it ends.
    void SetShowsEachCopy(bool each) { m_showsEachCopy = each; }
    bool ShowsEachCopy() const { return m_showsEachCopy; }
    // Sunken edges of two pixels (a client edge, WS_EX_CLIENTEDGE) drawn after each paint:
    // each rectangle's outer two pixels, in the window's coordinates.
    void AddSunkenEdge(const QRect& outer) { m_sunkenEdges.push_back(outer); }
    // A control's client edge, around `control` (which is then moved inside it): a frame of
    // its own just under the control, so that a group box's line that crosses it (the Reset
    // button's) is drawn under the edge, not over it.
    void AddControlEdge(QWidget* control);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override {}
    void accept() override {}

private:
    bool ShowAreaToolTip(const QHelpEvent* help); // true when an area's tip was shown
    CWnd* m_wnd;
    std::unique_ptr<SystemMenu> m_systemMenu;
    struct Timer {
        int qtId;
        int ms;
    };
    std::map<UINT_PTR, Timer> m_timers; // the window's timer ids to Qt's
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
    QPaintEvent* m_currentPaint = nullptr;
    bool m_painted = false;
    bool m_showsEachCopy = false;
    std::vector<std::pair<QRect, QString>> m_areaToolTips;
    std::map<const QObject*, std::function<std::string()>> m_toolTipSources;
    std::vector<AccessibleArea> m_accessibleAreas;
    std::vector<QRect> m_sunkenEdges;
};

// The width of a client edge (WS_EX_CLIENTEDGE), which lies around the client area it is of.
inline constexpr int kClientEdge = 2;

DialogWidget* DialogOf(const CWnd* wnd);

// Screen readers see the dialogs' accessible areas beside their controls (once per process).
void InstallAccessibility();

// The base units a template's dialog units are in: the system font's for the system font,
// else measured on the font the template names.
BaseUnits BaseUnitsOf(const DialogTemplate& t);

} // namespace platform
