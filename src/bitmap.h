// Pictures: loading the program's bitmap resources into one shared memory presentation space,
// and drawing a 29 x 25 picture into the client window through a mask.
#pragma once

#include "header.h"

// Returns the handle of bitmap resource ulBitmapID, or 0 after telling the person why it could
// not be loaded. The first call opens the shared memory device context and presentation space.
HBITMAP BitmapLoad(ULONG ulBitmapID);
// Draws hbm through hbmMask into the client window with the picture's lower left pixel at ptl:
// under the mask's black part the window takes the picture, under its white part it keeps its
// own pixels. Leaves hbm selected in the memory presentation space.
void BitmapDraw(HBITMAP hbm, HBITMAP hbmMask, POINTL ptl);
// Destroys the memory presentation space and closes its device context. Pictures are kept.
void BitmapShutdown();
