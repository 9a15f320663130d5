// Tests of the hexes module: cell placement, sides, the first side of a line of sight, the
// hit test over the whole client area, the grid's set-up and the pixels of map drawing.
#include "hexes.h"

#include "dialog.h"
#include "pixels.h"
#include "program_print.h"
#include "program_window.h"
#include "terrain.h"
#include "window.h"
#include "zorv.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The valid-cell rule: inside 21 columns and 29 half-rows, c and r of the same parity.
bool IsCell(HEXINDEX hi)
{
    return hi.c >= 0 && hi.c < MAP_COLUMNS && hi.r >= 0 && hi.r < MAP_HALFROWS &&
           (hi.c - hi.r) % 2 == 0;
}

TEST(HexGeometry, BasePointAndMidpoint)
{
    struct Case {
        HEXINDEX hi;
        POINTL ptlBase;
        POINTL ptlMid;
    };
    const Case acase[] = {
        {{0, 0}, {7, 0}, {14, 12}},         {{1, 1}, {30, 13}, {37, 25}},
        {{19, 27}, {444, 351}, {451, 363}}, {{20, 28}, {467, 364}, {474, 376}},
        {{-1, 1}, {-16, 13}, {-9, 25}},     {{10, 10}, {237, 130}, {244, 142}},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.hi);
        EXPECT_EQ(HexCoord(cs.hi), cs.ptlBase);
        EXPECT_EQ(HexMidpoint(cs.hi), cs.ptlMid);
    }
}

TEST(HexGeometry, LastCellFitsTheClientArea)
{
    POINTL ptl = HexCoord(HEXINDEX{20, 28});
    EXPECT_EQ(ptl.x + aptlHex[1].x, 488);
    EXPECT_EQ(ptl.y + aptlHex[2].y, 388);
}

TEST(HexGeometry, NeighbourAcrossEachSide)
{
    const HEXINDEX ahiExpected[6] = {{11, 9}, {11, 11}, {10, 12}, {9, 11}, {9, 9}, {10, 8}};
    for (LONG iSide = 0; iSide < 6; iSide++) {
        SCOPED_TRACE(iSide);
        EXPECT_EQ(HexFromSide(HEXINDEX{10, 10}, iSide), ahiExpected[iSide]);
        // The neighbour reaches back across the opposite side.
        EXPECT_EQ(HexFromSide(ahiExpected[iSide], (iSide + 3) % 6), (HEXINDEX{10, 10}));
    }
    EXPECT_EQ(HexFromSide(HEXINDEX{0, 0}, 5), (HEXINDEX{0, -2}));
    EXPECT_EQ(HexFromSide(HEXINDEX{0, 0}, 4), (HEXINDEX{-1, -1}));
    // Any side number but 0..4 is the bottom.
    for (LONG iSide : {-1, 6, 99}) {
        SCOPED_TRACE(iSide);
        EXPECT_EQ(HexFromSide(HEXINDEX{10, 10}, iSide), (HEXINDEX{10, 8}));
    }
}

TEST(HexGeometry, SideEndPointsTraceTheOutline)
{
    const POINTL aptlExpected[6][2] = {
        {{251, 130}, {258, 142}}, {{258, 142}, {251, 154}}, {{251, 154}, {237, 154}},
        {{237, 154}, {230, 142}}, {{230, 142}, {237, 130}}, {{237, 130}, {251, 130}},
    };
    for (LONG iSide = 0; iSide < 6; iSide++) {
        SCOPED_TRACE(iSide);
        POINTL ptl1{-1, -1};
        POINTL ptl2{-1, -1};
        HexPointFromSide(HEXINDEX{10, 10}, iSide, &ptl1, &ptl2);
        EXPECT_EQ(ptl1, aptlExpected[iSide][0]);
        EXPECT_EQ(ptl2, aptlExpected[iSide][1]);
    }
}

