// The map as assistive technology reads it: a table of the cells, row by row from the top and
// column by column from the left, each named by its place, its terrain and the unit standing
// there, the keyboard's cursor cell holding the focus, and the targeting readouts told with it.
#pragma once

#include "header.h"

// Writes cell hi's place, "row R, column C" (from 1, rows from the top of the map), into the cch
// bytes at psz.
void AccessCellName(HEXINDEX hi, PSZ psz, ULONG cch);
// Describes the map in client hwnd as it stands; what changed since the last call is heard.
void AccessUpdate(HWND hwnd);
