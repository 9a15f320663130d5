// Hex geometry, hit testing, the map grid's set-up and map drawing. Cells are placed by pure
// integer arithmetic on their index; the map is painted straight into the client window.
#include "hexes.h"

#include "bitmap.h"
#include "dialog.h"
#include "target.h"
#include "terrain.h"
#include "zorv.h"

#include <cassert>
#include <cmath>

MAP amap[MAP_COLUMNS][MAP_HALFROWS];
HBITMAP hbmHexMask;
HPS hpsHex;

const POINTL aptlHex[6] = {{14, 0}, {21, 12}, {14, 24}, {0, 24}, {-7, 12}, {0, 0}};

// Rows of a cell's hit region that have a half-width; the top row (dy = 24) takes 0, the span
// of the top edge, which keeps it apart from the cells above and beside.
static constexpr ULONG HEX_LIMIT_ROWS = 24;

POINTL HexCoord(HEXINDEX hi)
{
    return POINTL{23 * hi.c + 7, 13 * hi.r};
}

POINTL HexMidpoint(HEXINDEX hi)
{
    return POINTL{23 * hi.c + 14, 13 * hi.r + 12};
}

HEXINDEX HexFromSide(HEXINDEX hi, LONG iSide)
{
    switch (iSide) {
    case 0:
        return HEXINDEX{hi.c + 1, hi.r - 1};
    case 1:
        return HEXINDEX{hi.c + 1, hi.r + 1};
    case 2:
        return HEXINDEX{hi.c, hi.r + 2};
    case 3:
        return HEXINDEX{hi.c - 1, hi.r + 1};
    case 4:
        return HEXINDEX{hi.c - 1, hi.r - 1};
    default:
        return HEXINDEX{hi.c, hi.r - 2};
    }
}

void HexPointFromSide(HEXINDEX hi, LONG iSide, PPOINTL pptl1, PPOINTL pptl2)
{
    assert(iSide >= 0 && iSide < 6);
    POINTL ptl = HexCoord(hi);
    const POINTL& ptlFirst = aptlHex[iSide];
    const POINTL& ptlSecond = aptlHex[(iSide + 1) % 6];
    *pptl1 = POINTL{ptl.x + ptlFirst.x, ptl.y + ptlFirst.y};
    *pptl2 = POINTL{ptl.x + ptlSecond.x, ptl.y + ptlSecond.y};
}

LONG HexFirstSide(HEXINDEX hiFrom, HEXINDEX hiTo)
{
    LONG dx = hiTo.c - hiFrom.c;
    LONG dy = hiTo.r - hiFrom.r;

    // Along the half-row the line runs exactly through the left or right corner.
    if (dy == 0) {
        return -1;
    }
    if (dx == 0) {
        return dy > 0 ? 2 : 5;
    }
    // Three half-rows per column is the slope of the lines through the corners.
    float m = static_cast<float>(dy) / static_cast<float>(dx);
    double dSteep = std::fabs(static_cast<double>(m));
    if (dSteep == 3.0) {
        return -1;
    }
    if (dSteep > 3.0) {
        return dy > 0 ? 2 : 5;
    }
    if (m > 0.0f) {
        return dx > 0 ? 1 : 4;
    }
    return dx > 0 ? 0 : 3;
}

std::unique_ptr<ULONG[]> InitHexLimit(ULONG uiHeight)
{
    assert(uiHeight >= 1);
    std::unique_ptr<ULONG[]> HexLimit(new ULONG[uiHeight]);
    ULONG HalfWay = uiHeight / 2;
    // For an even height the last step overwrites the middle pair, swapped.
    for (ULONG ndx = 0; ndx <= HalfWay; ndx++) {
        ULONG v = (4 * ndx + 2) / 7;
        HexLimit[ndx] = v;
        HexLimit[uiHeight - 1 - ndx] = v;
    }
    return HexLimit;
}

BOOL HexOnGrid(HEXINDEX hi)
{
    return hi.c >= 0 && hi.c < MAP_COLUMNS && hi.r >= 0 && hi.r < MAP_HALFROWS;
}

BOOL HexInPoint(POINTL ptl, HEXINDEX hi)
{
    static std::unique_ptr<ULONG[]> Limits;

    POINTL ptlBase = HexCoord(hi);
    if (!Limits) {
        Limits = InitHexLimit(HEX_LIMIT_ROWS);
    }
    if (!HexOnGrid(hi)) {
        return FALSE;
    }
    if (hi.c % 2 == 1 && hi.r < 1) {
        return FALSE;
    }
    if (ptl.y < ptlBase.y || ptl.y > ptlBase.y + 24) {
        return FALSE;
    }
    ULONG ulRow = static_cast<ULONG>(ptl.y - ptlBase.y);
    LONG lHalfWidth = ulRow < HEX_LIMIT_ROWS ? static_cast<LONG>(Limits[ulRow]) : 0;
    return ptl.x >= ptlBase.x - lHalfWidth && ptl.x <= ptlBase.x + 14 + lHalfWidth;
}

