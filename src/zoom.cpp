// The zoom of the map: the frame sized to the map shown at a zoom, the Targetting box moved
// beside it, the zoom kept in the user's profile, and the View menu's items following it.
#include "zoom.h"

#include "dialog.h"
#include "window.h"

#include <algorithm>
#include <cstdio>

static const char szProfileApp[] = "zandrel";
static const char szProfileZoom[] = "zoom";

static LONG cyBars; // the title bar and the menu bar, as start-up measured them

// The largest zoom at which the frame fits the desktop, at least 1, at most ZOOM_MAX.
static LONG ZoomThatFits()
{
    RECTL rclDesktop;
    WinQueryWindowRect(HWND_DESKTOP, &rclDesktop);
    const LONG lFits =
        std::min(rclDesktop.xRight / CLIENT_WIDTH, (rclDesktop.yTop - cyBars) / CLIENT_HEIGHT);
    return std::clamp(lFits, LONG{1}, ZOOM_MAX);
}

// Zoom In and Out can be chosen while there is a larger or smaller zoom, Actual Size while the
// zoom is not 1.
static void ZoomShow()
{
    const LONG lZoom = WinQueryWindowZoom(hwndClient);
    const struct {
        USHORT usId;
        BOOL fEnabled;
    } aitem[] = {{IDM_ZOOMIN, lZoom < ZoomThatFits()},
                 {IDM_ZOOMOUT, lZoom > 1},
                 {IDM_ACTUALSIZE, lZoom != 1}};
    for (const auto& item : aitem) {
        WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(item.usId, TRUE),
                   MPFROM2SHORT(MIA_DISABLED, item.fEnabled ? 0 : MIA_DISABLED));
    }
}

void ZoomSet(LONG lZoom)
{
    lZoom = std::clamp(lZoom, LONG{1}, ZoomThatFits());
    if (lZoom != WinQueryWindowZoom(hwndClient)) {
        RECTL rclDesktop;
        WinQueryWindowRect(HWND_DESKTOP, &rclDesktop);
        SWP swp;
        WinQueryWindowPos(hwndFrame, &swp);
        // The whole map shows; the frame's top left corner stays, as far as the desktop allows.
        const LONG cx = CLIENT_WIDTH * lZoom;
        const LONG cy = CLIENT_HEIGHT * lZoom + cyBars;
        const LONG x = std::clamp(swp.x, LONG{0}, rclDesktop.xRight - cx);
        const LONG y = std::clamp(swp.y + swp.cy - cy, LONG{0}, rclDesktop.yTop - cy);
        WinSetWindowZoom(hwndClient, lZoom);
        WinSetWindowPos(hwndFrame, NULLHANDLE, x, y, cx, cy, SWP_MOVE | SWP_SIZE);
        // The box beside the frame again, tops level: right of it, or left where the desktop
        // has no room there.
        RECTL rclBox;
        WinQueryWindowRect(hwndInfoBox, &rclBox);
        const LONG cxBox = rclBox.xRight;
        LONG xBox = x + cx + BOX_GAP;
        if (xBox + cxBox > rclDesktop.xRight && x - BOX_GAP - cxBox >= 0) {
            xBox = x - BOX_GAP - cxBox;
        }
        WinSetWindowPos(hwndInfoBox, NULLHANDLE, std::min(xBox, rclDesktop.xRight - cxBox),
                        y + cy - rclBox.yTop, 0, 0, SWP_MOVE);
    }
    char szZoom[12];
    std::snprintf(szZoom, sizeof szZoom, "%ld", static_cast<long>(lZoom));
    PrfWriteProfileString(HINI_USERPROFILE, szProfileApp, szProfileZoom, szZoom);
    ZoomShow();
}

void ZoomStart(LONG cyFrameBars)
{
    cyBars = cyFrameBars;
    const LONG lZoom = PrfQueryProfileInt(HINI_USERPROFILE, szProfileApp, szProfileZoom, 1);
    if (lZoom != 1) {
        ZoomSet(lZoom);
    }
    ZoomShow();
}
