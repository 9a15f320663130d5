// The person's input as hosts deliver it: mouse messages for a client, the close of a top-level
// window and its move by the desktop. Everything is posted, in the order it arrives.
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

// A frame's close request goes to its client (the frame itself when it has none); a dialog's to
// the dialog.
void InputClose(HWND hwndTopLevel)
{
    const win::Window* window = win::Find(hwndTopLevel);
    if (!window || !win::IsTopLevel(*window)) {
        return;
    }
    const HWND client = WinWindowFromID(hwndTopLevel, FID_CLIENT);
    WinPostMsg(client != NULLHANDLE ? client : hwndTopLevel, WM_CLOSE, MPVOID, MPVOID);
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
