// Map files: the map grid written to and read from a file the person chooses, record by
// record, column after column, each field a little-endian signed 32-bit number; and the question
// asked before edits that no file holds would be lost.
#pragma once

#include "header.h"

// A map file is the whole grid: 21 x 29 records of 8 bytes, no header.
inline constexpr ULONG MAP_FILE_SIZE = MAP_COLUMNS * MAP_HALFROWS * 8;

// Lets the person choose a map file in a dialog owned by hwnd, starting in the folder of the
// map's file, and replaces amap with it, which then is that file's map with no edits. A file that
// cannot be opened or read, or is not a whole valid map, leaves amap as it was and is told in a
// message box; cancelling says nothing.
void LoadMap(HWND hwnd);
// Loads the map file the person named when starting the program, if any, with the checks and
// messages of LoadMap; a name of no file yet is the new map's file.
void LoadStartMap(HWND hwnd);
// Lets the person choose a file name in a dialog owned by hwnd, starting at the map's file, and
// writes amap to it, which is then the map's file. The file is replaced as a whole or not at all;
// a failed save is told in a message box. Returns TRUE when the map was written.
BOOL SaveMap(HWND hwnd);
// Lets the person choose a file name in a dialog owned by hwnd, proposing the map's name as a PNG
// file, and, when the map is shown at zoom lZoom (above 1), whether the picture is at the actual
// size or at that zoom; writes the client window's pixels to it as a PNG picture, each pixel a
// square block of the size chosen, with the safety and the messages of SaveMap. Returns TRUE when
// the picture was written.
BOOL SavePicture(HWND hwnd, LONG lZoom);
// Saves amap to the map's file, with the checks and messages of SaveMap and no dialog; a new map
// is saved as SaveMap saves it. Returns TRUE when the map was written.
BOOL SaveMapFile(HWND hwnd);
// The map's file as an absolute path, empty for a new map.
PCSZ MapQueryFile();
// Makes pszFile (absolute, or empty for none) the map's file again, as undoing or redoing a Load
// does, and shows it in the title.
void MapSetFile(PCSZ pszFile);
// Sets whether the map has edits since it was last loaded or saved (fMapEdited) and shows it: the
// title's edited mark, and the unsaved work the platform keeps. Every change of the map's cells,
// and every undoing of one, goes through here.
void MapSetEdited(BOOL fEdited);
// At start: offers back, in questions owned by hwnd, the unsaved work that runs which did not end
// cleanly left, one at a time until the person takes one; or takes, unasked, the map of the
// session that restarts the program. Returns TRUE when the map was replaced (then it is to be
// repainted). A copy declined is deleted.
BOOL MapRestoreKept(HWND hwnd);
// Returns TRUE when what is about to happen may go on: the map has no edits since it was last
// loaded or saved, or the person, asked pszQuestion in a message box owned by hwnd, discarded
// them or saved them (to the map's file, as SaveMapFile does). FALSE when they cancelled, or
// cancelled or failed the save.
BOOL MapAskToSave(HWND hwnd, PCSZ pszQuestion);
// Returns TRUE and replaces amap with the map in the cb bytes at pb when they are exactly one
// map file whose cells all hold a terrain index 0..10; otherwise returns FALSE and changes
// nothing. The records that are no cells, and every height, are taken as they are.
BOOL MapFromBytes(const BYTE* pb, ULONG cb);
// Writes amap as a map file into the MAP_FILE_SIZE bytes at pb.
void MapToBytes(BYTE* pb);
