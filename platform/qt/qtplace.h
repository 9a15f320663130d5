// Keeping windows on screen: a window's frame is moved just enough to lie inside the part of its
// screen that panels leave free; a box that goes with a main window is kept beside it; a copy of
// the program started while another runs is cascaded.
#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

namespace pm {

// The rectangle moved the least distance that puts it inside area; one larger than the area
// keeps its top left corner in the area's.
QRect MovedInside(const QRect& rect, const QRect& area);
// Where a box of the given size (its frame) goes beside a main window's frame, inside the area
// and covering nothing of the frame: right of it, gap pixels away, with the tops level (or as
// near level as the area allows); else left of it; else above it, then below it, with the left
// edges level; else wherever inside the area it covers least of the frame.
QRect PlacedBeside(const QRect& frame, const QSize& size, const QRect& area, int gap);
// The box where it is when it lies inside the area and covers nothing of the frame; otherwise
// placed beside the frame.
QRect KeptBeside(const QRect& box, const QRect& frame, const QRect& area, int gap);
// A main window's frame moved steps times step pixels to the right and down, or up where the
// area has no room below; as it is for no steps.
QRect Cascaded(const QRect& frame, int steps, int step, const QRect& area);
// The available area (without panels) of the screen the window is on, in Qt's global
// coordinates.
QRect AvailableArea(const QWidget* window);
// The window manager's decoration around a top-level window: its own once it is framed, before
// that its owner's, as the desktop decorates them alike.
QMargins DecorationMargins(const QWidget* window);
// Moves a top-level window (a message box, a file dialog, from its show event on) so that its
// frame lies inside the available area. GUI thread.
void MoveInsideAvailableArea(QWidget* window);

} // namespace pm
