// The program's window on the headless host for the module tests, and the pixel checks
// they share. The hexagon is taken from the mask table, independently of the mask resource.
#include "program_window.h"

#include "bitmap.h"
#include "dialog.h"
#include "game.h"
#include "hexes.h"
#include "program_print.h"
#include "target.h"
#include "terrain.h"
#include "window.h"
#include "zorv.h"

#include "bmpformat.h"
#include "headless_driver.h"
#include "pixels.h"

#include <cstring>

namespace {

// Columns inset(y) .. 28 - inset(y) of row y are the hexagon.
constexpr int aiInset[BOX_HEIGHT] = {7, 6, 6, 5, 5, 4, 4, 3, 2, 2, 1, 1, 0,
                                     1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 7};

} // namespace

// Needs ASSERT_NO_FATAL_FAILURE around the call, as the ASSERT checks here return only from this
// function and the calling test would otherwise run on.
void ProgramWindowSetUp()
{
    // Comes before the early return, so that message boxes and other records of an earlier test
    // are dropped even when the window is already there.
    pm::headless::Reset();
    if (hwndClient != NULLHANDLE) {
        return;
    }
    GameStart();
    RECTL rcl{};
    WinQueryWindowRect(hwndClient, &rcl);
    // BoxPoint, Pixel and ClientFill work with the constants and not with the real window, so a
    // client of another size would make every pixel check meaningless.
    ASSERT_EQ(rcl.xRight, CLIENT_WIDTH);
    ASSERT_EQ(rcl.yTop, CLIENT_HEIGHT);
}

void ProgramFreshState()
{
    // Zero bytes are a valid record here: terrain index 0 and height 0. The pixels stay as they
    // were, so a test that compares pictures has to fill or draw first.
    std::memset(amap, 0, sizeof amap);
    zorv.hi = HEXINDEX{0, 0};
    zorv.iDirection = 2;
}

Pixels ClientSnapshot()
{
    return pm::headless::Snapshot(hwndClient);
}

std::uint32_t Pixel(const Pixels& snap, LONG x, LONG y)
{
    // A point outside the client reads as 0, which is also black. This keeps the index inside the
    // snapshot, and two snapshots agree on such a point in BoxPartEqual.
    if (x < 0 || y < 0 || x >= CLIENT_WIDTH || y >= CLIENT_HEIGHT) {
        return 0;
    }
    return snap[PixelIndex(x, y, CLIENT_WIDTH)];
}

void ClientFill(LONG lColor)
{
    HPS hps = WinGetPS(hwndClient);
    // The right and top edges of a RECTL are not filled, so the full width and height cover
    // exactly the last column and row.
    RECTL rcl{0, 0, CLIENT_WIDTH, CLIENT_HEIGHT};
    WinFillRect(hps, &rcl, lColor);
    WinReleasePS(hps);
}

bool InHexagon(int bx, int by)
{
    // The row is tested before it indexes aiInset. Row 0 has inset 7 and spans columns 7 to 21;
    // row 12 has inset 0 and spans the full 0 to 28.
    return by >= 0 && by < BOX_HEIGHT && bx >= aiInset[by] && bx <= BOX_WIDTH - 1 - aiInset[by];
}

POINTL BoxPoint(HEXINDEX hi, int bx, int by)
{
    POINTL ptl = HexCoord(hi);
    // HexCoord gives the left end of the hexagon's bottom row, which is pixel (7, 0) of the box,
    // so the box begins 7 pixels further left. For bx = 7 and by = 0 the result is HexCoord
    // itself.
    return POINTL{ptl.x - 7 + bx, ptl.y + by};
}

ULONG ZorvPicture(LONG iDirection)
{
    assert(iDirection >= 0 && iDirection <= 5);
    // The six pictures must have consecutive ids in the order of the directions: facing up,
    // direction 2, is IDB_ZORV + 2.
    return IDB_ZORV + static_cast<ULONG>(iDirection);
}

ULONG BuildingPicture(LONG iTerrain)
{
    assert(iTerrain >= 7 && iTerrain <= 10);
    // Building terrains start at 7 and their pictures are numbered in the same order, so terrain 8
    // gives IDB_LIGHT_BUILDING + 1, the medium building.
    return IDB_LIGHT_BUILDING + static_cast<ULONG>(iTerrain - 7);
}

