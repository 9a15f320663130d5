// Runs the core's message queue up to a message posted for the purpose: what was queued before
// it is dispatched, the paints that came due on the way included.
#pragma once

#include "pm.h"

// Posts sentinel to hwnd and dispatches until it comes back; false when WM_QUIT came first.
inline bool DispatchUntilPosted(HAB hab, HWND hwnd, ULONG sentinel)
{
    WinPostMsg(hwnd, sentinel, MPVOID, MPVOID);
    QMSG qmsg{};
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) {
        WinDispatchMsg(hab, &qmsg);
        if (qmsg.msg == sentinel) {
            return true;
        }
    }
    return false;
}
