// Why a target is hidden: the cells the visibility walk enters, what each adds to the sum, and
// the cell where the sum first rises above 0, the one that blocks the line of sight. Shown, while
// the person asks for it, in a "Line of sight" box below the Targetting box, with the blocking
// cell marked on the map in exclusive-or.
#pragma once

#include "header.h"
#include "target.h"

// One cell the visibility walk enters.
struct EXPLAINCELL {
    HEXINDEX hi;
    LONG iTerrain; // index into ater, -1 for a cell off the grid
    LONG iAdded;   // what it adds to the sum
    LONG iSum;     // the sum with it
};

// The explanation of the targeting record's line of sight.
struct EXPLAIN {
    BOOL fWalk;  // FALSE: no walk to add up (the visibility reads -1)
    LONG iSum;   // the sum, as the visibility readout shows it
    LONG iBlock; // index of the blocking cell in acell, -1 when nothing blocks
    LONG cCells;
    EXPLAINCELL acell[TGT_MAXCELLS];
};

// TRUE while the person asks to be shown why a target is hidden.
extern BOOL fExplain;
// The Line of sight box, loaded the first time it is asked for.
extern HWND hwndExplain;

// Explains the targeting record's line as the visibility readout adds it up.
void ExplainLine(EXPLAIN* pex);
// Turns the explanation on or off: the box is shown or hidden and, during targeting, the mark
// drawn or erased.
void ExplainToggle();
// Draws the mark on the blocking cell of the record's line in exclusive-or; a second call with the
// record unchanged erases it. Nothing while the explanation is off.
void ExplainMark();
// Writes the explanation of the record's line into the box. Nothing while it is off.
void ExplainShow();