TEST(HexGeometry, FirstSideOfALineOfSight)
{
    struct Case {
        HEXINDEX hiFrom;
        HEXINDEX hiTo;
        LONG iSide;
    };
    const Case acase[] = {
        {{5, 5}, {5, 5}, -1},  {{5, 5}, {8, 5}, -1}, {{5, 5}, {5, 9}, 2},  {{5, 5}, {5, 1}, 5},
        {{5, 5}, {6, 8}, -1},  {{5, 5}, {4, 2}, -1}, {{5, 5}, {6, 10}, 2}, {{5, 5}, {4, 0}, 5},
        {{5, 5}, {7, 7}, 1},   {{5, 5}, {3, 3}, 4},  {{5, 5}, {7, 3}, 0},  {{5, 5}, {3, 7}, 3},
        {{0, 0}, {20, 28}, 1},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(testing::Message() << cs.hiFrom << " to " << cs.hiTo);
        EXPECT_EQ(HexFirstSide(cs.hiFrom, cs.hiTo), cs.iSide);
    }
}

// Over every difference two map cells can have, the single-precision slope decides exactly as
// the integer rule with the threshold of three half-rows per column.
TEST(HexGeometry, FirstSideAgreesWithTheIntegerRuleAcrossTheMap)
{
    for (LONG dx = -20; dx <= 20; dx++) {
        for (LONG dy = -28; dy <= 28; dy++) {
            LONG iExpected;
            if (dy == 0 || std::abs(dy) == 3 * std::abs(dx)) {
                iExpected = -1;
            } else if (std::abs(dy) > 3 * std::abs(dx)) {
                iExpected = dy > 0 ? 2 : 5;
            } else if ((dx > 0) == (dy > 0)) {
                iExpected = dx > 0 ? 1 : 4;
            } else {
                iExpected = dx > 0 ? 0 : 3;
            }
            SCOPED_TRACE(testing::Message() << "dx " << dx << " dy " << dy);
            EXPECT_EQ(HexFirstSide(HEXINDEX{20, 28}, HEXINDEX{20 + dx, 28 + dy}), iExpected);
        }
    }
}

TEST(HexHitTest, HalfWidthTable)
{
    const ULONG aulExpected[24] = {0, 0, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7,
                                   7, 6, 5, 4, 4, 3, 3, 2, 2, 1, 0, 0};
    std::unique_ptr<ULONG[]> pulLimits = InitHexLimit(24);
    for (std::size_t dy = 0; dy < 24; dy++) {
        SCOPED_TRACE(dy);
        EXPECT_EQ(pulLimits[dy], aulExpected[dy]);
    }
}

TEST(HexHitTest, LocatesPoints)
{
    struct Case {
        POINTL ptl;
        BOOL fFound;
        HEXINDEX hi;
    };
    const Case acase[] = {
        {{14, 12}, TRUE, {0, 0}},
        {{250, 150}, TRUE, {10, 10}},
        // The row of the corners spans x = 0 to 28.
        {{0, 12}, TRUE, {0, 0}},
        {{28, 12}, TRUE, {0, 0}},
        {{29, 12}, FALSE, {}},
        // The bottom row spans x = 7 to 21.
        {{20, 0}, TRUE, {0, 0}},
        {{21, 0}, TRUE, {0, 0}},
        {{22, 0}, FALSE, {}},
        {{30, 13}, TRUE, {1, 1}},
        // Bottom row of an odd cell above half-row 1: guessed two half-rows low, found nowhere.
        {{30, 39}, FALSE, {}},
        {{30, 40}, TRUE, {1, 3}},
        {{44, 40}, TRUE, {1, 3}},
        {{45, 40}, FALSE, {}},
        // The pixel row between two cells of one column.
        {{14, 25}, FALSE, {}},
        {{14, 26}, TRUE, {0, 2}},
        // The top row has the top edge's span x0 .. x0 + 14 and no more.
        {{7, 24}, TRUE, {0, 0}},
        {{21, 24}, TRUE, {0, 0}},
        {{6, 24}, FALSE, {}},
        {{22, 24}, FALSE, {}},
        {{460, 376}, TRUE, {20, 28}},
        {{60, 385}, TRUE, {2, 28}},
        // Where half-row 29 and column 21 would lie.
        {{37, 385}, FALSE, {}},
        {{489, 200}, FALSE, {}},
        {{-5, 10}, FALSE, {}},
        {{65535, 65535}, FALSE, {}},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.ptl);
        HEXINDEX hi{-99, -99};
        ASSERT_EQ(HexLocate(cs.ptl, &hi), cs.fFound);
        if (cs.fFound) {
            EXPECT_EQ(hi, cs.hi);
        } else {
            EXPECT_EQ(hi, (HEXINDEX{-99, -99}));
        }
    }
}

