// The zoom of the map: each map pixel shown as a block of screen pixels, the frame sized to the
// whole map, the Targetting box beside it, the zoom kept for the next run, and the View menu's
// Zoom In, Zoom Out and Actual Size items enabled as the zoom allows.
#pragma once

#include "header.h"

// The largest zoom of the map, each map pixel shown as a block of that many screen pixels.
inline constexpr LONG ZOOM_MAX = 4;

// Start-up, once the frame has its final size at zoom 1 and the box sits beside it: cyFrameBars
// is the height of the title bar and the menu bar together. Shows the zoom of the last run
// where it still fits, and sets the View menu's items.
void ZoomStart(LONG cyFrameBars);
// Shows the map at zoom lZoom, made to lie within 1 and the largest zoom that fits the desktop
// (at most ZOOM_MAX): the frame sized to the whole map, its top left corner kept where the
// desktop allows, the Targetting box beside it; the zoom is remembered for the next run, and the
// View menu's items follow it. Main thread, after ZoomStart.
void ZoomSet(LONG lZoom);
