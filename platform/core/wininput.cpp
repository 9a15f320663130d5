// The person's input as hosts deliver it: mouse messages for a client, the close of a top-level
// window, the end of the desktop's session, a key pressed in a window or a client and a window's
// move by the desktop. Everything is posted, in the order it arrives, but the session's save.
#include "winstate.h"

#include <cassert>

namespace pm {

// There is no capture: the host delivers a move or a release only when it is over the client.
// A zoomed client's window pixels go to the surface pixel they show (rounded down, also left of
// and below the window). Coordinates travel as 16-bit words; the program reads them unsigned.
void InputMouse(HWND hwndClient, ULONG msg, LONG x, LONG y, USHORT fsInput)
{
    assert(msg == WM_MOUSEMOVE || msg == WM_BUTTON1DOWN || msg == WM_BUTTON1UP);
    const win::Window* client = win::Find(hwndClient);
    const LONG zoom = client && client->surface ? client->zoom : 1;
    auto toSurface = [zoom](LONG l) { return l >= 0 ? l / zoom : -((zoom - 1 - l) / zoom); };
    WinPostMsg(hwndClient, msg,
               MPFROM2SHORT(static_cast<USHORT>(toSurface(x)), static_cast<USHORT>(toSurface(y))),
               MPFROM2SHORT(0, fsInput));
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
    case Key::Enter:
        return VK_NEWLINE;
    case Key::Space:
        return VK_SPACE;
    case Key::Home:
        return VK_HOME;
    case Key::Left:
        return VK_LEFT;
    case Key::Up:
        return VK_UP;
    case Key::Right:
        return VK_RIGHT;
    case Key::Down:
        return VK_DOWN;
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
void InputKey(HWND hwnd, Key key, bool shift)
{
    const win::Window* window = win::Find(hwnd);
    if (!window || (!win::IsTopLevel(*window) && window->kind != WindowKind::Client)) {
        return;
    }
    const USHORT flags = shift ? KC_VIRTUALKEY | KC_SHIFT : KC_VIRTUALKEY;
    const HWND target = win::IsTopLevel(*window) ? InputTarget(hwnd) : hwnd;
    WinPostMsg(target, WM_CHAR, MPFROM2SHORT(flags, 1), MPFROM2SHORT(0, VirtualKey(key)));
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
