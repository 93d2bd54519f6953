// The framework's modal message box: the text, an OK button, the application name as caption.
#pragma once

#include "platform/wintypes.h"

#include <functional>
#include <string>

constexpr int IDOK_RESULT = 1;

// Shows the box and returns when the user has dismissed it; the event loop runs meanwhile,
// so other windows of the program are still served. Every message box goes through here.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);

namespace platform {

// Replaces the box (for tests): the hook is called with the text and type instead of
// showing anything, and its return value is the box's result. An empty hook restores it.
using MessageBoxHook = std::function<int(const std::string& text, UINT type)>;
void SetMessageBoxHook(MessageBoxHook hook);

// How a box is shown when no hook is set: the window part installs its modal box once the
// window system runs; without one, the text goes to standard error, so that it still
// reaches the user of a program without windows.
using MessageBoxPresenter = int (*)(const char* text, UINT type);
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

} // namespace platform
