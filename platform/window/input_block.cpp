#include "platform/window/input_block.h"

#include "platform/window/internal/gdi_impl.h"

#include <QApplication>
#include <QEvent>

#include <map>

namespace platform {
namespace {

std::map<const QWidget*, int>& Blocked() {
    static std::map<const QWidget*, int> blocked;
    return blocked;
}

bool IsInputEvent(QEvent::Type t) {
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

class BlockFilter : public QObject {
public:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        // The cheap tests come first, since every event of the application passes here.
        // isWidgetType also makes the cast below valid.
        if (!IsInputEvent(event->type()) || Blocked().empty() || !receiver->isWidgetType())
            return false;
        if (!IsInputBlocked(static_cast<QWidget*>(receiver)->window()))
            return false;
        // A close event is accepted when it is made: swallowing it is not enough, Qt would
        // still hide the window. A blocked window stays as it is.
        if (event->type() == QEvent::Close)
            event->ignore();
        return true;
    }
};

} // namespace

InputBlock::InputBlock(QWidget* window) : m_key(window) {
    static BlockFilter* filter = [] {
        auto* f = new BlockFilter;
        qApp->installEventFilter(f);
        return f;
    }();
    (void)filter;
    if (m_key)
        ++Blocked()[m_key];
}

InputBlock::~InputBlock() {
    auto& blocked = Blocked();
    if (auto it = blocked.find(m_key); m_key && it != blocked.end() && --it->second <= 0)
        blocked.erase(it);
}

bool IsInputBlocked(const QWidget* window) {
    auto it = Blocked().find(window);
    return it != Blocked().end() && it->second > 0;
}

ModalWindow::ModalWindow(QWidget* window, QWidget* owner, bool managed)
    : m_block(owner), m_back(QApplication::activeWindow()), m_unmanaged(!managed) {
    if (!m_back || m_back == window)
        m_back = owner;
    // A window manager gives a new window the focus as its policy says (as it does every
    // program's dialogs); asking it as well would make it draw both frames anew while the
    // window draws its first picture. Without one, the window asks for itself.
    if (m_unmanaged && window)
        ActivateAfterFirstPaint(window);
}

ModalWindow::~ModalWindow() {
    if (m_unmanaged && m_back && m_back->isVisible())
        m_back->activateWindow();
}

} // namespace platform
