// Resource identifiers: menu and icon, dialog templates and their items, bitmaps.
#pragma once

inline constexpr unsigned long ID_RESOURCE = 1; // menu bar and program icon
inline constexpr unsigned long IDD_ABOUT = 100;
inline constexpr unsigned long IDD_TARGET = 200;

// Menu commands. A mode's id is also its iMode value; the Terrain items run from 301 on.
inline constexpr unsigned short IDM_LOAD = 101;
inline constexpr unsigned short IDM_SAVE = 102;
inline constexpr unsigned short IDM_SAVEAS = 103;
inline constexpr unsigned short IDM_ABOUT = 105;
inline constexpr unsigned short IDM_MOVE = 201;
inline constexpr unsigned short IDM_TARGET = 202;
inline constexpr unsigned short IDM_EDIT = 203;
inline constexpr unsigned short IDM_TERRAIN_FIRST = 300;
inline constexpr unsigned short IDM_TERRAIN_LAST = 399;

// Readouts of the Targetting box.
inline constexpr unsigned long IDT_RANGE = 201;
inline constexpr unsigned long IDT_ANGLE = 202;
inline constexpr unsigned long IDT_VISIBILITY = 203;

// Bitmaps: the unit facing direction i is IDB_ZORV + i.
inline constexpr unsigned long IDB_ZORV = 100;
inline constexpr unsigned long IDB_LIGHT_BUILDING = 200;
inline constexpr unsigned long IDB_MEDIUM_BUILDING = 201;
inline constexpr unsigned long IDB_HEAVY_BUILDING = 202;
inline constexpr unsigned long IDB_HARDENED_BUILDING = 203;
inline constexpr unsigned long IDB_HEXMASK = 300;
