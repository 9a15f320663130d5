// The terrain table. Building types are drawn from their pictures; every other type is a
// patterned fill of the cell's hexagon.
#include "terrain.h"

#include "bitmap.h"
#include "dialog.h"

TERRAIN ater[TERRAIN_COUNT];

void TerrainInit()
{
    for (LONG i = 0; i < TERRAIN_COUNT; i++) {
        ater[i].iMenuID = TERRAIN_FIRST_MENU_ID + i;
    }
    for (TERRAIN& ter : ater) {
        ter.hbm = NULLHANDLE;
    }

    ater[7].hbm = BitmapLoad(IDB_LIGHT_BUILDING);
    ater[8].hbm = BitmapLoad(IDB_MEDIUM_BUILDING);
    ater[9].hbm = BitmapLoad(IDB_HEAVY_BUILDING);
    ater[10].hbm = BitmapLoad(IDB_HARDENED_BUILDING);

    // The buildings keep colour 0 and pattern 0: the fill shown when their picture is missing.
    ater[0].bColor = CLR_BROWN;
    ater[1].bColor = CLR_DARKGRAY;
    ater[2].bColor = CLR_DARKBLUE;
    ater[3].bColor = CLR_GREEN;
    ater[4].bColor = CLR_DARKGREEN;
    ater[5].bColor = CLR_PALEGRAY;
    ater[6].bColor = CLR_BROWN;

    ater[0].bPattern = PATSYM_DENSE5;
    ater[1].bPattern = PATSYM_DENSE6;
    ater[2].bPattern = PATSYM_DEFAULT;
    ater[3].bPattern = PATSYM_DENSE3;
    ater[4].bPattern = PATSYM_DENSE5;
    ater[5].bPattern = PATSYM_DEFAULT;
    ater[6].bPattern = PATSYM_DIAG4;

    // Light woods hide more than heavy woods.
    ater[0].iVisibility = 0;
    ater[1].iVisibility = 0;
    ater[2].iVisibility = 0;
    ater[3].iVisibility = 3;
    ater[4].iVisibility = 2;
    ater[5].iVisibility = 0;
    ater[6].iVisibility = 0;
    ater[7].iVisibility = 1;
    ater[8].iVisibility = 1;
    ater[9].iVisibility = 1;
    ater[10].iVisibility = 1;
}

LONG TerrainIdFromMenu(LONG iMenuID)
{
    for (LONG i = 0; i < TERRAIN_COUNT; i++) {
        if (ater[i].iMenuID == iMenuID) {
            return i;
        }
    }
    return -1;
}

PCSZ TerrainName(LONG i)
{
    static const char* const aszName[TERRAIN_COUNT] = {
        "clear ground",     "rough ground", "water",          "light woods",     "heavy woods",
        "pavement",         "bridge",       "light building", "medium building", "heavy building",
        "hardened building"};
    return i >= 0 && i < TERRAIN_COUNT ? aszName[i] : "off the map";
}
