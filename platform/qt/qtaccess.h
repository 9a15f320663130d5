// What assistive technology reads of a client: a table of the cells the core describes, the
// focused one holding the keyboard's focus, and the changes told as they come.
#pragma once

#include "host.h"

#include <vector>

class QWidget;

namespace pm {

class ClientWidget;

// What assistive technology is told of a cell when the table changes.
enum class AccessibleChange { Name, Description, Focus };
struct AccessibleNews {
    AccessibleChange change;
    int cell; // index into the table's cells

    bool operator==(const AccessibleNews&) const = default;
};
// What changed from before to after, in the order it is told: each cell renamed or described
// anew, then the focus when it moved to another cell and the client has the keyboard's focus.
std::vector<AccessibleNews> AccessibleChanges(const AccessibleTable& before,
                                              const AccessibleTable& after, bool focused);

// Installs, once, the factory that describes every client as its table.
void InstallClientAccessibility();
// Tells assistive technology how the client's table changed from before to its own: each cell
// renamed or described anew, and the focus moved to another cell while the client has it.
void TellAccessibleChanges(ClientWidget* client, const AccessibleTable& before);
// Tells assistive technology that the client's focused cell has the focus.
void TellAccessibleFocus(ClientWidget* client);

} // namespace pm
