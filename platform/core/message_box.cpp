#include "platform/core/message_box.h"

#include "platform/core/app_name.h"

#include <cstdio>
#include <utility>

namespace platform {
namespace {
MessageBoxes* g_boxes = nullptr;
} // namespace

MessageBoxes* SetMessageBoxes(MessageBoxes* boxes) {
    return std::exchange(g_boxes, boxes);
}

} // namespace platform

int AfxMessageBox(LPCSTR text, UINT type, UINT /*helpId: the program ships no help*/) {
    if (platform::g_boxes)
        return platform::g_boxes->Show(text ? text : "", type);
    // No window system (yet, or at all): the text still reaches the user.
    std::fprintf(stderr, "%s: %s\n", platform::ApplicationName().c_str(), text);
    return IDOK_RESULT;
}
