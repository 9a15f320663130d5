// The shared window globals, set once by start-up.
#pragma once

#include "pm.h"

extern HAB hab;
extern HWND hwndFrame;
extern HWND hwndClient;
extern HWND hwndMenu;
extern HWND hwndInfoBox;
