// The program's window on the headless host for the module tests, and readers that check the
// client's pixels against the hexagon mask and the pictures bound into the program.
#pragma once

#include "header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// A cell's picture box, 29 x 25 pixels from HexCoord - (7, 0).
inline constexpr int BOX_WIDTH = 29;
inline constexpr int BOX_HEIGHT = 25;

using Pixels = std::vector<std::uint32_t>;

// Makes the program's window once per process through the program's own start-up (its
// CLIENT_WIDTH x CLIENT_HEIGHT client, the menu and the box), and sets hab, hwndFrame and
// hwndClient. Later calls only reset the headless host's records.
void ProgramWindowSetUp();
// Puts the grid and the unit back as a fresh start leaves them: every record zero (Clear
// Ground, height 0), the unit on (0, 0) facing up. Draws nothing.
void ProgramFreshState();

// The client's pixels, row 0 at the bottom; Pixel reads one of them.
Pixels ClientSnapshot();
std::uint32_t Pixel(const Pixels& snap, LONG x, LONG y);
// Fills the whole client with colour index lColor.
void ClientFill(LONG lColor);

// TRUE when pixel (bx, by) of a picture box lies on the cell's hexagon, outline included.
bool InHexagon(int bx, int by);
// The window point of pixel (bx, by) of cell hi's picture box.
POINTL BoxPoint(HEXINDEX hi, int bx, int by);
// The 29 x 25 pixels of bitmap resource id as the display shows them (0x00RRGGBB, row 0 at the
// bottom).
Pixels PicturePixels(ULONG id);
// The picture resource of the unit facing iDirection (0 to 5) and of building terrain iTerrain
// (7 to 10).
ULONG ZorvPicture(LONG iDirection);
ULONG BuildingPicture(LONG iTerrain);
// The display colour of a colour index of the default colour table.
std::uint32_t ColorRgb(LONG lColor);

// Every hexagon pixel of cell hi shows picture id.
testing::AssertionResult HexagonShowsPicture(const Pixels& snap, HEXINDEX hi, ULONG id);
// Every hexagon pixel of cell hi is the colour or the background of the fill of terrain
// iTerrain, the colour at least once and, for a solid pattern, everywhere.
testing::AssertionResult HexagonShowsFill(const Pixels& snap, HEXINDEX hi, LONG iTerrain);
// Every pixel of cell hi's box is the same in both snapshots; fInside picks the hexagon's
// pixels, otherwise those around it.
testing::AssertionResult BoxPartEqual(const Pixels& snapA, const Pixels& snapB, HEXINDEX hi,
                                      bool fInside);
