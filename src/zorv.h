// The unit: its cell, its facing, its six pictures and the rule by which a press on a
// neighbouring cell turns it towards that cell or steps it there.
#pragma once

#include "header.h"

// Places the unit on cell (0, 0) facing up and loads its six pictures. Draws nothing.
void ZorvInit();
// Redraws the unit's cell from the map, which removes the unit's picture.
void ZorvErase();
// Draws the unit's picture for its facing on its cell, on a black hexagon.
void ZorvDraw();
// Turns the unit to face the neighbouring cell hi or, when it faces it already, steps it there,
// and redraws it; does nothing at all for any cell that is not a neighbour.
void ZorvMove(HEXINDEX hi);
