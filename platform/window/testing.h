// For tests: the Qt widget behind a window of the framework.
#pragma once

#include <string>
#include <vector>

class CWnd;
class QWidget;

namespace platform::testing {
QWidget* WidgetOf(const CWnd& wnd);
QWidget* ControlOf(const CWnd& dialog, int id);
// The period of the window's timer `id` in milliseconds, or -1 when it runs no such timer.
int TimerInterval(const CWnd& wnd, unsigned long long id);
// The entries of the window's system menu, their texts in order ("" for a separator), and
// choosing the entry with command id `id`.
std::vector<std::string> SystemMenuTexts(const CWnd& wnd);
// Whether each of those entries can be chosen (a greyed one cannot).
std::vector<bool> SystemMenuEnabled(const CWnd& wnd);
void ChooseSystemMenu(const CWnd& wnd, unsigned id);
// Until the display has taken everything drawn so far (on X11, a round trip to the server).
void WaitForDisplay();
} // namespace platform::testing
