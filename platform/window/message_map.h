// Message tables: per class, a table of (message or command id -> handler) chained to the base
// class's table and walked at dispatch time, most derived first.
#pragma once

#include "platform/core/wintypes.h"

// Builds the per-class message tables out of macros. A class puts DECLARE_MESSAGE_MAP in its body,
// then lists ON_ entries between BEGIN_MESSAGE_MAP and END_MESSAGE_MAP in one source file. Each
// entry pairs a message with a small function that casts the target to the class and calls its
// handler, and the finished map links to the base class's through a function.
class CCmdTarget;

using AFX_PMSG = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage; // 0 ends the table
    UINT nID;      // the command id for WM_COMMAND entries
    AFX_PMSG pfn;
};

// The base map is reached through a function rather than a pointer to the map, so each table is
// built on first use and does not depend on the order in which source files are initialised.
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Leaves the access at private, so members declared after it need their own access label.
#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
    const AFX_MSGMAP* GetMessageMap() const override;                                              \
                                                                                                   \
private:

// Leaves the function and the array open for the entries; END_MESSAGE_MAP must follow to close
// both. The two aliases let the later macros name the class and its base without being given them
// again.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                            \
        return GetThisMessageMap();                                                                \
    }                                                                                              \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                              \
        using ThisClass [[maybe_unused]] = theClass;                                               \
        using TheBaseClass = baseClass;                                                            \
        static const AFX_MSGMAP_ENTRY entries[] = {

// The zero entry ends the table, which carries no length. The base class must have a
// GetThisMessageMap of its own, or this does not compile.
#define END_MESSAGE_MAP()                                                                          \
    { 0, 0, nullptr }                                                                              \
    }                                                                                              \
    ;                                                                                              \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries};                     \
    return &map;                                                                                   \
    }

// The lambda captures nothing, so it converts to a plain AFX_PMSG. The cast is unchecked: the
// target must really be a ThisClass. A comma in the body must stand inside parentheses, or the
// preprocessor takes it for a second argument.
#define AFX_THUNK(body)                                                                            \
    [](CCmdTarget* target, [[maybe_unused]] WPARAM wParam,                                         \
       [[maybe_unused]] LPARAM lParam) -> LRESULT {                                                \
        [[maybe_unused]] ThisClass* self = static_cast<ThisClass*>(target);                        \
        body;                                                                                      \
    }

// The comma is part of the macro, so entries are listed with no separator. ON_COMMAND(5, OnGo)
// becomes an entry of WM_COMMAND, 5 and a function calling OnGo.
#define ON_COMMAND(id, memberFxn)                                                                  \
    { WM_COMMAND, UINT(id), AFX_THUNK(self->memberFxn(); return 0) }                               \
    ,
#define ON_WM_PAINT()                                                                              \
    { WM_PAINT, 0, AFX_THUNK(self->OnPaint(); return 0) }                                          \
    ,
#define ON_WM_TIMER()                                                                              \
    { WM_TIMER, 0, AFX_THUNK(self->OnTimer(UINT_PTR(wParam)); return 0) }                          \
    ,
#define ON_WM_CLOSE()                                                                              \
    { WM_CLOSE, 0, AFX_THUNK(self->OnClose(); return 0) }                                          \
    ,
#define ON_WM_SYSCOMMAND()                                                                         \
    { WM_SYSCOMMAND, 0, AFX_THUNK(self->OnSysCommand(UINT(wParam), lParam); return 0) }            \
    ,
// Unlike the entries above, this passes the handler's own result back, as a handle cast to an
// integer.
#define ON_WM_QUERYDRAGICON()                                                                      \
    {WM_QUERYDRAGICON, 0, AFX_THUNK(return reinterpret_cast<LRESULT>(self->OnQueryDragIcon()))},
