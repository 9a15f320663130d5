// Start-up, the main window and the message loop, and the client window procedure that routes
// paint requests, menu commands and mouse button 1 by the targeting flag and the input mode.
#include "game.h"

#include "bitmap.h"
#include "dialog.h"
#include "files.h"
#include "hexes.h"
#include "menu.h"
#include "target.h"
#include "terrain.h"
#include "window.h"
#include "zorv.h"

#include <cstdio>

static const char szClassName[] = "NARLO";
static const char szWinTitle[] = "Zandrel";
static const char szVersion[] = ZANDREL_VERSION;
static const char szSummary[] =
    "Paint a hex battlefield and trace lines of sight from a combat unit.";
static const char szCloseQuestion[] =
    "The map has changes that are not saved. Save them before closing?";

static constexpr LONG CLIENT_WIDTH = 490;
static constexpr LONG CLIENT_HEIGHT = 390;
static constexpr LONG BOX_GAP = 10; // between the frame's right edge and the box

static HWND hwndTitleBar;
static RECTL rclTitleBar;
static RECTL rclMenu;
static RECTL rclFrame;
static RECTL rclBox;

// Ends start-up that cannot set up its window: one line saying which step failed, exit code 1.
[[noreturn]] static void GameFail(const char* pszWhat)
{
    std::fprintf(stderr, "zandrel: cannot %s\n", pszWhat);
    DosExit(EXIT_PROCESS, 1);
}

// The one-time initialisation, run while the client window is being created; hwndClient and
// hwndFrame are still null here, so everything is handed the client's own handle.
static void GameCreate(HWND hwnd)
{
    static HDC hdc;
    hdc = WinOpenWindowDC(hwnd);
    DevQueryCaps(hdc, CAPS_COLORS, 1, &lNumColors);
    TgtInitialize(hwnd);
    TerrainInit();
    ZorvInit();
    HexInitMap(hwnd);
}

// The press action of the current mode on cell hi.
static void GamePress(HEXINDEX hi)
{
    switch (iMode) {
    case IDM_MOVE:
        ZorvMove(hi);
        break;
    case IDM_TARGET:
        TgtStart(zorv.hi);
        break;
    case IDM_EDIT:
        if (amap[hi.c][hi.r].iTerrain != iCurTer) {
            amap[hi.c][hi.r].iTerrain = iCurTer;
            MapSetEdited(TRUE);
        }
        HexFillDraw(hi);
        if (hi == zorv.hi) {
            ZorvDraw();
        }
        break;
    default:
        break;
    }
}

// Reads the pointer position of a mouse message: two unsigned 16-bit coordinates.
static POINTL GamePointer(MPARAM mp1)
{
    return POINTL{SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)};
}

MRESULT WinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    HEXINDEX hi;
    switch (msg) {
    case WM_CREATE:
        GameCreate(hwnd);
        return 0;
    case WM_COMMAND:
        MainCommand(SHORT1FROMMP(mp1));
        return 0;
    case WM_PAINT:
        HexDrawMap(hwnd);
        return 0;
    case WM_MOUSEMOVE:
        if (target.fActive && HexLocate(GamePointer(mp1), &hi)) {
            TgtMove(hi);
        }
        return 0;
    case WM_BUTTON1DOWN:
        if (!target.fActive && HexLocate(GamePointer(mp1), &hi)) {
            GamePress(hi);
        }
        return 0;
    case WM_BUTTON1UP:
        if (target.fActive) {
            TgtEnd();
        }
        return 0;
    case WM_CLOSE:
        // Default processing ends the program; edits that no file holds are asked about first.
        if (MapAskToSave(hwndFrame, szCloseQuestion)) {
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
        }
        return 0;
    case WM_SAVEAPPLICATION:
        // The session is saved and may be ending: edits are asked about as a close asks, and the
        // program stays either way; a cancel keeps the session from ending.
        return MRFROMLONG(!MapAskToSave(hwndFrame, szCloseQuestion));
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

void GameCommandLine(int argc, char* argv[])
{
    WinSetCommandLine(argc, argv, szVersion, szSummary, "MAP", "The map file to load at start.");
}

int GameMain()
{
    ULONG flStyle = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_MINBUTTON | FCF_TASKLIST | FCF_ICON;
    hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);

    if (!WinRegisterClass(hab, szClassName, WinProc, CS_SIZEREDRAW, 0)) {
        GameFail("register the client window class");
    }
    hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &flStyle, szClassName, "", CS_SIZEREDRAW,
                                   NULLHANDLE, ID_RESOURCE, &hwndClient);
    if (hwndFrame == NULLHANDLE) {
        GameFail("create the main window");
    }
    WinSetWindowText(hwndFrame, szWinTitle);
    WinSetWindowPos(hwndFrame, NULLHANDLE, 0, 0, CLIENT_WIDTH, CLIENT_HEIGHT,
                    SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);

    // The frame has no border: it is the client plus the title bar and the menu bar, measured
    // now that the frame has its final width.
    hwndTitleBar = WinWindowFromID(hwndFrame, FID_TITLEBAR);
    if (!WinQueryWindowRect(hwndTitleBar, &rclTitleBar)) {
        GameFail("measure the main window's title bar");
    }
    hwndMenu = WinWindowFromID(hwndFrame, FID_MENU);
    if (!WinQueryWindowRect(hwndMenu, &rclMenu)) {
        GameFail("measure the main window's menu bar");
    }
    WinSetWindowPos(hwndFrame, NULLHANDLE, 0, 0, CLIENT_WIDTH,
                    CLIENT_HEIGHT + rclTitleBar.yTop + rclMenu.yTop, SWP_SIZE);

    // The box belongs to nobody and stays where it is put: right of the frame, tops level.
    hwndInfoBox = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, IDD_TARGET, nullptr);
    WinQueryWindowRect(hwndFrame, &rclFrame);
    WinQueryWindowRect(hwndInfoBox, &rclBox);
    WinSetWindowPos(hwndInfoBox, NULLHANDLE, rclFrame.xRight + BOX_GAP,
                    rclFrame.yTop + rclBox.yBottom - rclBox.yTop, 0, 0, SWP_MOVE | SWP_SHOW);

    // A map named at start is read over the empty map already shown, so that a refusal is told
    // beside the window it leaves as it is.
    if (WinQueryStartFile(0, nullptr) > 0) {
        WinSendMsg(hwndClient, WM_PAINT, 0, 0);
        LoadStartMap(hwndFrame);
        WinInvalidateRect(hwndClient, nullptr, FALSE);
    }
    // Unsaved work that a run which did not end cleanly left, or the session's map, comes back.
    if (MapRestoreKept(hwndFrame)) {
        WinInvalidateRect(hwndClient, nullptr, FALSE);
    }

    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) {
        WinDispatchMsg(hab, &qmsg);
    }

    BitmapShutdown();
    TgtShutdown();
    WinDestroyWindow(hwndFrame);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 0;
}
