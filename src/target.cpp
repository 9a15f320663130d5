// The targeting tool: a white exclusive-or line from the unit's cell to the cell under the
// pointer, the red hex path along its line of sight, the readouts of the Targetting box, and the
// start and stop of the origin highlight thread.
#include "target.h"

#include "dialog.h"
#include "explain.h"
#include "hexes.h"
#include "window.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

TARGET target;

// Posted when the operation ends, so that the highlight thread's pauses end at once.
static HEV hevStop;
// Posted once the ended operation's line and path are erased (or wiped by a repaint).
static HEV hevErased;

// Tells the highlight thread that the operation is over and its line erased, and waits for it.
// Its waits end at once, so this returns after at most two outlines. The flag is cleared here
// too, so that no caller can wait for a thread that still believes its operation runs.
static void TgtJoinHighlight()
{
    target.fActive = FALSE;
    DosPostEventSem(hevStop);
    DosPostEventSem(hevErased);
    if (target.tid != NULLHANDLE) {
        DosWaitThread(&target.tid, DCWW_WAIT);
        target.tid = NULLHANDLE;
    }
}

// Draws the line and then the path of the record as it stands; drawing them again erases them.
static void TgtDrawLineAndPath()
{
    GpiMove(target.hpsLine, &target.ptlStart);
    GpiLine(target.hpsLine, &target.ptlEnd);
    TgtShowPath();
    ExplainMark();
}

static void TgtShowReadout(ULONG idItem, LONG lValue)
{
    CHAR szBuffer[33];
    std::to_chars_result result = std::to_chars(szBuffer, szBuffer + sizeof szBuffer - 1, lValue);
    *result.ptr = '\0';
    WinSetDlgItemText(hwndInfoBox, idItem, szBuffer);
}

void TgtInitialize(HWND hwnd)
{
    target.fActive = FALSE;
    target.hpsLine = WinGetPS(hwnd);
    target.hpsHighlight = WinGetPS(hwnd);
    target.hpsPath = WinGetPS(hwnd);
    GpiSetColor(target.hpsLine, CLR_WHITE);
    GpiSetMix(target.hpsLine, FM_XOR);
    GpiSetColor(target.hpsPath, CLR_RED);
    GpiSetMix(target.hpsPath, FM_XOR);
    DosCreateEventSem(nullptr, &hevStop, 0, FALSE);
    DosCreateEventSem(nullptr, &hevErased, 0, FALSE);
}

void TgtShutdown()
{
    TgtJoinHighlight();
    WinReleasePS(target.hpsLine);
    WinReleasePS(target.hpsHighlight);
    WinReleasePS(target.hpsPath);
    target.hpsLine = NULLHANDLE;
    target.hpsHighlight = NULLHANDLE;
    target.hpsPath = NULLHANDLE;
    DosCloseEventSem(hevStop);
    DosCloseEventSem(hevErased);
    hevStop = NULLHANDLE;
    hevErased = NULLHANDLE;
}

void TgtStart(HEXINDEX hi)
{
    // Only one highlight thread draws at a time: an earlier one has been told to stop by the
    // end of its operation and is waited for here.
    TgtJoinHighlight();
    ULONG ulPostCount;
    DosResetEventSem(hevStop, &ulPostCount);
    DosResetEventSem(hevErased, &ulPostCount);

    target.fActive = TRUE;
    target.hiStart = hi;
    target.hiEnd = hi;
    target.ptlStart = HexMidpoint(hi);
    target.ptlEnd = target.ptlStart;
    if (DosCreateThread(&target.tid, HexHighlight, 0, CREATE_READY | STACK_SPARSE, 4096) !=
        NO_ERROR) {
        target.tid = NULLHANDLE;
    }
}

void TgtMove(HEXINDEX hi)
{
    if (hi == target.hiEnd) {
        return;
    }
    if (target.hiEnd != target.hiStart) {
        TgtDrawLineAndPath();
    }
    target.hiEnd = hi;
    target.ptlEnd = HexMidpoint(hi);
    TgtInitPath();
    if (target.hiEnd != target.hiStart) {
        TgtDrawLineAndPath();
    }
    TgtShowReadout(IDT_ANGLE, GetAngle());
    TgtShowReadout(IDT_RANGE, GetRange());
    TgtShowReadout(IDT_VISIBILITY, GetVisibility());
    ExplainShow();
}

void TgtEnd()
{
    target.fActive = FALSE;
    if (target.hiEnd != target.hiStart) {
        TgtDrawLineAndPath();
    }
    // Only now may the thread draw its final black outline: after the last erase.
    TgtJoinHighlight();
}

