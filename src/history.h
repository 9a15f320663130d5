// The edit history: every change of the map's cells as steps that can be undone and redone, one
// press-to-release of painting, one fill or one Load each, for as long as the program runs.
#pragma once

#include "header.h"

// What a step was, as the Edit menu names it.
inline constexpr LONG HIST_PAINT = 0;
inline constexpr LONG HIST_FILL = 1;
inline constexpr LONG HIST_LOAD = 2;

// Empties the history, as at the start of a run: nothing to undo or redo, the map as it is its
// file's.
void HistClear();
// Opens a step of kind iKind (HIST_PAINT or HIST_FILL); the cells set until HistEndStep make it.
void HistBeginStep(LONG iKind);
// Stores iTerrain in cell hi of amap; when that changes the cell, remembers it in the open step
// and marks the map edited. Draws nothing.
void HistSetCell(HEXINDEX hi, LONG iTerrain);
// Closes the open step. One that changed a cell becomes the step to undo and drops the steps
// that were undone before it; one that changed nothing is forgotten.
void HistEndStep();
// Remembers the map and its file before a Load; HistEndLoad makes the Load a step when it
// replaced either.
void HistBeginLoad();
void HistEndLoad();
// Undoes the last step, or redoes the last one undone; nothing when there is none. The map, its
// file after a Load, and its edited state go back to what they were, and only the cells that
// change are redrawn, with the unit on top when its cell is one of them.
void HistUndo();
void HistRedo();
// The number of steps that can be undone and redone.
ULONG HistUndoCount();
ULONG HistRedoCount();
// Bytes the history holds for the cells its steps changed.
ULONG HistBytes();
// Shows the history in the Edit menu: Undo and Redo name their step, or are disabled.
void HistShowMenu();
