#include "platform/message_box.h"

#include "platform/app_name.h"

#include <cstdio>

namespace platform {
namespace {
MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}
MessageBoxPresenter g_presenter = nullptr;
} // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
    Hook() = std::move(hook);
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    g_presenter = presenter;
}

} // namespace platform

int AfxMessageBox(LPCSTR text, UINT type, UINT /*helpId: the program ships no help*/) {
    if (const auto& hook = platform::Hook())
        return hook(text, type);
    if (platform::g_presenter)
        return platform::g_presenter(text, type);
    // No window system (yet, or at all): the text still reaches the user.
    std::fprintf(stderr, "%s: %s\n", platform::ApplicationName().c_str(), text);
    return IDOK_RESULT;
}
