// Resource identifiers: menu and icon, dialog templates and their items, bitmaps.
#pragma once

inline constexpr unsigned long ID_RESOURCE = 1; // menu bar and program icon
inline constexpr unsigned long IDD_ABOUT = 100;
inline constexpr unsigned long IDD_TARGET = 200;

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
