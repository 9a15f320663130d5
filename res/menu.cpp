// The menu bar as data. Every item is text; "~" marks the mnemonic letter. The initial check
// marks agree with the program's initial mode (Target) and terrain (Clear Ground). Save starts
// disabled: a new map has no file to save to; Undo and Redo too, with no history yet. The modes
// take Ctrl and a digit, the terrains a digit or the minus key, in the menus' order.
#include "resources.h"

#include "dialog.h"
#include "pm/pmwin.h"

#include <iterator>

namespace {

const MENUITEMTEMPLATE amiMainMenu[] = {
    {0, IDM_MENU_FILE, "~File", 0},
    {1, IDM_LOAD, "~Load...", 0, "Ctrl+O"},
    {1, IDM_SAVE, "~Save", MIA_DISABLED, "Ctrl+S"},
    {1, IDM_SAVEAS, "Save ~As...", 0, "Ctrl+Shift+S"},
    {1, IDM_EXPORT, "~Export Picture...", 0},
    {1, IDM_ABOUT, "~About...", 0},
    {1, IDM_QUIT, "~Quit", 0, "Ctrl+Q"},
    {0, IDM_MENU_EDIT, "~Edit", 0},
    {1, IDM_UNDO, "~Undo", MIA_DISABLED, "Ctrl+Z"},
    {1, IDM_REDO, "~Redo", MIA_DISABLED, "Ctrl+Shift+Z; Ctrl+Y"},
    {0, IDM_MENU_VIEW, "~View", 0},
    {1, IDM_ZOOMIN, "Zoom ~In", 0, "Ctrl++; Ctrl+="},
    {1, IDM_ZOOMOUT, "Zoom ~Out", MIA_DISABLED, "Ctrl+-"},
    {1, IDM_ACTUALSIZE, "~Actual Size", MIA_DISABLED, "Ctrl+0"},
    {0, IDM_MENU_MODE, "~Mode", 0},
    {1, IDM_MOVE, "~Move", 0, "Ctrl+1"},
    {1, IDM_TARGET, "~Target", MIA_CHECKED, "Ctrl+2"},
    {1, IDM_EDIT, "~Edit", 0, "Ctrl+3"},
    {1, IDM_EXPLAIN, "~Why Hidden", 0, "Ctrl+B"},
    {0, IDM_MENU_TERRAIN, "~Terrain", 0},
    {1, IdmTerrain(0), "Clear Ground", MIA_CHECKED, "1"},
    {1, IdmTerrain(1), "Rough Ground/Rubble", 0, "2"},
    {1, IdmTerrain(2), "Water", 0, "3"},
    {1, IdmTerrain(3), "Light Woods", 0, "4"},
    {1, IdmTerrain(4), "Heavy Woods", 0, "5"},
    {1, IdmTerrain(5), "Pavement", 0, "6"},
    {1, IdmTerrain(6), "Bridge", 0, "7"},
    {1, IdmTerrain(7), "Light Building", 0, "8"},
    {1, IdmTerrain(8), "Medium Building", 0, "9"},
    {1, IdmTerrain(9), "Heavy Building", 0, "0"},
    {1, IdmTerrain(10), "Hardened Building", 0, "-"},
};

} // namespace

const MENUTEMPLATE mtMainMenu = {amiMainMenu, std::size(amiMainMenu)};
