// Tests of why a target is hidden: the explanation's sums against the visibility readout over
// every terrain and every line, the blocking cell, the box's texts and the mark on the map.
#include "explain.h"

#include "dialog.h"
#include "shell_harness.h"
#include "targetlines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// The terrain table's costs, as the program sets them.
constexpr LONG kaiCost[TERRAIN_COUNT] = {0, 0, 0, 3, 2, 0, 0, 1, 1, 1, 1};

class ExplainSums : public testing::Test {
  protected:
    void SetUp() override
    {
        for (LONG i = 0; i < TERRAIN_COUNT; i++) {
            ater[i].iVisibility = kaiCost[i];
        }
    }
    void TearDown() override
    {
        for (const HEXINDEX hi : GridCells()) {
            amap[hi.c][hi.r].iTerrain = 0;
        }
    }

    // Every line from every cell of the grid: the explanation adds up to the readout, names the
    // first cell where the sum rises above 0 as the blocking one, and each cell's share is its
    // terrain's cost.
    static void ExpectEveryLineAgrees()
    {
        EXPLAIN ex;
        for (const HEXINDEX hiFrom : GridCells()) {
            for (const HEXINDEX hiTo : GridCells()) {
                SetLine(hiFrom, hiTo);
                ExplainLine(&ex);
                const LONG iVisibility = GetVisibility();
                ASSERT_EQ(ex.iSum, iVisibility) << hiFrom << " to " << hiTo;
                ASSERT_EQ(ex.fWalk, iVisibility >= 0) << hiFrom << " to " << hiTo;
                LONG iSum = 0;
                LONG iBlock = -1;
                for (LONG i = 0; i < ex.cCells; i++) {
                    const EXPLAINCELL& cell = ex.acell[i];
                    const bool fOnGrid = cell.hi.c >= 0 && cell.hi.c < MAP_COLUMNS &&
                                         cell.hi.r >= 0 && cell.hi.r < MAP_HALFROWS;
                    ASSERT_EQ(cell.iTerrain, fOnGrid ? amap[cell.hi.c][cell.hi.r].iTerrain : -1);
                    ASSERT_EQ(cell.iAdded, fOnGrid ? kaiCost[cell.iTerrain] : 0);
                    iSum += cell.iAdded;
                    ASSERT_EQ(cell.iSum, iSum);
                    if (iBlock < 0 && iSum > 0) {
                        iBlock = i;
                    }
                }
                if (ex.fWalk) {
                    ASSERT_EQ(iSum, iVisibility) << hiFrom << " to " << hiTo;
                }
                ASSERT_EQ(ex.iBlock, iBlock) << hiFrom << " to " << hiTo;
                ASSERT_EQ(ex.iBlock >= 0, iVisibility > 0) << hiFrom << " to " << hiTo;
            }
        }
    }
};

TEST_F(ExplainSums, EqualTheReadoutOnAMapOfEachTerrain)
{
    for (LONG iTerrain = 0; iTerrain < TERRAIN_COUNT; iTerrain++) {
        SCOPED_TRACE(testing::Message() << "terrain " << iTerrain);
        for (const HEXINDEX hi : GridCells()) {
            amap[hi.c][hi.r].iTerrain = iTerrain;
        }
        ExpectEveryLineAgrees();
    }
}

TEST_F(ExplainSums, EqualTheReadoutOnMixedMaps)
{
    std::mt19937 rng(29);
    std::uniform_int_distribution<LONG> terrain(0, TERRAIN_COUNT - 1);
    for (int iMap = 0; iMap < 3; iMap++) {
        SCOPED_TRACE(testing::Message() << "map " << iMap);
        for (const HEXINDEX hi : GridCells()) {
            amap[hi.c][hi.r].iTerrain = terrain(rng);
        }
        ExpectEveryLineAgrees();
    }
}

// ---- In the running program.

class ExplainProgram : public testing::Test {
  protected:
    void SetUp() override { shell::ResetProgram(); }
    void TearDown() override { fExplain = FALSE; }
};

std::string Box(ULONG id)
{
    return pm::headless::DlgItemText(hwndExplain, id);
}

