// The shared window globals, set once by start-up.
#pragma once

#include "pm.h"

extern HAB hab;
extern HWND hwndFrame;
extern HWND hwndClient;
extern HWND hwndMenu;
extern HWND hwndInfoBox;

// The gap between the main window's right edge and the Targetting box beside it.
inline constexpr LONG BOX_GAP = 10;
