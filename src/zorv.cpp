// The unit. It never looks at the terrain: every neighbouring cell can be turned to and
// stepped into, and a press elsewhere is ignored.
#include "zorv.h"

#include "bitmap.h"
#include "dialog.h"
#include "hexes.h"

#include <cassert>
#include <cstdlib>

ZORV zorv;

void ZorvInit()
{
    zorv.hi = HEXINDEX{0, 0};
    zorv.iDirection = 2;
    for (LONG i = 0; i < 6; i++) {
        zorv.hbm[i] = BitmapLoad(IDB_ZORV + static_cast<ULONG>(i));
    }
}

void ZorvErase()
{
    HexFillDraw(zorv.hi);
}

void ZorvDraw()
{
    POINTL ptl = HexCoord(zorv.hi);
    BitmapDraw(zorv.hbm[zorv.iDirection], hbmHexMask, POINTL{ptl.x - 7, ptl.y});
}

void ZorvMove(HEXINDEX hi)
{
    // The hit test reports only cells of the grid, so dy is never 0 for a neighbour.
    assert((hi.c - hi.r) % 2 == 0);
    LONG dx = hi.c - zorv.hi.c;
    LONG dy = hi.r - zorv.hi.r;
    if (std::abs(dx) > 1 || std::abs(dy) > 2 || (dx == 0 && dy == 0)) {
        return;
    }

    // The half-row difference names the direction; the column only tells left from right.
    LONG iDir;
    if (dy == 2) {
        iDir = 2;
    } else if (dy == 1) {
        iDir = dx > 0 ? 1 : 3;
    } else if (dy == -1) {
        iDir = dx > 0 ? 0 : 4;
    } else {
        iDir = 5;
    }

    if (iDir == zorv.iDirection) {
        ZorvErase();
        zorv.hi = hi;
    } else {
        zorv.iDirection = iDir;
    }
    ZorvDraw();
}
