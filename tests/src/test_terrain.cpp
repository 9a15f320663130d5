// Tests of the terrain module: the table of the eleven types as the window's set-up leaves it,
// and the lookup of a type by its Terrain menu item.
#include "terrain.h"

#include "program_window.h"

#include <gtest/gtest.h>

namespace {

class TerrainTable : public testing::Test {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(ProgramWindowSetUp()); }
};

TEST_F(TerrainTable, HoldsTheElevenTypes)
{
    struct Row {
        LONG iMenuID;
        LONG lColor;
        LONG lPattern;
        LONG iVisibility;
        bool fPicture;
    };
    const Row arow[TERRAIN_COUNT] = {
        {301, CLR_BROWN, PATSYM_DENSE5, 0, false},
        {302, CLR_DARKGRAY, PATSYM_DENSE6, 0, false},
        {303, CLR_DARKBLUE, PATSYM_DEFAULT, 0, false},
        {304, CLR_GREEN, PATSYM_DENSE3, 3, false},
        {305, CLR_DARKGREEN, PATSYM_DENSE5, 2, false},
        {306, CLR_PALEGRAY, PATSYM_DEFAULT, 0, false},
        {307, CLR_BROWN, PATSYM_DIAG4, 0, false},
        {308, 0, 0, 1, true},
        {309, 0, 0, 1, true},
        {310, 0, 0, 1, true},
        {311, 0, 0, 1, true},
    };
    for (LONG i = 0; i < TERRAIN_COUNT; i++) {
        SCOPED_TRACE(testing::Message() << "terrain " << i);
        EXPECT_EQ(ater[i].iMenuID, arow[i].iMenuID);
        EXPECT_EQ(ater[i].bColor, arow[i].lColor);
        EXPECT_EQ(ater[i].bPattern, arow[i].lPattern);
        EXPECT_EQ(ater[i].iVisibility, arow[i].iVisibility);
        EXPECT_EQ(ater[i].hbm != NULLHANDLE, arow[i].fPicture);
    }
    // The four pictures are four different bitmaps.
    EXPECT_NE(ater[7].hbm, ater[8].hbm);
    EXPECT_NE(ater[8].hbm, ater[9].hbm);
    EXPECT_NE(ater[9].hbm, ater[10].hbm);
}

TEST_F(TerrainTable, FindsATypeByItsMenuItem)
{
    struct Case {
        LONG iMenuID;
        LONG iTerrain;
    };
    const Case acase[] = {{301, 0}, {305, 4}, {311, 10}, {300, -1}, {312, -1}, {0, -1}, {-301, -1}};
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.iMenuID);
        EXPECT_EQ(TerrainIdFromMenu(cs.iMenuID), cs.iTerrain);
    }
}

} // namespace
