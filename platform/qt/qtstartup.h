// The start-up of Qt for the program: the application object, with the display opened or a
// one-line reason on standard error and a non-zero exit.
#pragma once

class QApplication;

namespace pm {

// Creates the application object. When the display cannot be opened, prints
// "PROGRAM: cannot open the display: REASON" and ends the process with EXIT_FAILURE. GUI thread,
// once, while no application object exists.
QApplication* OpenApplication();

} // namespace pm
