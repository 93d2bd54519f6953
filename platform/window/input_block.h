// Inside the layer: the owner of a modal window takes no input while it runs.
#pragma once

#include <QPointer>
#include <QWidget>

namespace platform {

// Input to a window and its controls is swallowed while it is blocked (the owner of a modal
// dialog), without greying it: the window looks as before and still paints.
class InputBlock {
public:
    explicit InputBlock(QWidget* window);
    ~InputBlock();
    InputBlock(const InputBlock&) = delete;
    InputBlock& operator=(const InputBlock&) = delete;

private:
    const QWidget* m_key; // as it was blocked: the window may be gone when the block ends
};
bool IsInputBlocked(const QWidget* window);

// A modal window's time on the screen, for every modal loop: its owner takes no input while
// it is open, and where no window manager hands the keyboard from window to window (a bare
// server, or one whose manager has ended), the window takes the keyboard once it has drawn
// itself and gives it back as the scope ends (after the window has gone) to the window that
// had it before, else to the owner. `managed`: whether a window manager runs (as the caller
// found it when it made the window).
class ModalWindow {
public:
    ModalWindow(QWidget* window, QWidget* owner, bool managed);
    ~ModalWindow();
    ModalWindow(const ModalWindow&) = delete;
    ModalWindow& operator=(const ModalWindow&) = delete;

private:
    InputBlock m_block;
    QPointer<QWidget> m_back;
    bool m_unmanaged;
};

} // namespace platform
