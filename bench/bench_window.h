// The program's real client window on the headless host, shared by the benchmarks: one frame
// and Targetting box per process, the map painted with every terrain.
#pragma once

#include "header.h"

// Creates the frame, its CLIENT_WIDTH x CLIENT_HEIGHT client and the Targetting box on the first
// call, through the program's own start-up, and gives cell (c, r) terrain (c + r) % 11. Later
// calls only put the terrains and the unit back. Returns false when the client or the box did not
// come out; a main window that cannot be made ends the process, as it ends the program.
bool BenchProgramWindow();