void TgtCancel()
{
    TgtJoinHighlight();
}

LONG GetAngle()
{
    LONG dx = target.ptlEnd.x - target.ptlStart.x;
    LONG dy = target.ptlEnd.y - target.ptlStart.y;
    double dRadians = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
    return static_cast<LONG>(dRadians * 180.0 / 3.141592653589793);
}

LONG GetRange()
{
    LONG dx = std::abs(target.hiEnd.c - target.hiStart.c);
    LONG dy = std::abs(target.hiEnd.r - target.hiStart.r);
    LONG d = dy - dx;
    if (d > 0) {
        return dx + d / 2;
    }
    return dx;
}

void TgtInitPath()
{
    target.dx = target.ptlEnd.x - target.ptlStart.x;
    if (target.dx == 0) {
        return;
    }
    double dy = target.ptlEnd.y - target.ptlStart.y;
    target.m = static_cast<float>(dy / target.dx);
    target.b = static_cast<float>(target.ptlStart.y - target.ptlStart.x * double{target.m});
}

BOOL Intersect(POINTL ptl1, POINTL ptl2)
{
    if (target.dx == 0) {
        return std::min(ptl1.x, ptl2.x) <= target.ptlStart.x &&
               target.ptlStart.x <= std::max(ptl1.x, ptl2.x);
    }
    double dRise = ptl2.y - ptl1.y;
    float ms = static_cast<float>(dRise / (ptl2.x - ptl1.x));
    float bs = static_cast<float>(ptl1.y - ptl1.x * double{ms});
    if (ms == target.m) {
        return FALSE;
    }
    float f = static_cast<float>((double{target.b} - bs) / (double{ms} - target.m));
    LONG x = static_cast<LONG>(f);
    return std::min(ptl1.x, ptl2.x) <= x && x <= std::max(ptl1.x, ptl2.x) &&
           std::min(target.ptlStart.x, target.ptlEnd.x) <= x &&
           x <= std::max(target.ptlStart.x, target.ptlEnd.x);
}

LONG NextHexSide(HEXINDEX hi, LONG iSide)
{
    for (int iTest = 0; iTest < 4; iTest++) {
        iSide = (iSide + 1) % 6;
        POINTL ptl1;
        POINTL ptl2;
        HexPointFromSide(hi, iSide, &ptl1, &ptl2);
        if (Intersect(ptl1, ptl2)) {
            return iSide;
        }
    }
    return (iSide + 1) % 6;
}

LONG TgtWalk(BOOL fPath, HEXINDEX ahi[TGT_MAXCELLS])
{
    LONG iSide = HexFirstSide(target.hiStart, target.hiEnd);
    if (iSide < 0) {
        return 0;
    }
    HEXINDEX hi = target.hiStart;
    LONG cCells = 0;
    if (fPath) {
        hi = HexFromSide(hi, iSide);
        ahi[cCells++] = hi;
    }
    while (cCells < TGT_MAXCELLS && hi != target.hiEnd && (cCells == 0 || hi != target.hiStart)) {
        iSide = NextHexSide(hi, (iSide + 3) % 6);
        hi = HexFromSide(hi, iSide);
        ahi[cCells++] = hi;
    }
    return cCells;
}

void TgtShowPath()
{
    HEXINDEX ahi[TGT_MAXCELLS];
    LONG cCells = TgtWalk(TRUE, ahi);
    if (cCells == 0) {
        return;
    }
    POINTL ptl = HexMidpoint(target.hiStart);
    GpiMove(target.hpsPath, &ptl);
    for (LONG i = 0; i < cCells; i++) {
        ptl = HexMidpoint(ahi[i]);
        GpiLine(target.hpsPath, &ptl);
    }
}

LONG GetVisibility()
{
    if (target.hiStart == target.hiEnd) {
        return 0;
    }
    HEXINDEX ahi[TGT_MAXCELLS];
    LONG cCells = TgtWalk(FALSE, ahi);
    if (cCells == 0) {
        return -1;
    }
    HEXINDEX hiLast = ahi[cCells - 1];
    if (hiLast != target.hiEnd && hiLast != target.hiStart) {
        return -1;
    }
    LONG iVis = 0;
    for (LONG i = 0; i < cCells; i++) {
        if (HexOnGrid(ahi[i])) {
            iVis += ater[amap[ahi[i].c][ahi[i].r].iTerrain].iVisibility;
        }
    }
    return iVis;
}

void TgtPause(ULONG ulMsec)
{
    DosWaitEventSem(hevStop, ulMsec);
}

void TgtWaitErased()
{
    DosWaitEventSem(hevErased, SEM_INDEFINITE_WAIT);
}
