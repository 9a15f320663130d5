// The one narrow interface between the core and a host. The core keeps every window as data
// (tree, rectangles, texts, menus, surfaces) and calls the host for what must be shown to or
// asked of the person; the host calls back into the core for the person's input. A host is
// chosen at link time: each host library defines ActiveHost().
#pragma once

#include "handles.h"
#include "pm/pmres.h"
#include "pm/pmtypes.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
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
    std::string shortcut; // as "Ctrl+Shift+S"; empty for none
};

// A file dialog to show, decoded by the core from the program's FILEDLG.
struct FileDialogRequest {
    HWND owner = NULLHANDLE; // a known window, or NULLHANDLE for none
    bool save = false;       // a save-as dialog (any name); otherwise open (existing files only)
    bool centred = false;    // comes up centred on the owner
    std::optional<std::string> title;    // nothing: the host's own title
    std::optional<std::string> okButton; // nothing: the host's own text for the OK button
    std::string initialName; // the initial file name or pattern, with a folder or without
    // Kinds of file to choose among beside the name (shown in a list), and the one chosen at
    // first; none, no list.
    std::vector<std::string> types;
    std::size_t initialType = 0;
};

// What became of a file dialog.
struct FileDialogResult {
    bool shown = true;               // false: the desktop could not show the dialog
    std::optional<std::string> path; // the chosen absolute path; nothing when cancelled
    std::size_t type = 0;            // the kind of file chosen, of the request's types

    static FileDialogResult Chosen(std::string chosen, std::size_t chosenType = 0)
    {
        return {true, std::move(chosen), chosenType};
    }
    static FileDialogResult Cancelled() { return {true, std::nullopt}; }
    static FileDialogResult NotShown() { return {false, std::nullopt}; }
};

enum class MessageBoxIcon { None, Warning, Error };
enum class MessageBoxButton { Ok, Enter, Yes, No, Cancel };

// A message box to show, decoded by the core from the program's texts and style bits.
struct MessageBoxRequest {
    HWND owner = NULLHANDLE; // a known window, or NULLHANDLE for none
    std::string text;
    std::string caption;
    MessageBoxIcon icon = MessageBoxIcon::None;
    std::vector<MessageBoxButton> buttons;                 // left to right, never empty
    MessageBoxButton defaultButton = MessageBoxButton::Ok; // one of buttons, pressed by Enter
    MessageBoxButton escapeButton = MessageBoxButton::Ok;  // one of buttons, pressed by Escape
};

// The program's command line and what its help says of it, decoded by the core.
struct CommandLineRequest {
    std::vector<std::string> arguments; // the program's name first
    std::string version;
    std::string summary;  // one line saying what the program does
    std::string fileName; // the placeholder for the file, as the usage line shows it
    std::string fileHelp; // what the file is for
};

// A client described to assistive technology as a table of cells.
struct AccessibleCell {
    LONG row = 0;    // from 0 at the top
    LONG column = 0; // from 0 at the left
    RECTL rect{};    // client coordinates, exclusive upper right
    std::string name;
    std::string description;

    bool operator==(const AccessibleCell&) const = default;
};
struct AccessibleTable {
    std::string name;
    LONG rows = 0;
    LONG columns = 0;
    std::vector<AccessibleCell> cells;
    LONG focus = -1; // index into cells, -1 for none

    bool operator==(const AccessibleTable&) const = default;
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
    bool edited = false; // a frame whose title shows the edited mark in place of "[*]"
    // Position and size in the parent's coordinates (the desktop's for top-level windows),
    // lower left origin, y upwards.
    RECTL rect{};
    bool visible = false;
    bool modal = false;  // a dialog running in WinDlgBox
    bool active = false; // the top-level window most recently activated (SWP_ACTIVATE)
    ULONG iconId = 0;    // FCF_ICON frames and SS_ICON statics: the RT_POINTER id, or 0
    std::shared_ptr<Surface> surface; // Client only: a share, so the host may read it as long
                                      // as it keeps it
    LONG zoom = 1; // Client only: the window shows each surface pixel as a zoom x zoom block
    std::vector<MenuItem> menu;       // Menu only
    std::vector<HWND> children;       // in creation order
    std::vector<POINTL> focusOutline; // Client only: the polygon drawn over it; empty for none
    AccessibleTable accessible;       // Client only: empty when it describes nothing
};

class Host {
  public:
    virtual ~Host() = default;

    // Reads the command line before Initialize; returns the file it names, or nothing. May end
    // the process (help, version, a command line it refuses).
    virtual std::optional<std::string> CommandLine(const CommandLineRequest& request) = 0;
    // The key of the session that restarted the program (as InputSaveSession was given it), or
    // nothing for a start of the person's own.
    virtual std::optional<std::string> RestoredSession() = 0;

    // Called by WinInitialize and WinTerminate.
    virtual void Initialize() = 0;
    virtual void Terminate() = 0;

