/*
 * Keeps a count of blocks per window and swallows input events meant for windows whose count is
 * above zero. Constructing an InputBlock raises the count and its destructor lowers one; a single
 * filter on the application looks the count up for each event.
 */
#include "platform/window/input_block.h"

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

InputBlock::InputBlock(QWidget* window) : m_window(window) {
    // Installed once, by the first block, so the QApplication must exist by then.
    static BlockFilter* filter = [] {
        auto* f = new BlockFilter;
        qApp->installEventFilter(f);
        return f;
    }();
    (void)filter;
    // Blocks nest: two on one window make its count 2, and ending one leaves 1, still blocked.
    if (m_window)
        ++Blocked()[m_window.data()];
}

InputBlock::~InputBlock() {
    auto& blocked = Blocked();
    for (auto it = blocked.begin(); it != blocked.end(); ++it) {
        if (it->first == m_window.data() || (!m_window && it->second > 0)) {
            if (--it->second <= 0)
                blocked.erase(it);
            return;
        }
    }
}

bool IsInputBlocked(const QWidget* window) {
    auto it = Blocked().find(window);
    return it != Blocked().end() && it->second > 0;
}

} // namespace platform