Pixels PicturePixels(ULONG id)
{
    // Decodes the resource's own bytes and not a bitmap handle from BitmapLoad, so the expected
    // pixels don't depend on the program's loading or drawing.
    const RESOURCE* pres = PmFindResource(RT_BITMAP, id);
    pm::DecodedBitmap bmp;
    if (pres == nullptr ||
        !pm::DecodeBitmapArray(static_cast<const std::uint8_t*>(pres->data), pres->size, &bmp) ||
        bmp.width != BOX_WIDTH || bmp.height != BOX_HEIGHT) {
        ADD_FAILURE() << "bitmap resource " << id << " is missing or not 29 x 25";
        // The failure above doesn't stop the test, so callers still get a picture of full size
        // that they can index.
        return Pixels(static_cast<std::size_t>(BOX_WIDTH) * BOX_HEIGHT, 0);
    }
    return bmp.pixels;
}

std::uint32_t ColorRgb(LONG lColor)
{
    // Only the indices listed have a known colour. A terrain given another colour index needs its
    // case here, or the checks of its fill fail.
    switch (lColor) {
    case CLR_BACKGROUND:
        return 0xFFFFFF;
    case CLR_GREEN:
        return 0x00FF00;
    case CLR_DARKGRAY:
        return 0x808080;
    case CLR_DARKBLUE:
        return 0x000080;
    case CLR_DARKGREEN:
        return 0x008000;
    case CLR_BROWN:
        return 0x808000;
    case CLR_PALEGRAY:
        return 0xCCCCCC;
    default:
        ADD_FAILURE() << "no display colour known for colour index " << lColor;
        return 0;
    }
}

testing::AssertionResult HexagonShowsPicture(const Pixels& snap, HEXINDEX hi, ULONG id)
{
    const Pixels pic = PicturePixels(id);
    for (int by = 0; by < BOX_HEIGHT; by++) {
        for (int bx = 0; bx < BOX_WIDTH; bx++) {
            // The corners of the box belong to the neighbouring cells or the map's edge, so what
            // they show says nothing about this cell.
            if (!InHexagon(bx, by)) {
                continue;
            }
            POINTL ptl = BoxPoint(hi, bx, by);
            std::uint32_t ulWant = pic[PixelIndex(bx, by, BOX_WIDTH)];
            if (Pixel(snap, ptl.x, ptl.y) != ulWant) {
                return testing::AssertionFailure()
                       << "cell " << hi << " at " << ptl << " shows " << std::hex
                       << Pixel(snap, ptl.x, ptl.y) << ", picture " << std::dec << id << " has "
                       << std::hex << ulWant;
            }
        }
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult HexagonShowsFill(const Pixels& snap, HEXINDEX hi, LONG iTerrain)
{
    const std::uint32_t ulColor = ColorRgb(ater[iTerrain].bColor);
    const std::uint32_t ulBack = ColorRgb(CLR_BACKGROUND);
    // Only a solid pattern must cover the whole hexagon; any other lets the background show
    // between its dots or lines.
    const bool fSolid = ater[iTerrain].bPattern == PATSYM_DEFAULT;
    int cColor = 0;
    for (int by = 0; by < BOX_HEIGHT; by++) {
        for (int bx = 0; bx < BOX_WIDTH; bx++) {
            if (!InHexagon(bx, by)) {
                continue;
            }
            POINTL ptl = BoxPoint(hi, bx, by);
            std::uint32_t ul = Pixel(snap, ptl.x, ptl.y);
            // Tested before the background, so a terrain whose colour is the background colour
            // still counts its pixels and passes when the hexagon is plain background.
            if (ul == ulColor) {
                cColor++;
            } else if (ul != ulBack || fSolid) {
                return testing::AssertionFailure()
                       << "cell " << hi << " at " << ptl << " shows " << std::hex << ul
                       << ", the fill of terrain " << std::dec << iTerrain << " is " << std::hex
                       << ulColor << " on " << ulBack;
            }
        }
    }
    // Without this count a patterned fill that was never drawn would pass on a hexagon of pure
    // background.
    if (cColor == 0) {
        return testing::AssertionFailure()
               << "cell " << hi << " never shows the colour of terrain " << iTerrain;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult BoxPartEqual(const Pixels& snapA, const Pixels& snapB, HEXINDEX hi,
                                      bool fInside)
{
    for (int by = 0; by < BOX_HEIGHT; by++) {
        for (int bx = 0; bx < BOX_WIDTH; bx++) {
            // With fInside false the corners are compared, which shows whether drawing one cell
            // has spilled over its outline.
            if (InHexagon(bx, by) != fInside) {
                continue;
            }
            POINTL ptl = BoxPoint(hi, bx, by);
            if (Pixel(snapA, ptl.x, ptl.y) != Pixel(snapB, ptl.x, ptl.y)) {
                return testing::AssertionFailure()
                       << "cell " << hi << " differs at " << ptl << ": " << std::hex
                       << Pixel(snapA, ptl.x, ptl.y) << " and " << Pixel(snapB, ptl.x, ptl.y);
            }
        }
    }
    return testing::AssertionSuccess();
}
