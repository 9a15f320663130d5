// The keyboard's cell cursor. Its outline is a polygon handed to the desktop, which draws it
// above the client's pixels: the map, its pictures and the targeting drawings never hold it.
#include "cursor.h"

#include "hexes.h"
#include "window.h"
#include "zorv.h"

#include <cstdlib>

CURSOR cursor;

void CursorInit()
{
    cursor = CURSOR{zorv.hi, zorv.hi.r, FALSE, FALSE, FALSE};
}

BOOL CursorIsCell(HEXINDEX hi)
{
    return hi.c >= 0 && hi.c < MAP_COLUMNS && hi.r >= 0 && hi.r < MAP_HALFROWS &&
           (hi.c + hi.r) % 2 == 0;
}

HEXINDEX CursorStep(HEXINDEX hi, USHORT usVk, LONG rRun)
{
    HEXINDEX hiNext = hi;
    switch (usVk) {
    case VK_UP:
        hiNext = HEXINDEX{hi.c, hi.r + 2};
        break;
    case VK_DOWN:
        hiNext = HEXINDEX{hi.c, hi.r - 2};
        break;
    case VK_LEFT:
    case VK_RIGHT: {
        const LONG c = usVk == VK_LEFT ? hi.c - 1 : hi.c + 1;
        const HEXINDEX hiUp{c, hi.r + 1};
        const HEXINDEX hiDown{c, hi.r - 1};
        if (!CursorIsCell(hiUp)) {
            hiNext = hiDown;
        } else if (!CursorIsCell(hiDown)) {
            hiNext = hiUp;
        } else {
            hiNext = std::abs(hiUp.r - rRun) <= std::abs(hiDown.r - rRun) ? hiUp : hiDown;
        }
        break;
    }
    default:
        break;
    }
    return CursorIsCell(hiNext) ? hiNext : hi;
}

// Hands the desktop the outline of the cursor's cell.
static void CursorOutline()
{
    const POINTL ptlBase = HexCoord(cursor.hi);
    POINTL aptl[6];
    for (int i = 0; i < 6; i++) {
        aptl[i] = POINTL{ptlBase.x + aptlHex[i].x, ptlBase.y + aptlHex[i].y};
    }
    WinSetFocusOutline(hwndClient, aptl, 6);
}

BOOL CursorMove(USHORT usVk)
{
    const BOOL fLevel = usVk == VK_LEFT || usVk == VK_RIGHT;
    if (fLevel && !cursor.fRun) {
        cursor.rRun = cursor.hi.r;
    }
    cursor.fRun = fLevel;
    const HEXINDEX hi = CursorStep(cursor.hi, usVk, cursor.rRun);
    if (hi == cursor.hi) {
        return FALSE;
    }
    cursor.hi = hi;
    if (cursor.fShown) {
        CursorOutline();
    }
    return TRUE;
}

void CursorSet(HEXINDEX hi)
{
    cursor.hi = hi;
    cursor.fRun = FALSE;
    if (cursor.fShown) {
        CursorOutline();
    }
}

void CursorShow()
{
    cursor.fShown = TRUE;
    CursorOutline();
}
