// Graphics services the core offers beyond the program's API: the window layer's device
// contexts, bitmaps made from pixels in memory (for tests and benchmarks), and the handle checks
// the graphics sources share. The objects behind the handles are in gpiobjects.h.
#pragma once

#include "pm/pmtypes.h"

#include <cstdint>

namespace pm {

// Returns the device context of window hwnd, opening it on the first call for that window; it
// answers DevQueryCaps like the display. Called by WinOpenWindowDC, which checks hwnd.
HDC OpenWindowDC(HWND hwnd);

// Returns a new bitmap of width x height pixels copied from pixels (0x00RRGGBB, row 0 at the
// bottom, rows contiguous; the byte above each colour is dropped, as no surface holds one), or
// NULLHANDLE when a size is not positive or pixels is null.
HBITMAP CreateBitmap(int width, int height, const std::uint32_t* pixels);

// Returns true when hps is a presentation space that has not been destroyed.
bool IsPresentationSpace(HPS hps);

} // namespace pm
