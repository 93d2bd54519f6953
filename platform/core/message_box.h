// The framework's modal message box: the text, an OK button, the application name as caption.
#pragma once

#include "platform/core/wintypes.h"

#include <string>

constexpr int IDOK_RESULT = 1;

// Shows the box and returns when the user has dismissed it; the event loop runs meanwhile,
// so other windows of the program are still served. Every message box goes through here.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);

namespace platform {

// Where a box is shown. The window part installs its modal box once the window system runs;
// tests install their own. With none installed the text goes to standard error, so that it
// still reaches the user of a program without windows.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual int Show(const std::string& text, UINT type) = 0; // the box's result
};
// Installs `boxes` (not owned; nullptr: standard error) and returns the one it replaces.
MessageBoxes* SetMessageBoxes(MessageBoxes* boxes);

} // namespace platform
