// Menu commands and the About box: the input mode and the terrain that Edit mode paints, both
// chosen from the menu bar with moving check marks, and the map file commands.
#pragma once

#include "header.h"

// Carries out menu command usCmd: a mode, a terrain, Load, Save, Save As, Export Picture, About,
// Quit, Undo, Redo or a zoom. Changes iMode, iCurTer and the check marks of hwndMenu; ids without
// an action do nothing. Load and Quit ask about unsaved edits first, and a cancel there leaves
// everything as it was. A stroke of painting still running ends first.
void MainCommand(USHORT usCmd);

// The About box's dialog procedure: OK dismisses the box; everything else gets the default.
MRESULT AboutDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
