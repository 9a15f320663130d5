// Edit mode's painting. A stroke follows the pointer pixel by pixel between the positions it is
// told of, so that a fast drag leaves no cell on its way unpainted, and paints each cell once.
#include "edit.h"

#include "hexes.h"
#include "history.h"
#include "zorv.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

static BOOL fStroke;
static POINTL ptlStroke;                          // where the pointer was last seen
static BOOL afPainted[MAP_COLUMNS][MAP_HALFROWS]; // cells the stroke has painted

// Paints cell hi with the current terrain as a press does, redrawing it and the unit on top.
static void EditPaintCell(HEXINDEX hi)
{
    afPainted[hi.c][hi.r] = TRUE;
    HistSetCell(hi, iCurTer);
    HexFillDraw(hi);
    if (hi == zorv.hi) {
        ZorvDraw();
    }
}

// Sets the connected region of cells that hold hi's terrain (six neighbours, within the grid) to
// iTerrain through the history's open step, stores its cells in ahi and returns their number;
// none when hi holds iTerrain already. Draws nothing.
static LONG EditFillRegion(HEXINDEX hi, LONG iTerrain, HEXINDEX ahi[MAP_CELLS])
{
    const LONG iFrom = amap[hi.c][hi.r].iTerrain;
    if (iFrom == iTerrain) {
        return 0;
    }
    // A cell is set as it is queued, so none is queued twice.
    LONG cQueued = 0;
    HistSetCell(hi, iTerrain);
    ahi[cQueued++] = hi;
    for (LONG iNext = 0; iNext < cQueued; iNext++) {
        for (LONG iSide = 0; iSide < 6; iSide++) {
            const HEXINDEX hiNext = HexFromSide(ahi[iNext], iSide);
            if (HexOnGrid(hiNext) && amap[hiNext.c][hiNext.r].iTerrain == iFrom) {
                HistSetCell(hiNext, iTerrain);
                ahi[cQueued++] = hiNext;
            }
        }
    }
    return cQueued;
}

void EditPress(POINTL ptl, HEXINDEX hi, BOOL fCell, BOOL fFill)
{
    EditEnd();
    if (fFill) {
        if (!fCell) {
            return;
        }
        HEXINDEX ahi[MAP_CELLS];
        HistBeginStep(HIST_FILL);
        const LONG cCells = EditFillRegion(hi, iCurTer, ahi);
        HistEndStep();
        BOOL fUnit = FALSE;
        for (LONG i = 0; i < cCells; i++) {
            HexFillDraw(ahi[i]);
            fUnit = fUnit || ahi[i] == zorv.hi;
        }
        if (fUnit) {
            ZorvDraw();
        }
        return;
    }
    HistBeginStep(HIST_PAINT);
    fStroke = TRUE;
    ptlStroke = ptl;
    for (auto& afColumn : afPainted) {
        for (BOOL& f : afColumn) {
            f = FALSE;
        }
    }
    if (fCell) {
        EditPaintCell(hi);
    }
}

// Returns lNum * i / lDen (0 < i <= lDen) rounded to the nearest whole number, halves away from
// zero; pointer coordinates are 16-bit, so the product takes 64 bits.
static LONG EditRound(LONG lNum, LONG i, LONG lDen)
{
    const std::int64_t llNum = std::int64_t{lNum} * i;
    const std::int64_t llDen = lDen;
    const std::int64_t llQuotient = (2 * (llNum < 0 ? -llNum : llNum) + llDen) / (2 * llDen);
    return static_cast<LONG>(llNum < 0 ? -llQuotient : llQuotient);
}

void EditDrag(POINTL ptl)
{
    if (!fStroke) {
        return;
    }
    // The pixels of the line from the last position, which was looked at already, to ptl: the
    // longer distance in steps of one pixel, the shorter rounded.
    const LONG dx = ptl.x - ptlStroke.x;
    const LONG dy = ptl.y - ptlStroke.y;
    const LONG cSteps = std::max(std::abs(dx), std::abs(dy));
    for (LONG i = 1; i <= cSteps; i++) {
        const POINTL ptlAt = {ptlStroke.x + EditRound(dx, i, cSteps),
                              ptlStroke.y + EditRound(dy, i, cSteps)};
        HEXINDEX hi;
        if (HexLocate(ptlAt, &hi) && !afPainted[hi.c][hi.r]) {
            EditPaintCell(hi);
        }
    }
    ptlStroke = ptl;
}

void EditEnd()
{
    if (fStroke) {
        fStroke = FALSE;
        HistEndStep();
    }
}

BOOL EditPainting()
{
    return fStroke;
}
