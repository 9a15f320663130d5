// The targeting tool: the rubber-band line of sight from the unit to a cell, the hex path walked
// along it, the range, angle and visibility readouts, and the signals that pace and stop the
// origin highlight thread.
#pragma once

#include "header.h"

// The most cells a walk along the line of sight enters. Every walk on this grid that reaches the
// target or comes back to the origin does so within 47 cells; longer walks are cycles.
inline constexpr LONG TGT_MAXCELLS = 64;

// Clears the record's flag, gets the three presentation spaces of hwnd and sets the line's and
// the path's colour and exclusive-or mix; creates the highlight thread's two signals.
void TgtInitialize(HWND hwnd);
// Stops a running operation's highlight thread and waits for it, then releases the three
// presentation spaces and the signals.
void TgtShutdown();
// Starts an operation with origin and far end hi and starts the highlight thread, after the
// thread of the previous operation has ended. Draws nothing and writes no readout.
void TgtStart(HEXINDEX hi);
// Moves the far end to cell hi: erases the old line and path, draws the new ones unless hi is
// the origin and writes the angle, range and visibility readouts. Nothing when hi is the far end.
void TgtMove(HEXINDEX hi);
// Ends the operation: clears the flag, erases the line and path and waits for the highlight
// thread's final black outline. The readouts keep their values.
void TgtEnd();
// Ends the operation without erasing anything, for a repaint that wipes the whole window; waits
// for the highlight thread, whose final outline thus lands before the repaint.
void TgtCancel();

// Returns the direction from origin to far end in whole degrees, counter-clockwise from the
// right, truncated toward zero: -179..180, and 0 when the two midpoints are the same.
LONG GetAngle();
// Returns the number of steps between neighbouring cells from the origin to the far end.
LONG GetRange();

// Sets the record's dx and, for a line that is not vertical, its slope m and intercept b from the
// two midpoints.
void TgtInitPath();
// Returns TRUE when the line of sight crosses the side from ptl1 to ptl2 within the stretch
// between the two midpoints; a side parallel to the line is not crossed.
BOOL Intersect(POINTL ptl1, POINTL ptl2);
// Returns the side by which the line of sight leaves cell hi when it came in by side iSide.
LONG NextHexSide(HEXINDEX hi, LONG iSide);
// Stores in ahi the cells that the walk along the line of sight enters, in order: with fPath
// TRUE the drawn path, whose first step crosses the origin's first side untested; with FALSE the
// visibility walk, which tests the origin's sides too. The walk stops on the far end, back on the
// origin, or after TGT_MAXCELLS cells. Returns the count, 0 when there is no first side.
LONG TgtWalk(BOOL fPath, HEXINDEX ahi[TGT_MAXCELLS]);
// Draws the path from the origin's midpoint through the midpoints of the cells it enters, in the
// path's exclusive-or mix; a second call with the record unchanged erases it.
void TgtShowPath();
// Returns the sum of the visibility costs of the cells the visibility walk enters (0 off the
// grid): 0 when origin and far end are the same cell, -1 when there is no first side or the walk
// reaches neither end within TGT_MAXCELLS cells.
LONG GetVisibility();

// For the highlight thread: waits up to ulMsec milliseconds, less when the operation ends.
void TgtPause(ULONG ulMsec);
// For the highlight thread, once the flag is clear: waits until the line and path of the ended
// operation have been erased, so that its final outline is drawn over them.
void TgtWaitErased();
