// Menu commands and the About box. The input mode and the current terrain are the ids of the
// checked Mode and Terrain items; a check mark is always removed before the new one is set.
#include "menu.h"

#include "dialog.h"
#include "edit.h"
#include "explain.h"
#include "files.h"
#include "history.h"
#include "target.h"
#include "window.h"
#include "zoom.h"

static const char szLoadQuestion[] =
    "The map has changes that are not saved. Save them before loading another map?";

LONG iMode = IDM_TARGET;
LONG iCurTer = 0;

// Sets or removes the check mark of menu item usId, searching the submenus.
static void MenuCheck(USHORT usId, BOOL fChecked)
{
    WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(usId, TRUE),
               MPFROM2SHORT(MIA_CHECKED, fChecked ? MIA_CHECKED : 0));
}

void MainCommand(USHORT usCmd)
{
    static USHORT usCurTer = IDM_CLEAR_GROUND;

    // A command chosen with the button still held (by its key) ends the stroke first.
    EditEnd();
    if (usCmd >= IDM_TERRAINS_LOW && usCmd <= IDM_TERRAINS_HIGH) {
        for (LONG i = 0; i < TERRAIN_COUNT; i++) {
            if (ater[i].iMenuID == usCmd) {
                iCurTer = i;
                MenuCheck(usCurTer, FALSE);
                usCurTer = usCmd;
                MenuCheck(usCurTer, TRUE);
            }
        }
        return;
    }

    switch (usCmd) {
    case IDM_LOAD:
        if (!MapAskToSave(hwndFrame, szLoadQuestion)) {
            break;
        }
        HistBeginLoad();
        LoadMap(hwndFrame);
        HistEndLoad();
        // Repaint whether or not a map was read; the paint comes once back in the loop.
        WinInvalidateRect(hwndClient, nullptr, FALSE);
        WinPostMsg(hwndClient, WM_PAINT, 0, 0);
        break;
    case IDM_SAVE:
        SaveMapFile(hwndFrame);
        break;
    case IDM_SAVEAS:
        SaveMap(hwndFrame);
        break;
    case IDM_UNDO:
    case IDM_REDO:
        // The cells about to change may lie under a line being dragged: it goes first.
        if (target.fActive) {
            TgtEnd();
        }
        if (usCmd == IDM_UNDO) {
            HistUndo();
        } else {
            HistRedo();
        }
        break;
    case IDM_EXPORT:
        // The picture is the map as a repaint draws it: no line, no highlight.
        WinSendMsg(hwndClient, WM_PAINT, 0, 0);
        SavePicture(hwndFrame, WinQueryWindowZoom(hwndClient));
        break;
    case IDM_ZOOMIN:
        ZoomSet(WinQueryWindowZoom(hwndClient) + 1);
        break;
    case IDM_ZOOMOUT:
        ZoomSet(WinQueryWindowZoom(hwndClient) - 1);
        break;
    case IDM_ACTUALSIZE:
        ZoomSet(1);
        break;
    case IDM_QUIT:
        // As the desktop's close: unsaved edits are asked about first.
        WinSendMsg(hwndClient, WM_CLOSE, 0, 0);
        break;
    case IDM_ABOUT:
        WinDlgBox(HWND_DESKTOP, hwndFrame, AboutDlgProc, NULLHANDLE, IDD_ABOUT, nullptr);
        break;
    case IDM_EXPLAIN:
        ExplainToggle();
        break;
    case IDM_MOVE:
    case IDM_TARGET:
    case IDM_EDIT:
        MenuCheck(static_cast<USHORT>(iMode), FALSE);
        iMode = usCmd;
        MenuCheck(usCmd, TRUE);
        break;
    default:
        break;
    }
}

MRESULT AboutDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == DID_OK) {
        WinDismissDlg(hwnd, TRUE);
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
