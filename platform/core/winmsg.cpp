// Anchor block, message queue and message loop: fetching, dispatching, posting and sending
// messages, and the default window procedure.
#include "winstate.h"

#include <cassert>

using pm::win::Find;
using pm::win::St;

HAB WinInitialize(ULONG)
{
    pm::win::State& st = St();
    if (st.hab == NULLHANDLE) {
        // Comes before the host starts up: a thread inherits the signal mask of the thread that
        // creates it, so one started earlier would lack the blocking set up here.
        pm::win::StartKeeping();
        st.hab = pm::Handles().AddBare(pm::HandleKind::AnchorBlock);
        pm::ActiveHost().Initialize();
    }
    return st.hab;
}

BOOL WinTerminate(HAB hab)
{
    pm::win::State& st = St();
    if (st.hab == NULLHANDLE || hab != st.hab) {
        return FALSE;
    }
    pm::win::DestroyAllWindows();
    // RemoveWindow drops the messages addressed to its window, but a WM_QUIT posted with
    // NULLHANDLE belongs to none and stays queued until this call.
    pm::win::ClearQueue();
    pm::Handles().Remove(pm::HandleKind::MessageQueue, st.hmq);
    pm::Handles().Remove(pm::HandleKind::AnchorBlock, st.hab);
    // Clears the class table and the announced set too. With hab back at NULLHANDLE, a second
    // WinTerminate returns FALSE and a later WinInitialize starts afresh.
    st = pm::win::State{};
    pm::win::EndKeeping();
    pm::ActiveHost().Terminate();
    return TRUE;
}

// A repeated call returns the handle already made. Message storage does not hang on this handle:
// PostToQueue never looks at hmq.
HMQ WinCreateMsgQueue(HAB hab, LONG)
{
    pm::win::State& st = St();
    if (st.hab == NULLHANDLE || hab != st.hab) {
        return NULLHANDLE;
    }
    if (st.hmq == NULLHANDLE) {
        st.hmq = pm::Handles().AddBare(pm::HandleKind::MessageQueue);
    }
    return st.hmq;
}

BOOL WinDestroyMsgQueue(HMQ hmq)
{
    pm::win::State& st = St();
    if (st.hmq == NULLHANDLE || hmq != st.hmq) {
        return FALSE;
    }
    pm::win::DestroyAllWindows();
    pm::win::ClearQueue();
    pm::Handles().Remove(pm::HandleKind::MessageQueue, st.hmq);
    st.hmq = NULLHANDLE;
    return TRUE;
}

namespace {

// The first window in creation order that needs painting and can be seen.
HWND WindowToPaint()
{
    // The map is ordered by handle, and handles only grow, which makes this creation order.
    for (const auto& [hwnd, window] : St().windows) {
        if (window->invalid && pm::win::IsShowing(*window)) {
            return hwnd;
        }
    }
    return NULLHANDLE;
}

} // namespace

// Queued messages come first, then painting, then sleep. WM_QUIT is still copied to pqmsg although
// the result is FALSE.
BOOL WinGetMsg(HAB, PQMSG pqmsg, [[maybe_unused]] HWND hwndFilter,
               [[maybe_unused]] ULONG msgFilterFirst, [[maybe_unused]] ULONG msgFilterLast)
{
    assert(hwndFilter == NULLHANDLE && msgFilterFirst == 0 && msgFilterLast == 0);
    assert(St().hmq != NULLHANDLE);
    if (pqmsg == nullptr || St().hmq == NULLHANDLE) {
        return FALSE;
    }
    for (;;) {
        QMSG qmsg{};
        if (pm::win::TakeFromQueue(qmsg)) {
            // PostToQueue stores 0,0, so the position is that of the fetch, not of the post.
            qmsg.ptl = pm::ActiveHost().PointerPosition();
            *pqmsg = qmsg;
            return qmsg.msg == WM_QUIT ? FALSE : TRUE;
        }
        // WM_PAINT is generated only when the queue is empty.
        if (const HWND hwnd = WindowToPaint()) {
            *pqmsg = QMSG{hwnd,
                          WM_PAINT,
                          MPVOID,
                          MPVOID,
                          pm::win::MessageTime(),
                          pm::ActiveHost().PointerPosition()};
            // The window's invalid flag is still set here; WinEndPaint or WinDefWindowProc clears
            // it.
            return TRUE;
        }
        // Drawing held back by this thread is finished before the wait, or it would stay unseen
        // while the thread sleeps.
        pm::Handles().FinishOwnPending();
        pm::ActiveHost().WaitForEvents();
    }
}

MRESULT WinDispatchMsg(HAB, PQMSG pqmsg)
{
    if (pqmsg == nullptr) {
        return 0;
    }
    return WinSendMsg(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (hwnd == NULLHANDLE) {
        return FALSE;
    }
    return pm::win::PostToQueue(hwnd, msg, mp1, mp2) ? TRUE : FALSE;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const pm::win::Window* window = Find(hwnd);
    if (!window || !window->proc) {
        return 0;
    }
    // The procedure may destroy the window: nothing of it is used after the call.
    const PFNWP proc = window->proc;
    return proc(hwnd, msg, mp1, mp2);
}

// Validating on WM_PAINT keeps a window whose procedure does not paint from being asked again.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM, MPARAM)
{
    switch (msg) {
    case WM_CLOSE:
        // The window is not destroyed here. WM_QUIT joins the end of the queue, so messages posted
        // earlier are still fetched first.
        pm::win::PostToQueue(NULLHANDLE, WM_QUIT, MPVOID, MPVOID);
        break;
    case WM_PAINT:
        if (pm::win::Window* window = Find(hwnd)) {
            window->invalid = false;
        }
        break;
    default:
        break;
    }
    return 0;
}
