// Start-up, the main window and the message loop, and the client window procedure that routes
// paint requests, menu commands, mouse button 1 and the keyboard by the targeting flag and the
// input mode.
#include "game.h"

#include "access.h"
#include "bitmap.h"
#include "cursor.h"
#include "dialog.h"
#include "edit.h"
#include "files.h"
#include "hexes.h"
#include "history.h"
#include "menu.h"
#include "target.h"
#include "terrain.h"
#include "window.h"
#include "zoom.h"
#include "zorv.h"

#include <cstdio>

static const char szClassName[] = "NARLO";
static const char szWinTitle[] = "Zandrel";
static const char szVersion[] = ZANDREL_VERSION;
static const char szSummary[] =
    "Paint a hex battlefield and trace lines of sight from a combat unit.";
static const char szCloseQuestion[] =
    "The map has changes that are not saved. Save them before closing?";

static HMQ hmq;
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
    CursorInit();
}

// The press action of the current mode at ptl, on cell hi when fCell; fsInput holds the mouse
// message's KC_ flags. Only Edit mode's stroke starts off the cells.
static void GamePress(POINTL ptl, HEXINDEX hi, BOOL fCell, USHORT fsInput)
{
    if (!fCell && iMode != IDM_EDIT) {
        return;
    }
    switch (iMode) {
    case IDM_MOVE:
        ZorvMove(hi);
        break;
    case IDM_TARGET:
        TgtStart(zorv.hi);
        break;
    case IDM_EDIT:
        EditPress(ptl, hi, fCell, (fsInput & KC_SHIFT) != 0);
        break;
    default:
        break;
    }
}

// A key pressed on the map. The arrows and Home move the cursor, and the far end with it while
// the keyboard targets; Space and Enter press the cursor's cell as button 1 does, and in Target
// mode go on as a drag onto it; Enter, Space or Escape then end the targeting as a release does.
// The outline shows from the first of these keys on.
static void GameKey(USHORT fsFlags, USHORT usVk)
{
    if ((fsFlags & KC_KEYUP) != 0 || (fsFlags & KC_VIRTUALKEY) == 0) {
        return;
    }
    // A repaint or a release of the button may have ended the keyboard's targeting meanwhile.
    cursor.fTarget = cursor.fTarget && target.fActive;
    const BOOL fMove =
        usVk == VK_LEFT || usVk == VK_UP || usVk == VK_RIGHT || usVk == VK_DOWN || usVk == VK_HOME;
    const BOOL fPress = usVk == VK_SPACE || usVk == VK_NEWLINE;
    // Not a key of the map's, or a drag of the mouse, whose far end follows the mouse alone.
    if ((!fMove && !fPress && usVk != VK_ESC) || (target.fActive && !cursor.fTarget)) {
        return;
    }
    if (!fMove && cursor.fTarget) {
        cursor.fTarget = FALSE;
        TgtEnd();
        return;
    }
    if (usVk == VK_ESC) {
        return;
    }
    if (!cursor.fShown) {
        CursorShow();
    }
    if (fPress) {
        // A press and release of button 1 on the cell's middle; with Shift, Edit mode fills.
        GamePress(HexMidpoint(cursor.hi), cursor.hi, TRUE, static_cast<USHORT>(fsFlags & KC_SHIFT));
        EditEnd();
        if (iMode == IDM_TARGET) {
            cursor.fTarget = TRUE;
            TgtMove(cursor.hi);
        }
        return;
    }
    if (usVk == VK_HOME) {
        CursorSet(zorv.hi);
    } else {
        CursorMove(usVk);
    }
    if (cursor.fTarget) {
        TgtMove(cursor.hi);
    }
}

// Reads the pointer position of a mouse message: two unsigned 16-bit coordinates.
static POINTL GamePointer(MPARAM mp1)
{
    return POINTL{SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)};
}

// The client window procedure proper; WinProc describes the map afresh after what it handled.
static MRESULT GameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    HEXINDEX hi{0, 0};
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
        } else if (EditPainting()) {
            // A release away from the client reaches nobody: the button's state tells it.
            if ((SHORT2FROMMP(mp2) & KC_BUTTON1) != 0) {
                EditDrag(GamePointer(mp1));
            } else {
                EditEnd();
            }
        }
        return 0;
    case WM_BUTTON1DOWN:
        if (!target.fActive) {
            const POINTL ptl = GamePointer(mp1);
            const BOOL fCell = HexLocate(ptl, &hi);
            cursor.fTarget = FALSE;
            GamePress(ptl, hi, fCell, SHORT2FROMMP(mp2));
        }
        return 0;
    case WM_BUTTON1UP:
        if (target.fActive) {
            TgtEnd();
        }
        EditEnd();
        return 0;
    case WM_CHAR:
        GameKey(SHORT1FROMMP(mp1), SHORT2FROMMP(mp2));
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

MRESULT WinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const MRESULT mr = GameProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_COMMAND:
    case WM_PAINT:
    case WM_MOUSEMOVE:
    case WM_BUTTON1DOWN:
    case WM_BUTTON1UP:
    case WM_CHAR:
        AccessUpdate(hwnd);
        break;
    default:
        break;
    }
    return mr;
}

void GameCommandLine(int argc, char* argv[])
{
    WinSetCommandLine(argc, argv, szVersion, szSummary, "MAP", "The map file to load at start.");
}

void GameStart()
{
    ULONG flStyle = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_MINBUTTON | FCF_TASKLIST | FCF_ICON;
    HistClear();
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);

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

    // The zoom of the last run, where it still fits.
    ZoomStart(rclTitleBar.yTop + rclMenu.yTop);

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
}

void GameEnd()
{
    BitmapShutdown();
    TgtShutdown();
    WinDestroyWindow(hwndFrame);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

int GameMain()
{
    GameStart();
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) {
        WinDispatchMsg(hab, &qmsg);
    }
    GameEnd();
    return 0;
}
