// The one narrow interface between the core and a host. The core keeps every window as data
// (tree, rectangles, texts, menus, surfaces) and calls the host for what must be shown to or
// asked of the person; the host calls back into the core for the person's input. A host is
// chosen at link time: each host library defines ActiveHost().
#pragma once

#include "pm/pmfiledlg.h"
#include "pm/pmres.h"
#include "pm/pmtypes.h"

#include <string>
#include <vector>

namespace pm {

class Surface;

enum class WindowKind {
    Frame,    // a standard frame window (top level)
    Client,   // the frame's client: a window of a program class, owns a surface
    TitleBar, // FID_TITLEBAR: the desktop's own decoration, 0 rows high
    Menu,     // FID_MENU: the menu bar
    Dialog,   // a dialog frame (top level)
    Static,   // a dialog's static text, icon or frame line
    Button,   // a dialog's push button
};

struct MenuItem {
    USHORT id;
    std::string text; // with "~" before the mnemonic letter
    USHORT attribute; // MIA_CHECKED, MIA_DISABLED
    std::vector<MenuItem> submenu;
};

// A snapshot of one window, as the host reads it.
struct WindowInfo {
    HWND hwnd = NULLHANDLE;
    HWND parent = NULLHANDLE; // HWND_DESKTOP for top-level windows
    HWND owner = NULLHANDLE;
    WindowKind kind = WindowKind::Frame;
    ULONG id = 0;
    ULONG style = 0;      // WS_, SS_, DT_, BS_, FS_ bits
    ULONG frameFlags = 0; // FCF_ bits of a frame or dialog
    std::string text;
    // Position and size in the parent's coordinates (the desktop's for top-level windows),
    // lower left origin, y upwards.
    RECTL rect{};
    bool visible = false;
    bool modal = false;         // a dialog running in WinDlgBox
    bool active = false;        // the top-level window most recently activated (SWP_ACTIVATE)
    ULONG iconId = 0;           // FCF_ICON frames and SS_ICON statics: the RT_POINTER id, or 0
    Surface* surface = nullptr; // Client only
    std::vector<MenuItem> menu; // Menu only
    std::vector<HWND> children; // in creation order
};

class Host {
  public:
    virtual ~Host() = default;

    // Called by WinInitialize and WinTerminate.
    virtual void Initialize() = 0;
    virtual void Terminate() = 0;

    // Facts of the display, in pixels.
    virtual SIZEL DesktopSize() = 0;
    virtual LONG ColorCount() = 0;
    // Average character width and character height of the dialog font.
    virtual SIZEL CharBox() = 0;
    virtual LONG MenuBarHeight() = 0;
    // The pointer's position in desktop coordinates.
    virtual POINTL PointerPosition() = 0;

    // Blocks until the person's input or a Wake may have arrived; input is handed to the core
    // through the functions below before it returns. Called on the GUI thread only, when the
    // queue is empty and no window needs painting.
    virtual void WaitForEvents() = 0;
    // Ends a WaitForEvents in progress or the next one; any thread.
    virtual void Wake() = 0;

    // A top-level window and its children were created (invisible until shown), changed
    // (rectangle, visibility, text of it or of a child, activation) or are about to be destroyed.
    virtual void WindowCreated(HWND hwnd) = 0;
    virtual void WindowChanged(HWND hwnd) = 0;
    virtual void WindowDestroyed(HWND hwnd) = 0;
    // The attribute of a menu item changed.
    virtual void MenuItemChanged(HWND hwndMenu, USHORT id) = 0;
    // Pixels of a client's surface changed; any thread. The host presents them, coalesced, on
    // the GUI thread.
    virtual void SurfaceDamaged(HWND hwndClient, const RECTL& rcl) = 0;

    // Modal questions: they return when the person has answered.
    virtual ULONG MessageBox(HWND hwndOwner, const std::string& text, const std::string& caption,
                             ULONG flStyle) = 0;
    // Shows the file dialog that fild describes; returns false when it cannot be shown.
    // Otherwise stores the chosen path with ChooseFile (below), or sets lReturn to DID_CANCEL.
    virtual bool FileDialog(HWND hwndOwner, FILEDLG& fild) = 0;
};

Host& ActiveHost();

// Core services for hosts, called on the GUI thread.
WindowInfo QueryWindow(HWND hwnd);
// Bottom to top of the stacking order.
std::vector<HWND> TopLevelWindows();
// The person's input. Mouse coordinates are the client's, lower left origin.
void InputMouse(HWND hwndClient, ULONG msg, LONG x, LONG y);
void InputMenuCommand(HWND hwndFrame, USHORT id);
void InputButton(HWND hwndButton);
// The desktop's close button or the task list's close of a top-level window.
void InputClose(HWND hwndTopLevel);
// The person moved a top-level window (desktop coordinates of its lower left corner).
void InputMoved(HWND hwndTopLevel, POINTL ptl);
// The person chose path in a file dialog: sets lReturn to DID_OK and szFullFile to the path when
// it fits with its terminating zero; otherwise refuses it (DID_CANCEL, lSRC
// FDS_ERR_PATH_TOO_LONG, szFullFile unchanged). Returns true when the path was stored.
bool ChooseFile(FILEDLG& fild, const std::string& path);

} // namespace pm
