// For tests: the Qt widget behind a window of the framework.
#pragma once

class CWnd;
class QWidget;

namespace platform::testing {
QWidget* WidgetOf(const CWnd& wnd);
QWidget* ControlOf(const CWnd& dialog, int id);
} // namespace platform::testing
