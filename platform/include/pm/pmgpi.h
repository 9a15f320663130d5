// Graphics services: presentation spaces, lines, areas, colours, patterns, memory device
// contexts and bitmaps. Drawing lands in the target window's surface at once and is clipped to
// it; a null or unknown handle makes a call fail (FALSE, NULLHANDLE, GPI_ERROR, or HBM_ERROR
// from GpiSetBitmap) without effect.
// Any thread may draw through a presentation space it alone uses; each primitive holds the
// surface's lock for its own length only.
//
// Implemented in platform/core: gpidc.cpp (device contexts), gpips.cpp (presentation spaces and
// their attributes), gpicolor.cpp (colour tables and patterns behind them), gpidraw.cpp (lines
// and areas), gpiblit.cpp (bitmaps and GpiBitBlt), gpi_load.cpp (GpiLoadBitmap), with
// raster.cpp drawing the pixels into surface.cpp's surfaces.
#pragma once

#include "pm/pmtypes.h"

// Colour indexes of the default colour table.
inline constexpr LONG CLR_WHITE = -2;
inline constexpr LONG CLR_BLACK = -1;
inline constexpr LONG CLR_BACKGROUND = 0;
inline constexpr LONG CLR_BLUE = 1;
inline constexpr LONG CLR_RED = 2;
inline constexpr LONG CLR_PINK = 3;
inline constexpr LONG CLR_GREEN = 4;
inline constexpr LONG CLR_CYAN = 5;
inline constexpr LONG CLR_YELLOW = 6;
inline constexpr LONG CLR_NEUTRAL = 7;
inline constexpr LONG CLR_DARKGRAY = 8;
inline constexpr LONG CLR_DARKBLUE = 9;
inline constexpr LONG CLR_DARKRED = 10;
inline constexpr LONG CLR_DARKPINK = 11;
inline constexpr LONG CLR_DARKGREEN = 12;
inline constexpr LONG CLR_DARKCYAN = 13;
inline constexpr LONG CLR_BROWN = 14;
inline constexpr LONG CLR_PALEGRAY = 15;

// Foreground mixes (GpiSetMix) and background mixes (GpiSetBackMix).
inline constexpr LONG FM_DEFAULT = 0;
inline constexpr LONG FM_OR = 1;
inline constexpr LONG FM_OVERPAINT = 2;
inline constexpr LONG FM_XOR = 4;
inline constexpr LONG FM_LEAVEALONE = 5;
inline constexpr LONG FM_AND = 6;
inline constexpr LONG BM_DEFAULT = 0;
inline constexpr LONG BM_OVERPAINT = 2;
inline constexpr LONG BM_LEAVEALONE = 5;

// Area-fill patterns: 8 x 8 cells aligned to the window origin.
inline constexpr LONG PATSYM_DEFAULT = 0;
inline constexpr LONG PATSYM_DENSE1 = 1;
inline constexpr LONG PATSYM_DENSE2 = 2;
inline constexpr LONG PATSYM_DENSE3 = 3;
inline constexpr LONG PATSYM_DENSE4 = 4;
inline constexpr LONG PATSYM_DENSE5 = 5;
inline constexpr LONG PATSYM_DENSE6 = 6;
inline constexpr LONG PATSYM_DENSE7 = 7;
inline constexpr LONG PATSYM_DENSE8 = 8;
inline constexpr LONG PATSYM_VERT = 9;
inline constexpr LONG PATSYM_HORIZ = 10;
inline constexpr LONG PATSYM_DIAG1 = 11;
inline constexpr LONG PATSYM_DIAG2 = 12;
inline constexpr LONG PATSYM_DIAG3 = 13;
inline constexpr LONG PATSYM_DIAG4 = 14;
inline constexpr LONG PATSYM_NOSHADE = 15;
inline constexpr LONG PATSYM_SOLID = 16;
inline constexpr LONG PATSYM_BLANK = 64;

// GpiBeginArea flags.
inline constexpr ULONG BA_NOBOUNDARY = 0;
inline constexpr ULONG BA_BOUNDARY = 1;
inline constexpr ULONG BA_ALTERNATE = 0;
inline constexpr ULONG BA_WINDING = 2;

// GpiCreateLogColorTable options and formats.
inline constexpr ULONG LCOL_RESET = 1;
inline constexpr LONG LCOLF_DEFAULT = 0;
inline constexpr LONG LCOLF_INDRGB = 1;
inline constexpr LONG LCOLF_RGB = 3;

// Device contexts and presentation spaces.
inline constexpr LONG OD_MEMORY = 8;
inline constexpr ULONG PU_PELS = 0x0008;
inline constexpr ULONG GPIT_MICRO = 0x1000;
inline constexpr ULONG GPIA_ASSOC = 0x4000;

// Device capabilities (DevQueryCaps).
inline constexpr LONG CAPS_COLORS = 14;

// Raster operations and options of GpiBitBlt.
inline constexpr LONG ROP_SRCCOPY = 0xCC;
inline constexpr LONG ROP_SRCPAINT = 0xEE;
inline constexpr LONG ROP_SRCAND = 0x88;
inline constexpr ULONG BBO_OR = 0;

inline constexpr LONG GPI_ERROR = 0;
inline constexpr LONG GPI_OK = 1;

