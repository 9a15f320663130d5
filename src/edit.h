// Edit mode's painting: a stroke that paints each cell the pointer enters from press to release,
// and the fill of a connected region of one terrain. Each is one step of the edit history.
#pragma once

#include "header.h"

// Button 1 went down at ptl on cell hi (fCell FALSE: on no cell) in Edit mode. With fFill the
// connected region of the cells that hold hi's terrain (six neighbours, within the grid) is
// painted with iCurTer as one step; otherwise a stroke starts, and paints hi.
void EditPress(POINTL ptl, HEXINDEX hi, BOOL fCell, BOOL fFill);
// The pointer moved to ptl with button 1 held: every cell under the pixels on the way from the
// last position that the stroke has not painted yet is painted. Nothing without a stroke.
void EditDrag(POINTL ptl);
// Ends the stroke, if one runs, as one step of the history.
void EditEnd();
// Returns TRUE while a stroke runs.
BOOL EditPainting();
