// The map described to assistive technology. The description is rebuilt whole after every message
// that may change a cell, the unit, the cursor or the readouts; the platform tells only what
// changed.
#include "access.h"

#include "cursor.h"
#include "dialog.h"
#include "hexes.h"
#include "terrain.h"
#include "window.h"
#include "zorv.h"

#include <cstdio>
#include <string>

// AccessUpdate walks the grid in table order, composes a name and rectangle for the cells it finds
// and hands the whole table to the platform in one call. Columns are staggered by a half-row, so
// the row count rounds up to fit the longer ones: 9 half-rows would give 5 rows.
static constexpr LONG ACCESS_ROWS = (MAP_HALFROWS + 1) / 2;

// Indexed by zorv.iDirection, counterclockwise in steps of 60 degrees.
static const char* const aszFacing[6] = {"south-east", "north-east", "north",
                                         "north-west", "south-west", "south"};

// The table row of cell hi: 0 for the top cell of its column.
static LONG AccessRow(HEXINDEX hi)
{
    // The division drops the odd columns' half-row offset: with 9 half-rows, r = 8 and r = 7 both
    // give row 0.
    return (MAP_HALFROWS - 1 - hi.r) / 2;
}

void AccessCellName(HEXINDEX hi, PSZ psz, ULONG cch)
{
    std::snprintf(psz, cch, "row %ld, column %ld", static_cast<long>(AccessRow(hi)) + 1,
                  static_cast<long>(hi.c) + 1);
}

// The Targetting box's readouts, while targeting runs.
static std::string AccessReadouts()
{
    CHAR szRange[16];
    CHAR szAngle[16];
    CHAR szVisibility[16];
    WinQueryDlgItemText(hwndInfoBox, IDT_RANGE, sizeof szRange, szRange);
    WinQueryDlgItemText(hwndInfoBox, IDT_ANGLE, sizeof szAngle, szAngle);
    WinQueryDlgItemText(hwndInfoBox, IDT_VISIBILITY, sizeof szVisibility, szVisibility);
    // The range stands for all three readouts: while it is empty, none is told.
    if (szRange[0] == '\0') {
        return "";
    }
    return std::string("target: range ") + szRange + ", angle " + szAngle + ", visibility " +
           szVisibility;
}

void AccessUpdate(HWND hwnd)
{
    // Static because acell keeps bare pointers into these strings; a string must not change after
    // its c_str() is stored.
    static std::string astrName[MAP_COLUMNS * ACCESS_ROWS];
    static ACCESSCELL acell[MAP_COLUMNS * ACCESS_ROWS];
    static std::string strTarget;

    // Readouts belong to the target's end cell, so they are dropped when the cursor is elsewhere.
    const BOOL fTargeting = target.fActive && target.hiEnd == cursor.hi;
    strTarget = fTargeting ? AccessReadouts() : std::string();
    LONG ccell = 0;
    LONG iFocus = -1;
    for (LONG iRow = 0; iRow < ACCESS_ROWS; iRow++) {
        for (LONG c = 0; c < MAP_COLUMNS; c++) {
            // Inverse of AccessRow. With 9 half-rows, column 1 gives r = 7, 5, 3, 1 and then -1,
            // which is skipped; hence ccell, not row times columns, indexes the arrays.
            const HEXINDEX hi{c, MAP_HALFROWS - 1 - c % 2 - 2 * iRow};
            if (hi.r < 0) {
                continue;
            }
            CHAR szPlace[40];
            AccessCellName(hi, szPlace, sizeof szPlace);
            std::string& strName = astrName[ccell];
            strName = std::string(szPlace) + ": " + TerrainName(amap[hi.c][hi.r].iTerrain);
            if (hi == zorv.hi) {
                strName += std::string(", the unit, facing ") + aszFacing[zorv.iDirection];
            }
            const POINTL ptl = HexCoord(hi);
            // The box is 29 by 25, the size of a cell picture, and starts 7 left of HexCoord's
            // point: x = 100 gives 93 to 122.
            acell[ccell] = ACCESSCELL{iRow, c, RECTL{ptl.x - 7, ptl.y, ptl.x + 22, ptl.y + 25},
                                      strName.c_str(), nullptr};
            if (hi == cursor.hi) {
                iFocus = ccell;
                acell[ccell].pszDescription = strTarget.c_str();
            }
            ccell++;
        }
    }
    WinSetAccessibleTable(hwnd, "Map", ACCESS_ROWS, MAP_COLUMNS, acell, ccell, iFocus);
}
