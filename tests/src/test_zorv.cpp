// Tests of the zorv module: the unit's start, the turn-or-step rule with what it draws, and the
// redraw of the cell it leaves.
#include "zorv.h"

#include "dialog.h"
#include "hexes.h"
#include "program_print.h"
#include "program_window.h"
#include "window.h"

#include <gtest/gtest.h>

namespace {

class Unit : public testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramWindowSetUp());
        ProgramFreshState();
    }
    void TearDown() override { ProgramFreshState(); }
};

TEST_F(Unit, StartsOnTheFirstCellFacingUp)
{
    ZorvInit();
    EXPECT_EQ(zorv.hi, (HEXINDEX{0, 0}));
    EXPECT_EQ(zorv.iDirection, 2);
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_NE(zorv.hbm[i], NULLHANDLE);
        for (int j = 0; j < i; j++) {
            EXPECT_NE(zorv.hbm[i], zorv.hbm[j]);
        }
    }
    HexDrawMap(hwndClient);
    EXPECT_TRUE(HexagonShowsPicture(ClientSnapshot(), HEXINDEX{0, 0}, IDB_ZORV + 2));
}

// One press turns the unit to face a neighbour or, when it faces it, steps it there; a press on
// any other cell changes and draws nothing.
TEST_F(Unit, TurnsStepsOrIgnores)
{
    enum Outcome { Ignore, Turn, Step };
    struct Case {
        HEXINDEX hiFrom;
        LONG iFrom;
        HEXINDEX hiPress;
        Outcome outcome;
        LONG iDirection; // after a turn or a step
    };
    const Case acase[] = {
        {{4, 4}, 2, {4, 6}, Step, 2},     {{4, 4}, 2, {5, 5}, Turn, 1},
        {{4, 4}, 1, {5, 5}, Step, 1},     {{4, 4}, 2, {4, 2}, Turn, 5},
        {{4, 4}, 5, {4, 2}, Step, 5},     {{4, 4}, 2, {3, 5}, Turn, 3},
        {{4, 4}, 3, {3, 5}, Step, 3},     {{4, 4}, 2, {3, 3}, Turn, 4},
        {{4, 4}, 4, {3, 3}, Step, 4},     {{4, 4}, 2, {5, 3}, Turn, 0},
        {{4, 4}, 0, {5, 3}, Step, 0},     {{0, 0}, 2, {1, 1}, Turn, 1},
        {{0, 0}, 1, {1, 1}, Step, 1},     {{4, 4}, 2, {4, 4}, Ignore, 2},
        {{4, 4}, 2, {6, 4}, Ignore, 2},   {{4, 4}, 2, {2, 4}, Ignore, 2},
        {{4, 4}, 2, {4, 8}, Ignore, 2},   {{4, 4}, 2, {5, 7}, Ignore, 2},
        {{4, 4}, 2, {3, 1}, Ignore, 2},   {{4, 4}, 2, {6, 6}, Ignore, 2},
        {{4, 4}, 2, {20, 28}, Ignore, 2},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(testing::Message() << "from " << cs.hiFrom << " facing " << cs.iFrom
                                        << ", press on " << cs.hiPress);
        zorv.hi = cs.hiFrom;
        zorv.iDirection = cs.iFrom;
        HexDrawMap(hwndClient);
        const Pixels snapBefore = ClientSnapshot();

        ZorvMove(cs.hiPress);
        const Pixels snap = ClientSnapshot();
        switch (cs.outcome) {
        case Ignore:
            EXPECT_EQ(zorv.hi, cs.hiFrom);
            EXPECT_EQ(zorv.iDirection, cs.iFrom);
            EXPECT_TRUE(snap == snapBefore);
            break;
        case Turn:
            EXPECT_EQ(zorv.hi, cs.hiFrom);
            EXPECT_EQ(zorv.iDirection, cs.iDirection);
            EXPECT_TRUE(HexagonShowsPicture(snap, cs.hiFrom, ZorvPicture(cs.iDirection)));
            break;
        case Step:
            EXPECT_EQ(zorv.hi, cs.hiPress);
            EXPECT_EQ(zorv.iDirection, cs.iDirection);
            EXPECT_TRUE(HexagonShowsPicture(snap, cs.hiPress, ZorvPicture(cs.iDirection)));
            EXPECT_TRUE(HexagonShowsFill(snap, cs.hiFrom, 0));
            break;
        }
    }
}

// The unit hides a building while it stands on it; the building shows again when it leaves.
TEST_F(Unit, SteppingOffABuildingRedrawsIt)
{
    for (LONG iTerrain = 7; iTerrain <= 10; iTerrain++) {
        SCOPED_TRACE(testing::Message() << "terrain " << iTerrain);
        amap[4][4].iTerrain = iTerrain;
        amap[4][6].iTerrain = 2;
        zorv.hi = HEXINDEX{4, 4};
        zorv.iDirection = 2;
        HexDrawMap(hwndClient);
        EXPECT_TRUE(HexagonShowsPicture(ClientSnapshot(), HEXINDEX{4, 4}, IDB_ZORV + 2));

        ZorvMove(HEXINDEX{4, 6});
        const Pixels snap = ClientSnapshot();
        EXPECT_TRUE(HexagonShowsPicture(snap, HEXINDEX{4, 4}, BuildingPicture(iTerrain)));
        EXPECT_TRUE(HexagonShowsPicture(snap, HEXINDEX{4, 6}, IDB_ZORV + 2));
    }
}

} // namespace
