// The keyboard's cell cursor: the cell the arrow keys move over the map and that Space and
// Enter press, shown by a focus outline that the desktop draws over the map, never into it.
#pragma once

#include "header.h"

// The cursor record; one instance.
struct CURSOR {
    HEXINDEX hi;  // the cell it points at, always a cell of the grid
    LONG rRun;    // the half-row where the current run of Left and Right presses began
    BOOL fRun;    // a run of Left and Right presses is under way
    BOOL fShown;  // the outline is shown: the keyboard has been used on the map
    BOOL fTarget; // the targeting operation under way was started by the keyboard
};

extern CURSOR cursor;

// Puts the cursor on the unit's cell, hidden, with no run and no keyboard targeting.
void CursorInit();
// Returns TRUE when hi is a cell of the grid.
BOOL CursorIsCell(HEXINDEX hi);
// Returns the cell an arrow key (VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN) leads to from hi: Up and
// Down the cell above or below in the column; Left and Right the neighbour in the next column
// on that side that lies nearer half-row rRun, the upper one on a tie. Returns hi itself when
// that cell is off the grid.
HEXINDEX CursorStep(HEXINDEX hi, USHORT usVk, LONG rRun);
// Moves the cursor by an arrow key, keeping the run of Left and Right presses (any other move
// ends it); returns TRUE when it moved.
BOOL CursorMove(USHORT usVk);
// Puts the cursor on cell hi of the grid, ending any run.
void CursorSet(HEXINDEX hi);
// Shows the outline around the cursor's cell, from now on.
void CursorShow();
