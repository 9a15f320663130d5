// The menu bar of a standard frame: built from a MENUTEMPLATE resource, with its own window
// procedure for the item attribute messages.
#pragma once

#include "host.h"

#include <vector>

namespace pm::win {

// Builds the menu tree of menu resource id into items. Returns false when the resource is
// missing or its levels do not nest (a level more than one deeper than the item before it).
bool LoadMenu(ULONG id, std::vector<MenuItem>& items);

// The item with that id, for changing it: at the top level only, or anywhere with
// includeSubmenus (pm::FindMenuItem). Null when there is none.
MenuItem* FindMenuItem(std::vector<MenuItem>& items, USHORT id, bool includeSubmenus);

// The procedure of FID_MENU windows: MM_SETITEMATTR and MM_QUERYITEMATTR.
MRESULT MenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

} // namespace pm::win
