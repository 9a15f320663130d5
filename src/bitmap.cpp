// Pictures in one memory presentation space. A picture is drawn in two blits: the mask blackens
// the hexagon (AND), then the picture, black outside the hexagon, is combined in (OR).
#include "bitmap.h"

#include "window.h"

#include <cstdio>

static HDC hdcMemory;
static HPS hpsMemory;

// Tells the person that picture ulBitmapID could not be loaded; pszFormat holds one %lu.
static void BitmapComplain(const char* pszFormat, ULONG ulBitmapID)
{
    // The buffer holds the longest message with an identifier of up to eight digits; a longer
    // one is cut short, never overrun.
    char szText[60];
    int cch =
        std::snprintf(szText, sizeof szText, pszFormat, static_cast<unsigned long>(ulBitmapID));
    if (cch < 0) {
        return;
    }
    WinMessageBox(HWND_DESKTOP, hwndClient, szText, nullptr, 0, MB_ENTER | MB_ICONEXCLAMATION);
}

HBITMAP BitmapLoad(ULONG ulBitmapID)
{
    // A device context that could not be opened is tried again by the next load; a presentation
    // space that could not be created is not, and every later load then fails on its own.
    if (hdcMemory == NULLHANDLE) {
        hdcMemory = DevOpenDC(hab, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
        if (hdcMemory == NULLHANDLE) {
            BitmapComplain("Cannot open memory DC for bitmap %lu", ulBitmapID);
            return NULLHANDLE;
        }
        SIZEL sizl = {0, 0};
        hpsMemory = GpiCreatePS(hab, hdcMemory, &sizl, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
        if (hpsMemory == NULLHANDLE) {
            BitmapComplain("Cannot create memory presentation space for bitmap %lu", ulBitmapID);
            return NULLHANDLE;
        }
    }
    HBITMAP hbm = GpiLoadBitmap(hpsMemory, NULLHANDLE, ulBitmapID, 0, 0);
    if (hbm == NULLHANDLE) {
        BitmapComplain("Cannot load bitmap %lu", ulBitmapID);
    }
    return hbm;
}

void BitmapDraw(HBITMAP hbm, HBITMAP hbmMask, POINTL ptl)
{
    HPS hps = WinGetPS(hwndClient);
    POINTL aptl[3] = {ptl, {ptl.x + 29, ptl.y + 25}, {0, 0}};
    GpiSetBitmap(hpsMemory, hbmMask);
    GpiBitBlt(hps, hpsMemory, 3, aptl, ROP_SRCAND, BBO_OR);
    GpiSetBitmap(hpsMemory, hbm);
    GpiBitBlt(hps, hpsMemory, 3, aptl, ROP_SRCPAINT, BBO_OR);
    WinReleasePS(hps);
}

void BitmapShutdown()
{
    GpiDestroyPS(hpsMemory);
    DevCloseDC(hdcMemory);
    hpsMemory = NULLHANDLE;
    hdcMemory = NULLHANDLE;
}
