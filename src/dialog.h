// Resource identifiers: menu and icon, dialog templates and their items, bitmaps.
#pragma once

#include "pm/pmtypes.h"

inline constexpr ULONG ID_RESOURCE = 1; // menu bar and program icon
inline constexpr ULONG IDD_ABOUT = 100;
inline constexpr ULONG IDD_TARGET = 200;
inline constexpr ULONG IDD_EXPLAIN = 210;

// The menu bar's submenus.
inline constexpr USHORT IDM_MENU_FILE = 100;
inline constexpr USHORT IDM_MENU_MODE = 200;
inline constexpr USHORT IDM_MENU_TERRAIN = 300;
inline constexpr USHORT IDM_MENU_EDIT = 500;
inline constexpr USHORT IDM_MENU_VIEW = 600;

// Menu commands. A mode's id is also its iMode value.
inline constexpr USHORT IDM_LOAD = 101;
inline constexpr USHORT IDM_SAVE = 102;
inline constexpr USHORT IDM_SAVEAS = 103;
inline constexpr USHORT IDM_QUIT = 104;
inline constexpr USHORT IDM_ABOUT = 105;
inline constexpr USHORT IDM_EXPORT = 106;
inline constexpr USHORT IDM_UNDO = 501;
inline constexpr USHORT IDM_REDO = 502;
inline constexpr USHORT IDM_ZOOMIN = 601;
inline constexpr USHORT IDM_ZOOMOUT = 602;
inline constexpr USHORT IDM_ACTUALSIZE = 603;
inline constexpr USHORT IDM_MOVE = 201;
inline constexpr USHORT IDM_TARGET = 202;
inline constexpr USHORT IDM_EDIT = 203;
inline constexpr USHORT IDM_EXPLAIN = 204;
// Every id from IDM_TERRAINS_LOW to IDM_TERRAINS_HIGH is a terrain choice; those that no
// terrain's item carries choose nothing.
inline constexpr USHORT IDM_TERRAINS_LOW = 300;
inline constexpr USHORT IDM_TERRAINS_HIGH = 399;
// The Terrain items, one for each terrain in the table's order: terrain i's is
// IDM_CLEAR_GROUND + i, given by IdmTerrain(i).
inline constexpr USHORT IDM_CLEAR_GROUND = 301;
constexpr USHORT IdmTerrain(LONG i)
{
    return static_cast<USHORT>(IDM_CLEAR_GROUND + i);
}

// Readouts of the Targetting box.
inline constexpr ULONG IDT_RANGE = 201;
inline constexpr ULONG IDT_ANGLE = 202;
inline constexpr ULONG IDT_VISIBILITY = 203;
// Items of the Line of sight box.
inline constexpr ULONG IDT_BLOCKED = 211;
inline constexpr ULONG IDT_CELLS = 212;

// Bitmaps: the unit facing direction i is IDB_ZORV + i.
inline constexpr ULONG IDB_ZORV = 100;
inline constexpr ULONG IDB_LIGHT_BUILDING = 200;
inline constexpr ULONG IDB_MEDIUM_BUILDING = 201;
inline constexpr ULONG IDB_HEAVY_BUILDING = 202;
inline constexpr ULONG IDB_HARDENED_BUILDING = 203;
inline constexpr ULONG IDB_HEXMASK = 300;
