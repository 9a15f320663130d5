// Keeping windows on screen: a window's frame is moved just enough to lie inside the part of its
// screen that panels leave free.
#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

namespace pm {

// The rectangle moved the least distance that puts it inside area; one larger than the area
// keeps its top left corner in the area's.
QRect MovedInside(const QRect& rect, const QRect& area);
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