struct DEVOPENSTRUC;
using PDEVOPENDATA = DEVOPENSTRUC*;

// Memory device contexts, opened by the program for its pictures.

// Opens a memory device context (lType OD_MEMORY only; the other arguments are not looked at).
// NULLHANDLE otherwise.
HDC DevOpenDC(HAB hab, LONG lType, PCSZ pszToken, LONG lCount, PDEVOPENDATA pdopData, HDC hdcComp);
// Closes the context; returns 1 when it is closed, NULLHANDLE for an unknown one or one whose
// presentation space still exists.
HDC DevCloseDC(HDC hdc);
// Only CAPS_COLORS with lCount 1 is provided: alArray[0] becomes the display's colour count.
// FALSE for other capabilities or an unknown context.
BOOL DevQueryCaps(HDC hdc, LONG lStart, LONG lCount, PLONG alArray);

// Creates a presentation space on a memory device context that has none yet (flOptions
// PU_PELS | GPIA_ASSOC, optionally GPIT_MICRO); bitmaps are loaded for it and selected into it
// as the source of GpiBitBlt. Nothing can be drawn into it. NULLHANDLE on failure.
HPS GpiCreatePS(HAB hab, HDC hdc, PSIZEL psizlSize, ULONG flOptions);
// Destroys a presentation space made by GpiCreatePS, deselecting its bitmap and freeing its
// device context for another. FALSE for a window's presentation space.
BOOL GpiDestroyPS(HPS hps);

// The current position and lines, in the presentation space's colour and mix. Coordinates out
// of the drawing range fail. Lines need a window's presentation space.

// Sets the current position; inside an area bracket it also closes the figure and starts a new
// one there.
BOOL GpiMove(HPS hps, PPOINTL pptlPoint);
// Draws from the current position to the end point, which becomes the current position.
// Returns GPI_OK or GPI_ERROR.
LONG GpiLine(HPS hps, PPOINTL pptlEndPoint);
// Draws lCount joined lines from the current position; each joint, and a return to the start,
// is drawn once, so that FM_XOR shows the whole outline. The last point becomes the current
// position. Returns GPI_OK or GPI_ERROR.
LONG GpiPolyLine(HPS hps, LONG lCount, PPOINTL aptlPoints);

// Sets the colour of lines and areas: an index of the current colour table, or an RGB value
// after GpiCreateLogColorTable(LCOLF_RGB). FALSE for a colour the table does not hold.
BOOL GpiSetColor(HPS hps, LONG lColor);
// FM_DEFAULT, FM_OVERPAINT, FM_OR, FM_XOR, FM_AND or FM_LEAVEALONE; FALSE for another mix.
BOOL GpiSetMix(HPS hps, LONG lMixMode);
// BM_DEFAULT, BM_LEAVEALONE or BM_OVERPAINT (the pattern's clear cells in the background
// colour); FALSE for another mix.
BOOL GpiSetBackMix(HPS hps, LONG lMixMode);
// A PATSYM_ pattern for areas; FALSE for an unknown symbol.
BOOL GpiSetPattern(HPS hps, LONG lPatternSymbol);
// Only switching is provided, without a table of one's own (lStart, lCount 0, alTable null):
// LCOLF_RGB makes colours red * 65536 + green * 256 + blue; LCOLF_DEFAULT, or LCOL_RESET, returns
// to the default colour table and resets the colours.
BOOL GpiCreateLogColorTable(HPS hps, ULONG flOptions, LONG lFormat, LONG lStart, LONG lCount,
                            PLONG alTable);

// Lines drawn between GpiBeginArea and GpiEndArea define closed figures that GpiEndArea fills
// with the current colour, pattern and background mix by the alternate rule; nothing is
// stroked. Only flOptions BA_NOBOUNDARY | BA_ALTERNATE is provided. FALSE inside a bracket
// already or on a presentation space without a window.
BOOL GpiBeginArea(HPS hps, ULONG flOptions);
// Returns GPI_OK, or GPI_ERROR outside a bracket.
LONG GpiEndArea(HPS hps);

// Loads a bitmap bound into the program (hmod NULLHANDLE) at its own size (lWidth, lHeight 0).
// NULLHANDLE for an unknown presentation space or resource or an undecodable bitmap.
HBITMAP GpiLoadBitmap(HPS hps, HMODULE hmod, ULONG ulBitmapID, LONG lWidth, LONG lHeight);
// Selects hbm (or, for NULLHANDLE, nothing) into a memory presentation space; returns the
// previously selected bitmap, or HBM_ERROR (nothing changed) for an unknown handle, a window's
// presentation space or a bitmap selected elsewhere.
inline constexpr HBITMAP HBM_ERROR = 0xFFFFFFFF;
HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm);
// FALSE for an unknown bitmap or one still selected.
BOOL GpiDeleteBitmap(HBITMAP hbm);
// Copies the source's bitmap into the target window's presentation space. Three-point form only:
// target lower left, target upper right (exclusive), source lower left; unscaled, so flOptions
// is not looked at. lRop ROP_SRCCOPY, ROP_SRCPAINT (OR) or ROP_SRCAND (AND). Returns GPI_OK or
// GPI_ERROR.
LONG GpiBitBlt(HPS hpsTarget, HPS hpsSource, LONG lCount, PPOINTL aptlPoints, LONG lRop,
               ULONG flOptions);
