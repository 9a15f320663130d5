// Graphics services: presentation spaces, lines, areas, colours, patterns, memory device
// contexts and bitmaps. Drawing lands in the target window's surface at once and is clipped to
// it; a null or unknown handle makes a call fail (FALSE, 0 or GPI_ERROR) without effect.
// Any thread may draw through a presentation space it alone uses; each primitive holds the
// surface's lock for its own length only.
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
HDC DevOpenDC(HAB hab, LONG lType, PCSZ pszToken, LONG lCount, PDEVOPENDATA pdopData, HDC hdcComp);
HDC DevCloseDC(HDC hdc);
// Fills alArray[0 .. lCount-1] with the capabilities from lStart on (CAPS_COLORS: the display's
// colour count).
BOOL DevQueryCaps(HDC hdc, LONG lStart, LONG lCount, PLONG alArray);

// A presentation space on a memory device context; bitmaps are loaded for it and selected into
// it as the source of GpiBitBlt.
HPS GpiCreatePS(HAB hab, HDC hdc, PSIZEL psizlSize, ULONG flOptions);
BOOL GpiDestroyPS(HPS hps);

// Current position and lines, in the presentation space's colour and mix.
BOOL GpiMove(HPS hps, PPOINTL pptlPoint);
LONG GpiLine(HPS hps, PPOINTL pptlEndPoint);
LONG GpiPolyLine(HPS hps, LONG lCount, PPOINTL aptlPoints);

BOOL GpiSetColor(HPS hps, LONG lColor);
BOOL GpiSetMix(HPS hps, LONG lMixMode);
BOOL GpiSetBackMix(HPS hps, LONG lMixMode);
BOOL GpiSetPattern(HPS hps, LONG lPatternSymbol);
// LCOLF_RGB: colours become red * 65536 + green * 256 + blue; LCOL_RESET with LCOLF_DEFAULT
// returns to the default colour table.
BOOL GpiCreateLogColorTable(HPS hps, ULONG flOptions, LONG lFormat, LONG lStart, LONG lCount,
                            PLONG alTable);

// Lines drawn between GpiBeginArea and GpiEndArea define a closed figure that GpiEndArea fills
// with the current colour, pattern and background mix; with BA_NOBOUNDARY nothing is stroked.
BOOL GpiBeginArea(HPS hps, ULONG flOptions);
LONG GpiEndArea(HPS hps);

// Bitmaps bound into the program (hmod NULLHANDLE), loaded at their own size.
HBITMAP GpiLoadBitmap(HPS hps, HMODULE hmod, ULONG ulBitmapID, LONG lWidth, LONG lHeight);
// Selects hbm into a memory presentation space; returns the previously selected bitmap, or
// HBM_ERROR (nothing changed) for an unknown handle or a bitmap selected elsewhere.
inline constexpr HBITMAP HBM_ERROR = 0xFFFFFFFF;
HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm);
BOOL GpiDeleteBitmap(HBITMAP hbm);
// Three-point form only: target lower left, target upper right (exclusive), source lower left;
// unscaled.
LONG GpiBitBlt(HPS hpsTarget, HPS hpsSource, LONG lCount, PPOINTL aptlPoints, LONG lRop,
               ULONG flOptions);
