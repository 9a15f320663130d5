// Why a target is hidden. The walk is the visibility readout's own, so the sum shown here and the
// readout agree whatever the map holds.
#include "explain.h"

#include "access.h"
#include "dialog.h"
#include "hexes.h"
#include "terrain.h"
#include "window.h"

#include <cstdio>
#include <string>

// Adds up the visibility of the cells on the targeting record's line and shows the result twice,
// as text in a box and as an exclusive-or cross on the map. ExplainLine works everything out
// afresh from the record into a caller's EXPLAIN, and both ExplainMark and ExplainShow start from
// it. ExplainToggle flips the shared flag that lets those two act, and loads the box and the
// mark's presentation space before their first use.
BOOL fExplain = FALSE;

HWND hwndExplain;
static HPS hpsMark;

// The gap between the Targetting box and this one below it.
static constexpr LONG EXPLAIN_GAP = 10;
// Half the span of the mark's two strokes across the blocking cell's middle.
static constexpr LONG MARK_HALF = 5;

static BOOL ExplainOnGrid(HEXINDEX hi)
{
    return hi.c >= 0 && hi.c < MAP_COLUMNS && hi.r >= 0 && hi.r < MAP_HALFROWS;
}

// Only the first cCells entries of acell are filled. Start and end on one cell give a valid walk
// with no cells and a sum of 0.
void ExplainLine(EXPLAIN* pex)
{
    pex->fWalk = TRUE;
    pex->iSum = 0;
    pex->iBlock = -1;
    pex->cCells = 0;
    if (target.hiStart == target.hiEnd) {
        return;
    }
    HEXINDEX ahi[TGT_MAXCELLS];
    const LONG cCells = TgtWalk(FALSE, ahi);
    // A walk is accepted when its last cell is either end of the line; an empty one, or one that
    // stops elsewhere, has no sum.
    if (cCells == 0 || (ahi[cCells - 1] != target.hiEnd && ahi[cCells - 1] != target.hiStart)) {
        pex->fWalk = FALSE;
        pex->iSum = -1;
        return;
    }
    for (LONG i = 0; i < cCells; i++) {
        EXPLAINCELL& cell = pex->acell[i];
        cell.hi = ahi[i];
        cell.iTerrain = ExplainOnGrid(ahi[i]) ? amap[ahi[i].c][ahi[i].r].iTerrain : -1;
        cell.iAdded = cell.iTerrain >= 0 ? ater[cell.iTerrain].iVisibility : 0;
        pex->iSum += cell.iAdded;
        cell.iSum = pex->iSum;
        // Cells adding 0, 2 and 1 give sums 0, 2 and 3, and iBlock stays at index 1. A cell off
        // the grid adds 0, so it can never be the blocking one.
        if (pex->iBlock < 0 && pex->iSum > 0) {
            pex->iBlock = i;
        }
    }
    pex->cCells = cCells;
}

// Loads the box below the Targetting box and gets the mark's presentation space, once.
static void ExplainOpenBox()
{
    if (hwndExplain != NULLHANDLE) {
        return;
    }
    hwndExplain = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, IDD_EXPLAIN, nullptr);
    // Below the Targetting box, lefts level, wherever that is now.
    SWP swpTarget;
    RECTL rclBox;
    WinQueryWindowPos(hwndInfoBox, &swpTarget);
    WinQueryWindowRect(hwndExplain, &rclBox);
    // y grows upward: with the Targetting box at y 300 and this box 120 high, it goes to 170, its
    // top 10 below.
    WinSetWindowPos(hwndExplain, NULLHANDLE, swpTarget.x, swpTarget.y - EXPLAIN_GAP - rclBox.yTop,
                    0, 0, SWP_MOVE);
    hpsMark = WinGetPS(hwndClient);
    GpiSetColor(hpsMark, CLR_YELLOW);
    GpiSetMix(hpsMark, FM_XOR);
}

void ExplainToggle()
{
    const BOOL fTargeting = target.fActive && target.hiEnd != target.hiStart;
    // The old mark must be erased while fExplain is still TRUE, since ExplainMark does nothing
    // once it is FALSE.
    if (fExplain && fTargeting) {
        ExplainMark();
    }
    fExplain = !fExplain;
    WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(IDM_EXPLAIN, TRUE),
               MPFROM2SHORT(MIA_CHECKED, fExplain ? MIA_CHECKED : 0));
    if (fExplain) {
        ExplainOpenBox();
        if (fTargeting) {
            ExplainMark();
        }
        ExplainShow();
    }
    WinSetWindowPos(hwndExplain, NULLHANDLE, 0, 0, 0, 0, fExplain ? SWP_SHOW : SWP_HIDE);
}

// Erasing recomputes the cell, so call this before the record changes and again afterwards, or a
// stale cross stays on the map.
void ExplainMark()
{
    if (!fExplain) {
        return;
    }
    EXPLAIN ex;
    ExplainLine(&ex);
    if (ex.iBlock < 0) {
        return;
    }
    const POINTL ptlMid = HexMidpoint(ex.acell[ex.iBlock].hi);
    POINTL ptl1{ptlMid.x - MARK_HALF, ptlMid.y - MARK_HALF};
    POINTL ptl2{ptlMid.x + MARK_HALF, ptlMid.y + MARK_HALF};
    GpiMove(hpsMark, &ptl1);
    GpiLine(hpsMark, &ptl2);
    ptl1 = POINTL{ptlMid.x - MARK_HALF, ptlMid.y + MARK_HALF};
    ptl2 = POINTL{ptlMid.x + MARK_HALF, ptlMid.y - MARK_HALF};
    GpiMove(hpsMark, &ptl1);
    GpiLine(hpsMark, &ptl2);
}

void ExplainShow()
{
    if (!fExplain) {
        return;
    }
    EXPLAIN ex;
    ExplainLine(&ex);
    CHAR szName[40];
    std::string strBlocked;
    std::string strCells;
    if (!ex.fWalk) {
        strBlocked = "No line of sight to trace";
    } else if (ex.iBlock < 0) {
        strBlocked = "Blocked by: nothing";
    } else {
        const EXPLAINCELL& cell = ex.acell[ex.iBlock];
        AccessCellName(cell.hi, szName, sizeof szName);
        strBlocked = std::string("Blocked by: ") + TerrainName(cell.iTerrain) + ", " + szName;
    }
    // Without a walk cCells is 0, so the empty text clears the previous list.
    for (LONG i = 0; i < ex.cCells; i++) {
        const EXPLAINCELL& cell = ex.acell[i];
        AccessCellName(cell.hi, szName, sizeof szName);
        CHAR szLine[96];
        std::snprintf(szLine, sizeof szLine, "%s: %s +%ld, sum %ld\n", szName,
                      TerrainName(cell.iTerrain), static_cast<long>(cell.iAdded),
                      static_cast<long>(cell.iSum));
        strCells += szLine;
    }
    WinSetDlgItemText(hwndExplain, IDT_BLOCKED, strBlocked.c_str());
    WinSetDlgItemText(hwndExplain, IDT_CELLS, strCells.c_str());
}
