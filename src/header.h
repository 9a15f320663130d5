// Shared record types and the globals that several modules read: the map grid, the terrain
// table, the unit, the targeting record and the display's colour count.
#pragma once

#include "pm.h"

#include <atomic>

// A cell index: column c (0 at the left) and half-row r (0 at the bottom).
struct HEXINDEX {
    LONG c;
    LONG r;
};

constexpr bool operator==(const HEXINDEX& a, const HEXINDEX& b)
{
    return a.c == b.c && a.r == b.r;
}

inline constexpr LONG MAP_COLUMNS = 21;
inline constexpr LONG MAP_HALFROWS = 29;
inline constexpr LONG MAP_CELLS = 305; // of the grid's 609 records, those with c, r of one parity

// One record of the map grid.
struct MAP {
    LONG iTerrain; // index into ater, 0..10
    LONG iHeight;  // carried through map files, read by nothing
};

// The map as it is shown at zoom 1 and saved as a picture: the client area's size in pixels,
// which holds every cell of the grid.
inline constexpr LONG CLIENT_WIDTH = 490;
inline constexpr LONG CLIENT_HEIGHT = 390;

inline constexpr LONG TERRAIN_COUNT = 11;

struct TERRAIN {
    LONG iMenuID;     // Terrain menu item that selects this type
    HBITMAP hbm;      // picture, or 0 for a filled hexagon
    BYTE bColor;      // fill colour index
    BYTE bPattern;    // fill pattern
    LONG iVisibility; // added to the visibility sum of a line of sight
};

// The targeting record; one instance, all zero at load.
struct TARGET {
    std::atomic<BOOL> fActive; // TRUE while a targeting operation runs
    HEXINDEX hiStart;          // origin cell
    HEXINDEX hiEnd;            // far end
    POINTL ptlStart;           // midpoint of hiStart
    POINTL ptlEnd;             // midpoint of hiEnd
    float m;                   // slope of the line of sight, pixels
    float b;                   // y of the line of sight at x = 0
    LONG dx;                   // ptlEnd.x - ptlStart.x at the last set-up; 0 for a vertical line
    HPS hpsLine;
    HPS hpsHighlight;
    HPS hpsPath;
    TID tid; // highlight thread most recently started
};

// The unit.
struct ZORV {
    HEXINDEX hi;     // its cell, always a cell of the grid
    LONG iDirection; // facing, a side number 0..5
    HBITMAP hbm[6];  // picture for each facing
};

extern MAP amap[MAP_COLUMNS][MAP_HALFROWS]; // hexes
extern TERRAIN ater[TERRAIN_COUNT];         // terrain
extern HBITMAP hbmHexMask;                  // hexes
extern HPS hpsHex;                          // hexes
extern TARGET target;                       // target
extern ZORV zorv;                           // zorv
extern LONG lNumColors;                     // window
extern LONG iMode;                          // menu
extern LONG iCurTer;                        // menu
extern BOOL fMapEdited; // files: cells painted since the map was last loaded or saved
// files: the file the map was last loaded from or saved to, an absolute path; empty for a new map
extern CHAR szMapFile[CCHMAXPATH];
