// Cells of the grid and lines of sight between them, for the targeting tests and benchmarks
// that walk many lines without a window.
#pragma once

#include "header.h"
#include "hexes.h"
#include "target.h"

#include <vector>

// The 305 cells of the grid, column by column, each column from the bottom up.
inline std::vector<HEXINDEX> GridCells()
{
    std::vector<HEXINDEX> ahi;
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
            ahi.push_back(HEXINDEX{c, r});
        }
    }
    return ahi;
}

// Points the targeting record at the line from hiFrom to hiTo, as a move does, without drawing.
inline void SetLine(HEXINDEX hiFrom, HEXINDEX hiTo)
{
    target.hiStart = hiFrom;
    target.hiEnd = hiTo;
    target.ptlStart = HexMidpoint(hiFrom);
    target.ptlEnd = HexMidpoint(hiTo);
    TgtInitPath();
}
