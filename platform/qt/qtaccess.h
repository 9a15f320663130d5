// What assistive technology reads of a client: a table of the cells the core describes, the
// focused one holding the keyboard's focus, and the changes told as they come.
#pragma once

#include "host.h"

class QWidget;

namespace pm {

class ClientWidget;

// Installs, once, the factory that describes every client as its table.
void InstallClientAccessibility();
// Tells assistive technology how the client's table changed from before to its own: each cell
// renamed or described anew, and the focus moved to another cell while the client has it.
void TellAccessibleChanges(ClientWidget* client, const AccessibleTable& before);
// Tells assistive technology that the client's focused cell has the focus.
void TellAccessibleFocus(ClientWidget* client);

} // namespace pm
