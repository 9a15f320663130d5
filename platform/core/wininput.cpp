// The person's input as hosts deliver it: mouse messages for a client, the close of a top-level
// window, the end of the desktop's session, a key pressed in a window and its move by the
// desktop. Everything is posted, in the order it arrives, but the session's save.
#include "winstate.h"

#include <cassert>

namespace pm {

// There is no capture: the host delivers a move or a release only when it is over the client.
// Coordinates travel as 16-bit words; the program reads them unsigned.
void InputMouse(HWND hwndClient, ULONG msg, LONG x, LONG y)
{
    assert(msg == WM_MOUSEMOVE || msg == WM_BUTTON1DOWN || msg == WM_BUTTON1UP);
    WinPostMsg(hwndClient, msg, MPFROM2SHORT(static_cast<USHORT>(x), static_cast<USHORT>(y)),
               MPVOID);
}

namespace {

// Input for a top-level window goes to a frame's client (the frame itself when it has none) and
// to a dialog itself.
HWND InputTarget(HWND hwndTopLevel)
{
    const HWND client = WinWindowFromID(hwndTopLevel, FID_CLIENT);
    return client != NULLHANDLE ? client : hwndTopLevel;
}

USHORT VirtualKey(Key key)
{
    switch (key) {
    case Key::Escape:
        return VK_ESC;
    }
    assert(false && "a key without a virtual key");
    return 0;
}

} // namespace

void InputClose(HWND hwndTopLevel)
{
    const win::Window* window = win::Find(hwndTopLevel);
    if (!window || !win::IsTopLevel(*window) || (window->frameFlags & FCF_SYSMENU) == 0) {
        return;
    }
    WinPostMsg(InputTarget(hwndTopLevel), WM_CLOSE, MPVOID, MPVOID);
}

// Sent, not posted: the session manager waits for the answer. The first window that must stay
// is the answer; the others are not asked.
bool InputSaveApplication()
{
    for (const HWND hwnd : TopLevelWindows()) {
        if (win::Find(hwnd) != nullptr &&
            LONGFROMMR(WinSendMsg(InputTarget(hwnd), WM_SAVEAPPLICATION, MPVOID, MPVOID)) != 0) {
            return false;
        }
    }
    return true;
}

void InputSessionEnded()
{
    win::KeepPastEnd();
    win::PostToQueue(NULLHANDLE, WM_QUIT, MPVOID, MPVOID);
}

// A key travels as a WM_CHAR of a virtual key pressed once.
void InputKey(HWND hwndTopLevel, Key key)
{
    const win::Window* window = win::Find(hwndTopLevel);
    if (!window || !win::IsTopLevel(*window)) {
        return;
    }
    WinPostMsg(InputTarget(hwndTopLevel), WM_CHAR, MPFROM2SHORT(KC_VIRTUALKEY, 1),
               MPFROM2SHORT(0, VirtualKey(key)));
}

// The host moved the window itself, so it is not told again.
void InputMoved(HWND hwndTopLevel, POINTL ptl)
{
    win::Window* window = win::Find(hwndTopLevel);
    if (!window || !win::IsTopLevel(*window)) {
        return;
    }
    window->rect =
        RECTL{ptl.x, ptl.y, ptl.x + win::Width(window->rect), ptl.y + win::Height(window->rect)};
}

} // namespace pm