TEST(HexHitTest, InPointRefusesIndexesBeyondTheGrid)
{
    // Points where the regions of these indexes would lie, had the grid such cells.
    const HEXINDEX ahi[] = {{-1, 1}, {0, -2}, {21, 1}, {2, 30}, {1, -1}, {1, 29}};
    for (const HEXINDEX& hi : ahi) {
        SCOPED_TRACE(hi);
        EXPECT_FALSE(HexInPoint(HexMidpoint(hi), hi));
    }
    // Half-row 0 of an odd column is refused whatever the point.
    EXPECT_FALSE(HexInPoint(HexMidpoint(HEXINDEX{1, 0}), HEXINDEX{1, 0}));
    EXPECT_TRUE(HexInPoint(HexMidpoint(HEXINDEX{1, 1}), HEXINDEX{1, 1}));
}

// Every client pixel lies in the hit region of at most one cell; the located cell is always a
// cell of the grid whose region holds the point; the only points of a region that are not
// located are the bottom rows of odd cells above half-row 1.
TEST(HexHitTest, WholeClientArea)
{
    int cLocated = 0;
    for (LONG y = 0; y < CLIENT_HEIGHT; y++) {
        for (LONG x = 0; x < CLIENT_WIDTH; x++) {
            POINTL ptl{x, y};
            int cRegions = 0;
            HEXINDEX hiRegion{};
            for (LONG c = 0; c < MAP_COLUMNS; c++) {
                for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
                    if (HexInPoint(ptl, HEXINDEX{c, r})) {
                        cRegions++;
                        hiRegion = HEXINDEX{c, r};
                    }
                }
            }
            ASSERT_LE(cRegions, 1) << ptl;
            HEXINDEX hi{};
            if (HexLocate(ptl, &hi)) {
                cLocated++;
                ASSERT_TRUE(IsCell(hi)) << ptl << " " << hi;
                ASSERT_EQ(cRegions, 1) << ptl;
                ASSERT_EQ(hi, hiRegion) << ptl;
            } else if (cRegions == 1) {
                ASSERT_EQ(hiRegion.c % 2, 1) << ptl;
                ASSERT_GE(hiRegion.r, 3) << ptl;
                ASSERT_EQ(y, HexCoord(hiRegion).y) << ptl;
            }
        }
    }
    // 523 pixels a region (24 rows of 15 plus twice the half-widths, and the top row), less the
    // lost bottom rows of the 130 odd cells above half-row 1.
    EXPECT_EQ(cLocated, 305 * 523 - 130 * 15);
}

TEST(HexHitTest, EachMidpointLocatesToItsCell)
{
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
            const HEXINDEX hiCell{c, r};
            SCOPED_TRACE(hiCell);
            HEXINDEX hi{};
            ASSERT_TRUE(HexLocate(HexMidpoint(hiCell), &hi));
            EXPECT_EQ(hi, hiCell);
        }
    }
}

class HexMap : public testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramWindowSetUp());
        ProgramFreshState();
    }
    void TearDown() override { ProgramFreshState(); }
};

TEST_F(HexMap, MaskResourceIsTheHexagon)
{
    const Pixels pic = PicturePixels(IDB_HEXMASK);
    for (int by = 0; by < BOX_HEIGHT; by++) {
        for (int bx = 0; bx < BOX_WIDTH; bx++) {
            SCOPED_TRACE(testing::Message() << "box pixel " << bx << ", " << by);
            EXPECT_EQ(pic[PixelIndex(bx, by, BOX_WIDTH)],
                      InHexagon(bx, by) ? 0x000000u : 0xFFFFFFu);
        }
    }
}

// The set-up sets every cell to Clear Ground with height 0 and leaves the other records alone.
TEST_F(HexMap, InitialisationSetsEveryCellToClearGround)
{
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = 0; r < MAP_HALFROWS; r++) {
            amap[c][r] = MAP{5, 7};
        }
    }
    HexInitMap(hwndClient);
    EXPECT_NE(hbmHexMask, NULLHANDLE);
    EXPECT_NE(hpsHex, NULLHANDLE);
    int cCells = 0;
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = 0; r < MAP_HALFROWS; r++) {
            const HEXINDEX hi{c, r};
            SCOPED_TRACE(hi);
            if (IsCell(hi)) {
                cCells++;
                EXPECT_EQ(amap[c][r].iTerrain, 0);
                EXPECT_EQ(amap[c][r].iHeight, 0);
            } else {
                EXPECT_EQ(amap[c][r].iTerrain, 5);
                EXPECT_EQ(amap[c][r].iHeight, 7);
            }
        }
    }
    EXPECT_EQ(cCells, 305);
}

