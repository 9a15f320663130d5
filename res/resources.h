// The parts of the program's resource table, each defined in its own file of res/ (the pictures
// in a source that bmpgen generates at build time); resources.cpp binds them into one table.
#pragma once

#include "pm/pmres.h"

#include <span>

// The bitmaps (RT_BITMAP) and the program icon (RT_POINTER), in the platform's binary formats.
std::span<const RESOURCE> PictureResources();

// Menu resource 1: the menu bar with its File, Mode and Terrain menus.
extern const MENUTEMPLATE mtMainMenu;

// Dialog template 100, the About box.
extern const DLGTEMPLATE dlgAbout;
// Dialog template 200, the modeless "Targetting" box with its three readouts.
extern const DLGTEMPLATE dlgTarget;
extern const DLGTEMPLATE dlgExplain;