BOOL HexLocate(POINTL ptl, HEXINDEX* phi)
{
    LONG GuessC = ptl.x < 21 ? 0 : (ptl.x - 7) / 23;
    // Division truncates toward zero; the odd-column subtrahend 14 (not 13) leaves the bottom
    // row of odd cells above half-row 1 in no cell.
    LONG GuessR = GuessC % 2 == 1 ? 2 * ((ptl.y - 14) / 26) + 1 : 2 * (ptl.y / 26);

    const HEXINDEX ahiCandidate[3] = {
        {GuessC, GuessR}, {GuessC + 1, GuessR + 1}, {GuessC + 1, GuessR - 1}};
    for (const HEXINDEX& hi : ahiCandidate) {
        if (HexInPoint(ptl, hi)) {
            *phi = hi;
            return TRUE;
        }
    }
    return FALSE;
}

void HexInitMap(HWND hwnd)
{
    LONG iTerrain = TerrainIdFromMenu(IDM_CLEAR_GROUND);
    hbmHexMask = BitmapLoad(IDB_HEXMASK);
    hpsHex = WinGetPS(hwnd);
    GpiSetBackMix(hpsHex, BM_OVERPAINT);
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
            amap[c][r].iTerrain = iTerrain;
            amap[c][r].iHeight = 0;
        }
    }
}

void HexDraw(HPS hps, HEXINDEX hi)
{
    POINTL ptl = HexCoord(hi);
    POINTL aptl[6];
    for (int i = 0; i < 5; i++) {
        aptl[i] = POINTL{ptl.x + aptlHex[i].x, ptl.y + aptlHex[i].y};
    }
    aptl[5] = ptl;
    GpiMove(hps, &ptl);
    GpiPolyLine(hps, 6, aptl);
}

void HexFillDraw(HEXINDEX hi)
{
    LONG iTerrain = amap[hi.c][hi.r].iTerrain;
    // Loading refuses maps with other indexes, and edits store only menu terrains.
    assert(iTerrain >= 0 && iTerrain < TERRAIN_COUNT);
    const TERRAIN& ter = ater[iTerrain];
    if (ter.hbm != NULLHANDLE) {
        POINTL ptl = HexCoord(hi);
        BitmapDraw(ter.hbm, hbmHexMask, POINTL{ptl.x - 7, ptl.y});
        return;
    }
    GpiSetColor(hpsHex, ter.bColor);
    GpiSetPattern(hpsHex, ter.bPattern);
    GpiBeginArea(hpsHex, BA_NOBOUNDARY | BA_ALTERNATE);
    HexDraw(hpsHex, hi);
    GpiEndArea(hpsHex);
}

void HexDrawMap(HWND hwnd)
{
    TgtCancel();

    RECTL rcl;
    HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
    WinQueryWindowRect(hwnd, &rcl);
    WinFillRect(hps, &rcl, CLR_BLACK);
    WinEndPaint(hps);

    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
            HexFillDraw(HEXINDEX{c, r});
        }
    }
    ZorvDraw();
}

void HexHighlight([[maybe_unused]] ULONG ulThreadArg)
{
    if (lNumColors > 16) {
        GpiCreateLogColorTable(target.hpsHighlight, 0, LCOLF_RGB, 0, 0, nullptr);
        if (target.fActive) {
            // One step of red per outline, four outlines a frame of the display (16 ms): about
            // a second from black to full red. The outlines of a frame are drawn back to back,
            // so that the thread wakes once a frame, as often as the window is shown.
            BYTE i = 0;
            do {
                for (int iStep = 0; iStep < 4 && target.fActive; iStep++) {
                    GpiSetColor(target.hpsHighlight, i * 65536);
                    HexDraw(target.hpsHighlight, target.hiStart);
                    i = static_cast<BYTE>(i + 1);
                }
                TgtPause(16);
            } while (target.fActive);
        }
        GpiCreateLogColorTable(target.hpsHighlight, LCOL_RESET, LCOLF_DEFAULT, 0, 0, nullptr);
    } else {
        while (target.fActive) {
            GpiSetColor(target.hpsHighlight, CLR_BLACK);
            HexDraw(target.hpsHighlight, target.hiStart);
            TgtPause(300);
            if (!target.fActive) {
                break;
            }
            GpiSetColor(target.hpsHighlight, CLR_RED);
            HexDraw(target.hpsHighlight, target.hiStart);
            TgtPause(300);
        }
    }
    // The last outline goes over the erased line and path, so that it stays clean black.
    TgtWaitErased();
    GpiSetColor(target.hpsHighlight, CLR_BLACK);
    HexDraw(target.hpsHighlight, target.hiStart);
}
