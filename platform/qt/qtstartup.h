// The start-up of Qt for the program: the application object, with the display opened or a
// one-line reason on standard error and a non-zero exit.
#pragma once

#include <string>
#include <vector>

class QApplication;
class QString;

namespace pm {

// The name a session's record goes by: the session's id and key.
std::string SessionName(const QString& id, const QString& key);

// Creates the application object from the program's arguments (the program's name first, or none
// for the name alone) and leaves in them what Qt did not take as its own. When the display cannot
// be opened, prints "PROGRAM: cannot open the display: REASON" and ends the process with
// EXIT_FAILURE. GUI thread, once, while no application object exists.
QApplication* OpenApplication(std::vector<std::string>& arguments);

} // namespace pm
