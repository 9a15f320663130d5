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
        LONG lColor;
        LONG lPattern;
        LONG iVisibility;
        bool fPicture;
    };
    const Row arow[TERRAIN_COUNT] = {
        {CLR_BROWN, PATSYM_DENSE5, 0, false},
        {CLR_DARKGRAY, PATSYM_DENSE6, 0, false},
        {CLR_DARKBLUE, PATSYM_DEFAULT, 0, false},
        {CLR_GREEN, PATSYM_DENSE3, 3, false},
        {CLR_DARKGREEN, PATSYM_DENSE5, 2, false},
        {CLR_PALEGRAY, PATSYM_DEFAULT, 0, false},
        {CLR_BROWN, PATSYM_DIAG4, 0, false},
        {0, 0, 1, true},
        {0, 0, 1, true},
        {0, 0, 1, true},
        {0, 0, 1, true},
    };
    for (LONG i = 0; i < TERRAIN_COUNT; i++) {
        SCOPED_TRACE(testing::Message() << "terrain " << i);
        EXPECT_EQ(ater[i].iMenuID, TERRAIN_FIRST_MENU_ID + i);
        EXPECT_EQ(TerrainIdFromMenu(ater[i].iMenuID), i);
        EXPECT_EQ(ater[i].bColor, arow[i].lColor);
        EXPECT_EQ(ater[i].bPattern, arow[i].lPattern);
        EXPECT_EQ(ater[i].iVisibility, arow[i].iVisibility);
        EXPECT_EQ(ater[i].hbm != NULLHANDLE, arow[i].fPicture);
    }
    // The four pictures are four different bitmaps.
    for (LONG i = 7; i < TERRAIN_COUNT; i++) {
        for (LONG j = i + 1; j < TERRAIN_COUNT; j++) {
            EXPECT_NE(ater[i].hbm, ater[j].hbm) << "terrains " << i << " and " << j;
        }
    }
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
