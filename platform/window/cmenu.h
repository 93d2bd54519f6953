// A window's system menu: entries arrive at the window as WM_SYSCOMMAND with their id.
#pragma once

#include "platform/core/wintypes.h"

class CMenu {
public:
    virtual ~CMenu() = default;
    virtual BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr) = 0;
    virtual int GetMenuItemCount() const = 0;
};
