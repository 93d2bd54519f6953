/*
 * Finds a message's handler by walking the object's message tables from its own class towards the
 * base, ending at the empty root table defined here.
 */
#include "platform/window/cmdtarget.h"

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

bool CCmdTarget::DispatchFromMaps(UINT message, UINT id, WPARAM wParam, LPARAM lParam,
                                  LRESULT* result) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nMessage; ++e) {
            // The first match ends the search, so a derived class's entry hides its base's. Only
            // WM_COMMAND also compares the id.
            if (e->nMessage == message && (message != WM_COMMAND || e->nID == id)) {
                const LRESULT r = e->pfn(this, wParam, lParam);
                if (result)
                    *result = r;
                return true;
            }
        }
    }
    return false;
}
