// Objects that take messages and commands through their message tables.
#pragma once

#include "platform/window/message_map.h"

class CCmdTarget {
public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    // Calls the handler of `message` (of command `id` for WM_COMMAND) from this object's
    // tables; false when no table has one.
    bool DispatchFromMaps(UINT message, UINT id, WPARAM wParam, LPARAM lParam, LRESULT* result);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};