TEST_F(HexMap, OutlineRunsAlongTheHexagonsEdge)
{
    const HEXINDEX hi{10, 10};
    ClientFill(CLR_BLACK);
    HPS hps = WinGetPS(hwndClient);
    GpiSetColor(hps, CLR_WHITE);
    HexDraw(hps, hi);
    WinReleasePS(hps);
    const Pixels snap = ClientSnapshot();

    // The outline is the ends of every row of the hexagon and the whole bottom and top edges.
    const POINTL ptlBox = BoxPoint(hi, 0, 0);
    for (LONG y = 0; y < CLIENT_HEIGHT; y++) {
        for (LONG x = 0; x < CLIENT_WIDTH; x++) {
            LONG bx = x - ptlBox.x;
            LONG by = y - ptlBox.y;
            bool fEnd = InHexagon(bx, by) && (!InHexagon(bx - 1, by) || !InHexagon(bx + 1, by));
            bool fEdge = (by == 0 || by == BOX_HEIGHT - 1) && InHexagon(bx, by);
            ASSERT_EQ(Pixel(snap, x, y), fEnd || fEdge ? 0xFFFFFFu : 0u) << POINTL{x, y};
        }
    }
}

// On black ground each fill lights exactly the hexagon's pixels, in its colour and the
// background colour of its pattern.
TEST_F(HexMap, FillCoversExactlyItsHexagon)
{
    const HEXINDEX hi{10, 10};
    for (LONG iTerrain = 0; iTerrain <= 6; iTerrain++) {
        SCOPED_TRACE(testing::Message() << "terrain " << iTerrain);
        ClientFill(CLR_BLACK);
        amap[hi.c][hi.r].iTerrain = iTerrain;
        HexFillDraw(hi);
        const Pixels snap = ClientSnapshot();
        EXPECT_TRUE(HexagonShowsFill(snap, hi, iTerrain));
        const POINTL ptlBox = BoxPoint(hi, 0, 0);
        for (LONG y = 0; y < CLIENT_HEIGHT; y++) {
            for (LONG x = 0; x < CLIENT_WIDTH; x++) {
                if (!InHexagon(x - ptlBox.x, y - ptlBox.y)) {
                    ASSERT_EQ(Pixel(snap, x, y), 0u) << POINTL{x, y};
                }
            }
        }
    }
}

// A picture takes every pixel of the hexagon; around it, in its box, the window keeps its own
// pixels combined with the picture's (black there, but for two stray pixels of 202).
TEST_F(HexMap, PictureReplacesTheHexagonOnly)
{
    const HEXINDEX hi{10, 10};
    for (LONG iTerrain = 7; iTerrain <= 10; iTerrain++) {
        const ULONG id = IDB_LIGHT_BUILDING + static_cast<ULONG>(iTerrain - 7);
        SCOPED_TRACE(testing::Message() << "picture " << id);
        ClientFill(CLR_DARKGREEN);
        const Pixels snapBefore = ClientSnapshot();
        amap[hi.c][hi.r].iTerrain = iTerrain;
        HexFillDraw(hi);
        const Pixels snap = ClientSnapshot();
        EXPECT_TRUE(HexagonShowsPicture(snap, hi, id));

        const Pixels pic = PicturePixels(id);
        const POINTL ptlBox = BoxPoint(hi, 0, 0);
        for (LONG y = 0; y < CLIENT_HEIGHT; y++) {
            for (LONG x = 0; x < CLIENT_WIDTH; x++) {
                LONG bx = x - ptlBox.x;
                LONG by = y - ptlBox.y;
                if (InHexagon(bx, by)) {
                    continue;
                }
                std::uint32_t ulWant = Pixel(snapBefore, x, y);
                if (bx >= 0 && bx < BOX_WIDTH && by >= 0 && by < BOX_HEIGHT) {
                    ulWant |= pic[PixelIndex(bx, by, BOX_WIDTH)];
                }
                ASSERT_EQ(Pixel(snap, x, y), ulWant) << POINTL{x, y};
            }
        }
    }
}

