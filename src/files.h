// Map files: the map grid written to and read from a file the person chooses, record by
// record, column after column, each field a little-endian signed 32-bit number.
#pragma once

#include "header.h"

// A map file is the whole grid: 21 x 29 records of 8 bytes, no header.
inline constexpr ULONG MAP_FILE_SIZE = MAP_COLUMNS * MAP_HALFROWS * 8;

// Lets the person choose a map file in a dialog owned by hwnd and replaces amap with it. A file
// that cannot be opened or read, or is not a whole valid map, leaves amap as it was and is
// told in a message box; cancelling says nothing.
void LoadMap(HWND hwnd);
// Lets the person choose a file name in a dialog owned by hwnd and writes amap to it. The file
// is replaced as a whole or not at all; a failed save is told in a message box.
void SaveMap(HWND hwnd);
// Returns TRUE and replaces amap with the map in the cb bytes at pb when they are exactly one
// map file whose cells all hold a terrain index 0..10; otherwise returns FALSE and changes
// nothing. The records that are no cells, and every height, are taken as they are.
BOOL MapFromBytes(const BYTE* pb, ULONG cb);
// Writes amap as a map file into the MAP_FILE_SIZE bytes at pb.
void MapToBytes(BYTE* pb);
