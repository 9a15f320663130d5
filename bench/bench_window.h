// The program's real client window on the headless host, shared by the benchmarks: one frame
// and Targetting box per process, the map painted with every terrain.
#pragma once

#include "header.h"

inline constexpr LONG CLIENT_WIDTH = 490;
inline constexpr LONG CLIENT_HEIGHT = 390;

// Creates the frame, its 490 x 390 client and the Targetting box on the first call, through the
// program's own window procedure, and gives cell (c, r) terrain (c + r) % 11. Later calls only
// put the terrains and the unit back. Returns false when the window could not be set up.
bool BenchProgramWindow();
