// The terrain table: the eleven terrain types with their Terrain menu item, how a cell of each
// is drawn and what it adds to the visibility along a line of sight.
#pragma once

#include "header.h"

// Fills ater: menu items, fill colours and patterns, visibility, and loads the four building
// pictures (a picture that fails to load stays 0 and its type is drawn as a plain fill).
void TerrainInit();
// Returns the index of the first terrain whose menu item is iMenuID, or -1 when none is.
LONG TerrainIdFromMenu(LONG iMenuID);
// Returns terrain i's name as a sentence says it ("light woods"), "off the map" for no terrain.
PCSZ TerrainName(LONG i);