// The client's pixels with the origin's cell, where the highlight blinks, left out.
shell::Pixels WithoutOrigin()
{
    return shell::ClientPixelsWithout({0, 0});
}

void SetUpWoods()
{
    amap[0][4].iTerrain = 3;
    amap[0][6].iTerrain = 4;
    shell::InvalidateClient();
}

TEST_F(ExplainProgram, TheBoxNamesTheBlockingCellAndTheMarkComesAndGoesWithIt)
{
    // A drag from the unit up its column over light woods and then heavy woods, without the
    // explanation.
    shell::Pixels drag;
    shell::Pixels map;
    EXPECT_EQ(shell::RunProgram(
                  {SetUpWoods, [&] { map = WithoutOrigin(); },
                   [] {
                       shell::PressCell({0, 0});
                   },
                   [] {
                       shell::MoveToCell({0, 6});
                   },
                   [&] {
                       drag = WithoutOrigin();
                       EXPECT_EQ(pm::headless::DlgItemText(hwndInfoBox, IDT_VISIBILITY), "5");
                   }}),
              0);
    EXPECT_EQ(hwndExplain, NULLHANDLE);

    shell::ResetProgram();
    EXPECT_EQ(shell::RunProgram(
                  {SetUpWoods, [] { shell::Choose(IDM_EXPLAIN); },
                   [] {
                       EXPECT_TRUE(fExplain);
                       EXPECT_EQ(pm::headless::MenuAttribute(hwndMenu, IDM_EXPLAIN), MIA_CHECKED);
                       EXPECT_TRUE(pm::QueryWindow(hwndExplain).visible);
                       // Below the Targetting box.
                       EXPECT_LT(pm::headless::WindowRectOnDesktop(hwndExplain).yTop,
                                 pm::headless::WindowRectOnDesktop(hwndInfoBox).yBottom);
                       shell::PressCell({0, 0});
                   },
                   [] {
                       shell::MoveToCell({0, 6});
                   },
                   [&] {
                       EXPECT_EQ(pm::headless::DlgItemText(hwndInfoBox, IDT_VISIBILITY), "5");
                       EXPECT_EQ(Box(IDT_BLOCKED), "Blocked by: light woods, row 13, column 1");
                       EXPECT_EQ(Box(IDT_CELLS), "row 14, column 1: clear ground +0, sum 0\n"
                                                 "row 13, column 1: light woods +3, sum 3\n"
                                                 "row 12, column 1: heavy woods +2, sum 5\n");
                       // The mark is on the blocking cell's middle and nowhere else.
                       const POINTL ptlMid = HexMidpoint({0, 4});
                       const shell::PixelDiff diff = shell::ComparePixels(
                           drag, WithoutOrigin(),
                           RECTL{ptlMid.x - 5, ptlMid.y - 5, ptlMid.x + 6, ptlMid.y + 6});
                       EXPECT_GT(diff.count, 8);
                       EXPECT_TRUE(diff.allInside);
                       // Turned off while targeting, it takes its mark with it.
                       shell::Choose(IDM_EXPLAIN);
                   },
                   [&] {
                       EXPECT_FALSE(fExplain);
                       EXPECT_FALSE(pm::QueryWindow(hwndExplain).visible);
                       EXPECT_TRUE(WithoutOrigin() == drag);
                       shell::Choose(IDM_EXPLAIN);
                   },
                   [&] {
                       EXPECT_FALSE(WithoutOrigin() == drag);
                       // Back on the unit: nothing to explain, no mark.
                       shell::MoveToCell({0, 0});
                   },
                   [&] {
                       EXPECT_EQ(Box(IDT_BLOCKED), "Blocked by: nothing");
                       EXPECT_EQ(Box(IDT_CELLS), "");
                       EXPECT_TRUE(WithoutOrigin() == map);
                       shell::MoveToCell({4, 0});
                   },
                   [&] {
                       EXPECT_EQ(Box(IDT_BLOCKED), "No line of sight to trace");
                       shell::MoveToCell({0, 6});
                   },
                   [] {
                       shell::ReleaseOnCell({0, 6});
                   },
                   // The release erases the mark with the line and the path.
                   [&] { EXPECT_TRUE(WithoutOrigin() == map); }}),
              0);
}

} // namespace
