// Hex geometry, hit testing, the map grid's set-up and map drawing: where each cell lies in
// window pixels, which cell a point falls in, and how the battlefield is painted.
#pragma once

#include "header.h"

#include <memory>

// Displacements of a cell's six vertices from its base point, counter-clockwise from the right
// end of the bottom edge. Vertex i starts side i.
extern const POINTL aptlHex[6];

// Returns the cell's base point (23c + 7, 13r): the left end of its bottom edge.
POINTL HexCoord(HEXINDEX hi);
// Returns the cell's midpoint (23c + 14, 13r + 12).
POINTL HexMidpoint(HEXINDEX hi);
// Returns the neighbour across side iSide (0..5; any other value counts as side 5). Unbounded:
// the neighbour may lie outside the map.
HEXINDEX HexFromSide(HEXINDEX hi, LONG iSide);
// Stores the two end points of side iSide (0..5) of cell hi, in window pixels.
void HexPointFromSide(HEXINDEX hi, LONG iSide, PPOINTL pptl1, PPOINTL pptl2);
// Returns the side through which the line from hiFrom's midpoint towards hiTo's midpoint leaves
// hiFrom, or -1 when no single side applies (same half-row, or exactly through a corner).
LONG HexFirstSide(HEXINDEX hiFrom, HEXINDEX hiTo);

// Returns a new table of uiHeight (at least 1) half-widths of a cell's hit region, one per
// pixel row from the bottom.
std::unique_ptr<ULONG[]> InitHexLimit(ULONG uiHeight);
// Returns TRUE when hi lies in the grid's columns and half-rows (its parity is not looked at).
BOOL HexOnGrid(HEXINDEX hi);
// Returns TRUE when hi lies in the grid's columns and half-rows and ptl lies in its hit region.
// Builds the half-width table on the first call.
BOOL HexInPoint(POINTL ptl, HEXINDEX hi);
// Returns TRUE and stores in *phi the cell of the grid whose hit region holds ptl; returns
// FALSE and leaves *phi alone when there is none.
BOOL HexLocate(POINTL ptl, HEXINDEX* phi);

// Sets every cell of the grid to Clear Ground with height 0, loads the hex mask and opens the
// drawing presentation space for the client window hwnd. Draws nothing.
void HexInitMap(HWND hwnd);
// Draws the closed outline of cell hi into hps with its current attributes (also inside an
// area bracket, to define the filled hexagon).
void HexDraw(HPS hps, HEXINDEX hi);
// Draws cell hi as its terrain shows it, a picture or a patterned fill, over whatever was
// there. hi must be a cell of the grid.
void HexFillDraw(HEXINDEX hi);
// Ends any targeting operation, clears the client window hwnd to black and draws every cell
// and then the unit.
void HexDrawMap(HWND hwnd);
// The origin highlight thread: redraws the targeting origin's outline until targeting ends.
void HexHighlight(ULONG ulThreadArg);
