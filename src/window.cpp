// The shared window globals: set once by start-up and by the client window's creation, read by
// the modules that draw, load pictures, write readouts and handle menu commands.
#include "window.h"

#include "header.h"

HAB hab;
HWND hwndFrame;
HWND hwndClient;
HWND hwndMenu;
HWND hwndInfoBox;
LONG lNumColors;
