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
    QPointer<QWidget> m_window;
};
bool IsInputBlocked(const QWidget* window);

} // namespace platform
