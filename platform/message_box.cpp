#include "platform/message_box.h"

#include "platform/app_name.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace platform {
namespace {
MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}
} // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
    Hook() = std::move(hook);
}

} // namespace platform

int AfxMessageBox(LPCSTR text, UINT type, UINT /*helpId: the program ships no help*/) {
    if (const auto& hook = platform::Hook())
        return hook(text, type);
    if (!qApp) {
        // No window system yet (or at all): the text still reaches the user.
        std::fprintf(stderr, "%s: %s\n", platform::ApplicationName().c_str(), text);
        return IDOK_RESULT;
    }
    QMessageBox box((type & 0xF0) == MB_ICONSTOP ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QString::fromStdString(platform::ApplicationName()),
                    QString::fromLocal8Bit(text), QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return IDOK_RESULT;
}