    // Facts of the display, in pixels.
    virtual SIZEL DesktopSize() = 0;
    virtual LONG ColorCount() = 0;
    // Average character width and character height of the dialog font.
    virtual SIZEL CharBox() = 0;
    // The least width a top-level window needs for the desktop to show this title whole in its
    // title bar, beside the bar's icon and buttons; 0 where the host knows of no such need.
    virtual LONG TitledWidth(const std::string& title) = 0;
    virtual LONG MenuBarHeight() = 0;
    // The pointer's position in desktop coordinates.
    virtual POINTL PointerPosition() = 0;

    // Blocks until the person's input or a Wake may have arrived; input is handed to the core
    // through the functions below before it returns. Called on the GUI thread only, when the
    // queue is empty and no window needs painting.
    virtual void WaitForEvents() = 0;
    // Ends a WaitForEvents in progress or the next one; any thread.
    virtual void Wake() = 0;

    // A top-level window and its children were created (invisible until shown) or changed
    // (rectangle, visibility, text of it or of a child, activation).
    virtual void WindowCreated(HWND hwnd) = 0;
    virtual void WindowChanged(HWND hwnd) = 0;
    // A top-level window (with its children), or a child window with a surface on its own, is
    // about to be destroyed; it draws nothing more from now on.
    virtual void WindowDestroyed(HWND hwnd) = 0;
    // The attribute of a menu item changed.
    virtual void MenuItemChanged(HWND hwndMenu, USHORT id) = 0;
    // Pixels of a client's surface changed; any thread, under the handle table's lock, under
    // which it must not talk to the display. The host presents them, coalesced.
    virtual void SurfaceDamaged(const HandleTable::Guard& guard, HWND hwndClient,
                                const RECTL& rcl) = 0;

    // Modal questions, GUI thread: they return when the person has answered.
    // Shows the message box; returns the button pressed, one of request.buttons.
    virtual MessageBoxButton MessageBox(const MessageBoxRequest& request) = 0;
    // Shows the file dialog with all files, in the folder of an initial name that names a whole
    // one, else in the current directory; a save-as proposes the initial name unless it is a
    // pattern. Returns the chosen path, a cancel, or that it could not be shown.
    virtual FileDialogResult FileDialog(const FileDialogRequest& request) = 0;

    // The user's setting of that name ("application/key"), or nothing; writes one, kept on disk
    // before it returns, false when it cannot be. GUI thread.
    virtual std::optional<std::string> QuerySetting(const std::string& name) = 0;
    virtual bool WriteSetting(const std::string& name, const std::string& value) = 0;

    // Encodes width x height pixels (0xRRGGBB, the top row first) as a PNG picture file's
    // bytes; empty when the host cannot. GUI thread.
    virtual std::vector<std::uint8_t> EncodePicture(const std::vector<std::uint32_t>& pixels,
                                                    LONG width, LONG height) = 0;
};

Host& ActiveHost();

// Core services for hosts, called on the GUI thread.
WindowInfo QueryWindow(HWND hwnd);
// Bottom to top of the stacking order.
std::vector<HWND> TopLevelWindows();
// The person's input. Mouse coordinates are the client window's, lower left origin, and reach
// the program in its surface's pixels (divided by the client's zoom); fsInput holds KC_SHIFT and
// KC_BUTTON1 as they are at that moment.
void InputMouse(HWND hwndClient, ULONG msg, LONG x, LONG y, USHORT fsInput);
// Sends the item's command; false (and nothing sent) for an unknown or disabled item or one that
// opens a submenu.
bool InputMenuCommand(HWND hwndFrame, USHORT id);
void InputButton(HWND hwndButton);
// The desktop's close button or the task list's close of a top-level window. A window without a
// system menu (FCF_SYSMENU) offers no close, so a request to close it is ignored.
void InputClose(HWND hwndTopLevel);
// The desktop's session is saved, at a checkpoint or before it ends, and the person may be asked:
// every top-level window is sent WM_SAVEAPPLICATION, so that the program can ask about unsaved
// work; nothing closes. Returns false when the program must stay and the session's end is to be
// cancelled, true when the session may end.
bool InputSaveApplication();
// The desktop's session has ended: WM_QUIT is posted, so that the program's message loop ends
// with nothing asked again, and the unsaved work is written at once and stays kept after the
// program has gone, for the next start to bring back.
void InputSessionEnded();
// The session is being saved under key: the program's record of its state is written where a
// restart with that key finds it. Returns the file written, to be removed when the session
// manager discards the session; empty when there was nothing to keep or the key is no plain name
// (letters, digits, "_", "-" and inner "."), which is refused.
std::string InputSaveSession(const std::string& key);
// The session is saved or ends: the program's unsaved work is written at once, before anything
// is asked.
void InputKeepNow();
// The keys the core acts on; the host keeps every other key.
enum class Key { Escape, Enter, Space, Home, Left, Up, Right, Down };
// The person pressed a key in a top-level window or, with the keyboard's focus on it, a client;
// fShift when Shift was held.
void InputKey(HWND hwnd, Key key, bool shift = false);
// The person moved a top-level window (desktop coordinates of its lower left corner).
void InputMoved(HWND hwndTopLevel, POINTL ptl);

// The item with that id in the menu tree, searched in the submenus too; null when there is none.
const MenuItem* FindMenuItem(const std::vector<MenuItem>& items, USHORT id);

} // namespace pm
