// What the Qt host asks of an X window manager that Qt does not: exactly the decorations a
// frame's flags give, and no task-bar entry for a window without FCF_TASKLIST; and what the X
// server knows of a window before Qt does.
#pragma once

#include "host.h"

class QWindow;

namespace pm {

// Sets the window manager hints of the top-level window from its FCF_ flags. Does nothing on a
// display other than X. GUI thread, while the window is not shown.
void SetWindowManagerHints(const QWindow& window, ULONG frameFlags);
// Whether the X server shows the window now (a window manager that minimizes it unmaps it); true
// on a display other than X. One round trip. GUI thread.
bool IsViewable(const QWindow& window);

} // namespace pm