TEST_F(HexMap, ClearGroundOverABuildingLeavesNoTraceInTheHexagon)
{
    const HEXINDEX hi{7, 9};
    ClientFill(CLR_BLACK);
    HexFillDraw(hi);
    const Pixels snapClear = ClientSnapshot();
    for (LONG iTerrain = 7; iTerrain <= 10; iTerrain++) {
        SCOPED_TRACE(testing::Message() << "terrain " << iTerrain);
        amap[hi.c][hi.r].iTerrain = iTerrain;
        HexFillDraw(hi);
        amap[hi.c][hi.r].iTerrain = 0;
        HexFillDraw(hi);
        EXPECT_TRUE(BoxPartEqual(ClientSnapshot(), snapClear, hi, true));
    }
}

// A full paint of a map that holds every terrain: black ground and grid lines, each cell as its
// terrain shows it, the unit on top, and nothing drawn for the records that are no cells (they
// hold building terrains here, which would show if they were drawn).
TEST_F(HexMap, FullPaintShowsGroundCellsAndUnit)
{
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = 0; r < MAP_HALFROWS; r++) {
            amap[c][r].iTerrain = IsCell(HEXINDEX{c, r}) ? (c + r / 2) % TERRAIN_COUNT : 7 + c % 4;
        }
    }
    zorv.hi = HEXINDEX{0, 0};
    zorv.iDirection = 2;
    ClientFill(CLR_WHITE);
    target.fActive = TRUE;
    HexDrawMap(hwndClient);
    EXPECT_FALSE(target.fActive);
    const Pixels snap = ClientSnapshot();

    // What the ground between the hexagons must show: black, or'ed with what the pictures hold
    // outside their hexagons. Hexagon pixels are checked cell by cell.
    Pixels snapGround(static_cast<std::size_t>(CLIENT_WIDTH) * CLIENT_HEIGHT, 0);
    std::vector<bool> afHexagon(snapGround.size(), false);
    auto Index = [](POINTL ptl) { return PixelIndex(ptl.x, ptl.y, CLIENT_WIDTH); };
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
            const HEXINDEX hi{c, r};
            const LONG iTerrain = amap[c][r].iTerrain;
            const Pixels pic = iTerrain >= 7
                                   ? PicturePixels(BuildingPicture(iTerrain))
                                   : Pixels(static_cast<std::size_t>(BOX_WIDTH) * BOX_HEIGHT, 0);
            for (int by = 0; by < BOX_HEIGHT; by++) {
                for (int bx = 0; bx < BOX_WIDTH; bx++) {
                    POINTL ptl = BoxPoint(hi, bx, by);
                    ASSERT_TRUE(ptl.x >= 0 && ptl.x < CLIENT_WIDTH && ptl.y >= 0 &&
                                ptl.y < CLIENT_HEIGHT);
                    if (InHexagon(bx, by)) {
                        afHexagon[Index(ptl)] = true;
                    } else {
                        snapGround[Index(ptl)] |= pic[PixelIndex(bx, by, BOX_WIDTH)];
                    }
                }
            }
            SCOPED_TRACE(hi);
            if (hi == zorv.hi) {
                EXPECT_TRUE(HexagonShowsPicture(snap, hi, IDB_ZORV + 2));
            } else if (iTerrain >= 7) {
                EXPECT_TRUE(HexagonShowsPicture(snap, hi, BuildingPicture(iTerrain)));
            } else {
                EXPECT_TRUE(HexagonShowsFill(snap, hi, iTerrain));
            }
        }
    }
    int cGround = 0;
    for (LONG y = 0; y < CLIENT_HEIGHT; y++) {
        for (LONG x = 0; x < CLIENT_WIDTH; x++) {
            if (!afHexagon[Index(POINTL{x, y})]) {
                cGround++;
                ASSERT_EQ(Pixel(snap, x, y), snapGround[Index(POINTL{x, y})]) << POINTL{x, y};
            }
        }
    }
    EXPECT_GT(cGround, 0);
}

} // namespace
