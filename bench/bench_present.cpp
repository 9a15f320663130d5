// The presentation of a whole frame on the Qt host, on an X display, beside the repaint that
// makes it, and both at zoom 4: the program's client window as the program sets it up, repainted
// whole by HexDrawMap, and the same frame handed to the X server as the host presents damage, until
// the server has taken it.
#include "dispatch.h"
#include "game.h"
#include "header.h"
#include "hexes.h"
#include "qtclient.h"
#include "qthost.h"
#include "window.h"
#include "xbench.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr LONG kClientWidth = CLIENT_WIDTH;
constexpr LONG kClientHeight = CLIENT_HEIGHT;
// Posted to find the end of what the queue holds.
constexpr ULONG kSentinel = 0x1000;

// Handles what the core has queued, paints included, and what Qt has.
void Dispatch()
{
    for (int round = 0; round < 3; ++round) {
        DispatchUntilPosted(hab, hwndFrame, kSentinel);
        QCoreApplication::processEvents();
    }
}

// The program's frame and client as its start-up leaves them, with every terrain on the map. The
// start-up reads its settings and kept work from folders of the benchmark's own, so that the
// person's zoom and unsaved maps neither change the figures nor are changed.
bool CreateProgramWindow()
{
    static QTemporaryDir home;
    if (!home.isValid()) {
        return false;
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath(QStringLiteral("state"))));
    GameStart();
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
            amap[c][r].iTerrain = (c + r) % TERRAIN_COUNT;
        }
    }
    Dispatch();
    return true;
}

pm::ClientWidget* Client()
{
    static const bool fCreated = CreateProgramWindow();
    if (!fCreated) {
        return nullptr;
    }
    auto& host = dynamic_cast<pm::QtHost&>(pm::ActiveHost());
    return dynamic_cast<pm::ClientWidget*>(host.Widget(hwndClient));
}

void BM_WholeFrameRepaint(benchmark::State& state)
{
    if (Client() == nullptr) {
        state.SkipWithError("the program's window could not be set up");
        return;
    }
    for ([[maybe_unused]] auto _ : state) {
        HexDrawMap(hwndClient);
    }
    Dispatch();
}
BENCHMARK(BM_WholeFrameRepaint)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_WholeFramePresent(benchmark::State& state)
{
    pm::ClientWidget* client = Client();
    if (client == nullptr) {
        state.SkipWithError("the program's window could not be set up");
        return;
    }
    const RECTL whole{0, 0, kClientWidth, kClientHeight};
    for ([[maybe_unused]] auto _ : state) {
        client->UpdateSurfaceRect(whole);
        SyncWithServer();
    }
}
BENCHMARK(BM_WholeFramePresent)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The repaint of the whole map and its present at zoom 4, each map pixel a 4 x 4 block on top of
// the screen's scale, and back at zoom 1 afterwards.
void BM_Zoom4RepaintAndPresent(benchmark::State& state)
{
    pm::ClientWidget* client = Client();
    if (client == nullptr) {
        state.SkipWithError("the program's window could not be set up");
        return;
    }
    RECTL rclMenu;
    WinQueryWindowRect(WinWindowFromID(hwndFrame, FID_MENU), &rclMenu);
    WinSetWindowZoom(hwndClient, 4);
    WinSetWindowPos(hwndFrame, NULLHANDLE, 0, 0, 4 * kClientWidth, 4 * kClientHeight + rclMenu.yTop,
                    SWP_SIZE);
    Dispatch();
    const RECTL whole{0, 0, kClientWidth, kClientHeight};
    for ([[maybe_unused]] auto _ : state) {
        HexDrawMap(hwndClient);
        client->UpdateSurfaceRect(whole);
        SyncWithServer();
    }
    WinSetWindowZoom(hwndClient, 1);
    WinSetWindowPos(hwndFrame, NULLHANDLE, 0, 0, kClientWidth, kClientHeight + rclMenu.yTop,
                    SWP_SIZE);
    Dispatch();
}
BENCHMARK(BM_Zoom4RepaintAndPresent)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What the present's wall time holds beside its own work: one round trip to the server.
void BM_RoundTrip(benchmark::State& state)
{
    if (Client() == nullptr) {
        state.SkipWithError("the program's window could not be set up");
        return;
    }
    for ([[maybe_unused]] auto _ : state) {
        SyncWithServer();
    }
}
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return RunOnX(argc, argv, [] {
        WinDestroyWindow(hwndFrame);
        WinTerminate(hab);
    });
}
