// The program's client window on the headless host for the benchmarks: the program's own
// start-up, without the message loop.
#include "bench_window.h"

#include "game.h"
#include "headless_driver.h"
#include "window.h"

static bool BenchCreateWindow()
{
    pm::headless::Reset();
    GameStart();
    RECTL rcl{};
    WinQueryWindowRect(hwndClient, &rcl);
    return hwndInfoBox != NULLHANDLE && rcl.xRight == CLIENT_WIDTH && rcl.yTop == CLIENT_HEIGHT;
}

bool BenchProgramWindow()
{
    // The static keeps a failure too: later calls return false without trying again.
    static const bool fCreated = BenchCreateWindow();
    if (!fCreated) {
        return false;
    }
    // Cells exist only where c + r is even; the odd terrains come from wrapping, as 10 + 2 = 12
    // gives 1.
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
            amap[c][r].iTerrain = (c + r) % TERRAIN_COUNT;
        }
    }
    zorv.hi = HEXINDEX{0, 0};
    zorv.iDirection = 2;
    return true;
}
