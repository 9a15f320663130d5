// The program's client window on the headless host for the benchmarks: the same start-up as the
// program (window procedure, creation sequence, Targetting box) without the message loop.
#include "bench_window.h"

#include "dialog.h"
#include "game.h"
#include "headless_driver.h"
#include "window.h"

// Sets up one window per process and a fixed scene for the benchmarks that draw or target.
// BenchProgramWindow runs BenchCreateWindow once, then rewrites the shared map and unit on each
// successful call.
static bool BenchCreateWindow()
{
    pm::headless::Reset();
    hab = WinInitialize(0);
    if (WinCreateMsgQueue(hab, 0) == NULLHANDLE ||
        !WinRegisterClass(hab, "NARLO", WinProc, CS_SIZEREDRAW, 0)) {
        return false;
    }
    ULONG flStyle = 0;
    hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &flStyle, "NARLO", "", CS_SIZEREDRAW,
                                   NULLHANDLE, ID_RESOURCE, &hwndClient);
    if (hwndFrame == NULLHANDLE) {
        return false;
    }
    WinSetWindowPos(hwndFrame, NULLHANDLE, 0, 0, CLIENT_WIDTH, CLIENT_HEIGHT,
                    SWP_SIZE | SWP_MOVE | SWP_SHOW);
    hwndInfoBox = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, IDD_TARGET, nullptr);
    RECTL rcl{};
    WinQueryWindowRect(hwndClient, &rcl);
    // The benchmarks size their buffers and loops by these constants, so a client of another size
    // counts as failure.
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
