// The terrain table. Building types are drawn from their pictures; every other type is a
// patterned fill of the cell's hexagon.
#include "terrain.h"

#include "bitmap.h"
#include "dialog.h"

TERRAIN ater[TERRAIN_COUNT];

// The eleven types in the Terrain menu's order: the fill, what each adds to the visibility (light
// woods hide more than heavy woods), the picture of a building (0 for none) and the name a
// sentence gives it. The buildings keep colour 0 and pattern 0: the fill shown when their
// picture is missing.
static const struct {
    BYTE bColor;
    BYTE bPattern;
    LONG iVisibility;
    ULONG idPicture;
    PCSZ pszName;
} atype[TERRAIN_COUNT] = {
    {CLR_BROWN, PATSYM_DENSE5, 0, 0, "clear ground"},
    {CLR_DARKGRAY, PATSYM_DENSE6, 0, 0, "rough ground"},
    {CLR_DARKBLUE, PATSYM_DEFAULT, 0, 0, "water"},
    {CLR_GREEN, PATSYM_DENSE3, 3, 0, "light woods"},
    {CLR_DARKGREEN, PATSYM_DENSE5, 2, 0, "heavy woods"},
    {CLR_PALEGRAY, PATSYM_DEFAULT, 0, 0, "pavement"},
    {CLR_BROWN, PATSYM_DIAG4, 0, 0, "bridge"},
    {0, 0, 1, IDB_LIGHT_BUILDING, "light building"},
    {0, 0, 1, IDB_MEDIUM_BUILDING, "medium building"},
    {0, 0, 1, IDB_HEAVY_BUILDING, "heavy building"},
    {0, 0, 1, IDB_HARDENED_BUILDING, "hardened building"},
};

void TerrainInit()
{
    for (LONG i = 0; i < TERRAIN_COUNT; i++) {
        ater[i].iMenuID = IdmTerrain(i);
        ater[i].hbm = atype[i].idPicture != 0 ? BitmapLoad(atype[i].idPicture) : NULLHANDLE;
        ater[i].bColor = atype[i].bColor;
        ater[i].bPattern = atype[i].bPattern;
        ater[i].iVisibility = atype[i].iVisibility;
    }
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
    return i >= 0 && i < TERRAIN_COUNT ? atype[i].pszName : "off the map";
}
