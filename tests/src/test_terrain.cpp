// Tests of the terrain module: the table of the eleven types as the window's set-up leaves it,
// and the lookup of a type by its Terrain menu item.
#include "terrain.h"

#include "dialog.h"
#include "program_window.h"

#include "pm/pmres.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class TerrainTable : public testing::Test {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(ProgramWindowSetUp()); }
};

// The ids of the menu bar's Terrain items, in the menu's order.
std::vector<USHORT> TerrainMenuItems()
{
    std::vector<USHORT> aid;
    const RESOURCE* pres = PmFindResource(RT_MENU, ID_RESOURCE);
    if (pres == nullptr) {
        ADD_FAILURE() << "the program has no menu bar";
        return aid;
    }
    const auto& menu = *static_cast<const MENUTEMPLATE*>(pres->data);
    bool fTerrain = false;
    for (std::size_t i = 0; i < menu.count; i++) {
        if (menu.items[i].level == 0) {
            fTerrain = menu.items[i].id == IDM_MENU_TERRAIN;
        } else if (fTerrain) {
            aid.push_back(menu.items[i].id);
        }
    }
    return aid;
}

// Each type is found by the menu's item at its place; the buildings, and only they, are drawn
// from pictures, four different ones.
TEST_F(TerrainTable, HoldsTheElevenTypes)
{
    const std::vector<USHORT> aidItems = TerrainMenuItems();
    ASSERT_EQ(aidItems.size(), static_cast<std::size_t>(TERRAIN_COUNT));
    for (LONG i = 0; i < TERRAIN_COUNT; i++) {
        SCOPED_TRACE(testing::Message() << "terrain " << i);
        EXPECT_EQ(ater[i].iMenuID, aidItems[static_cast<std::size_t>(i)]);
        EXPECT_EQ(TerrainIdFromMenu(ater[i].iMenuID), i);
        const bool fBuilding = i >= 7;
        EXPECT_EQ(ater[i].hbm != NULLHANDLE, fBuilding);
        // A building's fill is what shows when its picture is missing: colour and pattern 0.
        if (fBuilding) {
            EXPECT_EQ(ater[i].bColor, 0);
            EXPECT_EQ(ater[i].bPattern, 0);
        }
    }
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
    const Case acase[] = {{IDM_CLEAR_GROUND, 0},
                          {IdmTerrain(4), 4},
                          {IdmTerrain(TERRAIN_COUNT - 1), TERRAIN_COUNT - 1},
                          {IDM_TERRAINS_LOW, -1},
                          {IdmTerrain(TERRAIN_COUNT), -1},
                          {0, -1},
                          {-IDM_CLEAR_GROUND, -1}};
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.iMenuID);
        EXPECT_EQ(TerrainIdFromMenu(cs.iMenuID), cs.iTerrain);
    }
}

} // namespace
