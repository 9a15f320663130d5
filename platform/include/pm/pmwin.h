// Window services: anchor block, message queue, window classes, the standard frame window
// with its controls, painting, menus, dialogs and message boxes. Everything here is called on
// the thread that created the message queue, except WinPostMsg, which any thread may call.
//
// Implemented in platform/core: winmsg.cpp (anchor block, queue, WinGetMsg, WinDispatchMsg,
// WinPostMsg, WinSendMsg, WinDefWindowProc), winframe.cpp (classes, WinCreateStdWindow, window
// text, position, WinWindowFromID, WinQueryWindowRect), windestroy.cpp (WinDestroyWindow),
// winpaint.cpp (invalidation, the paint bracket, WinGetPS, WinOpenWindowDC), gpidraw.cpp
// (WinFillRect), windlg.cpp (dialogs and their items), winask.cpp (WinMessageBox), winmenu.cpp
// (the menu's MM_ messages), winargs.cpp (the command line), winkeep.cpp (unsaved work kept),
// winpicture.cpp (a window's pixels as a picture).
#pragma once

#include "pm/pmtypes.h"

// Messages.
inline constexpr ULONG WM_NULL = 0x0000;
inline constexpr ULONG WM_CREATE = 0x0001;
inline constexpr ULONG WM_DESTROY = 0x0002;
inline constexpr ULONG WM_SIZE = 0x0007;
inline constexpr ULONG WM_COMMAND = 0x0020;
inline constexpr ULONG WM_PAINT = 0x0023;
inline constexpr ULONG WM_CLOSE = 0x0029;
inline constexpr ULONG WM_QUIT = 0x002A;
inline constexpr ULONG WM_INITDLG = 0x003B;
// Sent to every top-level window (a frame's client) when the desktop's session is saved, at a
// checkpoint or before it ends, and the person may be asked: the program puts its work where it
// is safe and answers TRUE when it must stay, so that the session's end is cancelled, or FALSE
// (as default processing does) when the session may end. Nothing closes on this message; when
// the session really ends, WM_QUIT follows.
inline constexpr ULONG WM_SAVEAPPLICATION = 0x003E;
inline constexpr ULONG WM_MOUSEMOVE = 0x0070;
inline constexpr ULONG WM_BUTTON1DOWN = 0x0071;
inline constexpr ULONG WM_BUTTON1UP = 0x0072;
inline constexpr ULONG WM_CHAR = 0x007A;
inline constexpr ULONG MM_SETITEMTEXT = 0x018E;
inline constexpr ULONG MM_SETITEMATTR = 0x0192;
inline constexpr ULONG MM_QUERYITEMATTR = 0x0193;

// WM_COMMAND sources (low 16 bits of mp2).
inline constexpr USHORT CMDSRC_PUSHBUTTON = 1;
inline constexpr USHORT CMDSRC_MENU = 2;

// Mouse messages: mp1 holds the pointer's client coordinates (x low, y high), mp2 the keyboard
// and button state in its high 16 bits: KC_SHIFT while a Shift key is held, KC_BUTTON1 while
// mouse button 1 is (on WM_BUTTON1UP: no longer).
inline constexpr USHORT KC_SHIFT = 0x0008;
inline constexpr USHORT KC_BUTTON1 = 0x8000;

// WM_CHAR: mp1 holds the KC_ flags (low 16 bits: KC_SHIFT too) and the repeat count; mp2 the
// character (low) and the virtual key (high 16 bits).
inline constexpr USHORT KC_VIRTUALKEY = 0x0002;
inline constexpr USHORT KC_KEYUP = 0x0040;
inline constexpr USHORT VK_NEWLINE = 0x0008;
inline constexpr USHORT VK_ESC = 0x000F;
inline constexpr USHORT VK_SPACE = 0x0010;
inline constexpr USHORT VK_HOME = 0x0014;
inline constexpr USHORT VK_LEFT = 0x0015;
inline constexpr USHORT VK_UP = 0x0016;
inline constexpr USHORT VK_RIGHT = 0x0017;
inline constexpr USHORT VK_DOWN = 0x0018;

// Class styles.
inline constexpr ULONG CS_SIZEREDRAW = 0x0004;

// Window styles.
inline constexpr ULONG WS_VISIBLE = 0x80000000;
inline constexpr ULONG WS_SAVEBITS = 0x08000000;
inline constexpr ULONG WS_CLIPSIBLINGS = 0x10000000;
inline constexpr ULONG WS_GROUP = 0x00010000;
inline constexpr ULONG WS_TABSTOP = 0x00020000;

// Frame creation flags.
inline constexpr ULONG FCF_TITLEBAR = 0x0001;
inline constexpr ULONG FCF_SYSMENU = 0x0002;
inline constexpr ULONG FCF_MENU = 0x0004;
inline constexpr ULONG FCF_MINBUTTON = 0x0010;
inline constexpr ULONG FCF_MAXBUTTON = 0x0020;
inline constexpr ULONG FCF_BORDER = 0x0200;
inline constexpr ULONG FCF_TASKLIST = 0x0800;
inline constexpr ULONG FCF_ICON = 0x4000;

// Frame styles.
inline constexpr ULONG FS_DLGBORDER = 0x0080;
inline constexpr ULONG FS_BORDER = 0x0100;
inline constexpr ULONG FS_SCREENALIGN = 0x0200;
inline constexpr ULONG FS_MOUSEALIGN = 0x0400;

// Frame control identifiers.
inline constexpr ULONG FID_TITLEBAR = 0x8003;
inline constexpr ULONG FID_MENU = 0x8005;
inline constexpr ULONG FID_CLIENT = 0x8008;

// WinSetWindowPos flags.
inline constexpr ULONG SWP_SIZE = 0x0001;
inline constexpr ULONG SWP_MOVE = 0x0002;
inline constexpr ULONG SWP_ZORDER = 0x0004;
inline constexpr ULONG SWP_SHOW = 0x0008;
inline constexpr ULONG SWP_HIDE = 0x0010;
inline constexpr ULONG SWP_ACTIVATE = 0x0080;
inline constexpr HWND HWND_TOP = 3;
inline constexpr HWND HWND_BOTTOM = 4;

// Menu item attributes and styles.
inline constexpr USHORT MIS_TEXT = 0x0001;
inline constexpr USHORT MIS_SUBMENU = 0x0010;
inline constexpr USHORT MIA_CHECKED = 0x2000;
inline constexpr USHORT MIA_DISABLED = 0x4000;

// Dialog item classes (numeric) and styles.
inline constexpr ULONG WC_FRAME = 1;
inline constexpr ULONG WC_BUTTON = 3;
inline constexpr ULONG WC_STATIC = 5;
inline constexpr ULONG SS_TEXT = 0x0001;
inline constexpr ULONG SS_ICON = 0x0003;
inline constexpr ULONG SS_FGNDFRAME = 0x0008;
inline constexpr ULONG DT_LEFT = 0x0000;
inline constexpr ULONG DT_TOP = 0x0000;
inline constexpr ULONG DT_CENTER = 0x0100;
inline constexpr ULONG DT_RIGHT = 0x0200;
inline constexpr ULONG DT_WORDBREAK = 0x4000;
inline constexpr ULONG BS_PUSHBUTTON = 0x0000;
inline constexpr ULONG BS_DEFAULT = 0x0400;

// Dialog results.
inline constexpr ULONG DID_OK = 1;
inline constexpr ULONG DID_CANCEL = 2;
inline constexpr ULONG DID_ERROR = 0xFFFF;

// Message box styles and results.
inline constexpr ULONG MB_OK = 0x0000;
inline constexpr ULONG MB_YESNO = 0x0004;
inline constexpr ULONG MB_YESNOCANCEL = 0x0005;
inline constexpr ULONG MB_ENTER = 0x0007;
inline constexpr ULONG MB_ICONEXCLAMATION = 0x0020;
inline constexpr ULONG MB_ICONHAND = 0x0040;
inline constexpr ULONG MBID_OK = 1;
inline constexpr ULONG MBID_CANCEL = 2;
inline constexpr ULONG MBID_YES = 6;
inline constexpr ULONG MBID_NO = 7;
inline constexpr ULONG MBID_ENTER = 9;
inline constexpr ULONG MBID_ERROR = 0xFFFF;

// The command line. main hands it over once, before WinInitialize; the host reads it.

// Takes the program's arguments. The one file they may name is kept for WinQueryStartFile. On
// the desktop's host, --help prints the usage with pszSummary and the file's placeholder
// pszFileName and description pszFileHelp, --version prints the program's name and pszVersion,
// both to standard output, and end the process with code 0; an option that is not known, or a
// second file, is told on standard error with the usage line and ends it with code 2. The test
// host takes the first argument as the file and looks at nothing else.
void WinSetCommandLine(int argc, char* argv[], PCSZ pszVersion, PCSZ pszSummary, PCSZ pszFileName,
                       PCSZ pszFileHelp);
// Copies the file named on the command line, byte for byte, at most cchBufferMax - 1 bytes and
// a terminating zero, into pchBuffer (which may be null when cchBufferMax is 0); returns the
// whole length of the name, 0 when none was named. A name as long as cchBufferMax or longer
// does not fit and is left cut.
LONG WinQueryStartFile(LONG cchBufferMax, PSZ pchBuffer);

// Work the person has not saved, kept in files of their own (mode 0600, in the folder zandrel of
// $XDG_STATE_HOME, or of ~/.local/state), so that a kill, a crash, a hang-up or the end of the
// session loses none of it. Each run keeps one record, the program's own bytes, in a file of its
// own that no other running copy of the program reads or replaces.

// The date and time of a kept record, in local time.
struct DATETIME {
    BYTE hours;
    BYTE minutes;
    BYTE seconds;
    BYTE hundredths;
    BYTE day;
    BYTE month;
    USHORT year;
    SHORT timezone; // minutes west of UTC
    BYTE weekday;   // 0 Sunday
};
using PDATETIME = DATETIME*;

// Sets the record this run keeps: cb bytes at pb (null: none). With fUnsaved it is unsaved work:
// written, replacing the last one as a whole, within two seconds; at once when the session saves
// or ends; and at once on SIGTERM or SIGHUP, after which the process ends by that signal. Without
// fUnsaved the run's file is removed, and the record serves only a session's restart. The run's
// file goes at WinTerminate too: the program ended as the person chose. FALSE when the record
// does not fit in memory.
BOOL WinSetKeep(const void* pb, ULONG cb, BOOL fUnsaved);
// At start: the record this run was given back, copied into the cbMax bytes at pb. That is the
// record of the session this run restarts (*pfSession TRUE), or else the next record that a run
// which did not end cleanly left behind and that no running copy of the program keeps; it is then
// this run's to offer until WinDropKept, and no other copy offers it meanwhile. *pdt is when it
// was written. Returns the record's length (a longer one than cbMax is not copied), 0 when there
// is none left.
ULONG WinQueryKept(PVOID pb, ULONG cbMax, PDATETIME pdt, PBOOL pfSession);
// Removes the record that WinQueryKept returned last, once this run's own unsaved record is
// written; a session's record stays for the session manager to discard. FALSE when there is none.
BOOL WinDropKept();

// Anchor block and message queue. There is one of each per process.

// Returns the anchor block (the same one on every call), starting the host on the first call.
HAB WinInitialize(ULONG flOptions);
// Destroys every window left, empties the queue, forgets the classes and stops the host, so that
// a later WinInitialize starts clean. FALSE for an unknown anchor block.
BOOL WinTerminate(HAB hab);
// Returns the one queue of the process, made on the first call; cmsg is not looked at.
// NULLHANDLE for an unknown anchor block.
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
// Destroys every window and empties the queue. FALSE for an unknown queue.
BOOL WinDestroyMsgQueue(HMQ hmq);

// Fetches the next message, waiting when there is none. Posted messages come in order; WM_PAINT
// is generated for an invalid, showing window only when the queue is empty. ptl is the pointer
// position when the message is taken. Returns FALSE for WM_QUIT (or a null pqmsg or no queue).
// No filtering: hwndFilter, msgFilterFirst and msgFilterLast must be 0 (asserted).
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast);
// Sends the message to its window; returns the procedure's answer, 0 for a message to no window.
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);
// Queues a message for the window; any thread may call it. FALSE for a null or destroyed window.
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Calls the window's procedure at once and returns its answer; 0 for an unknown window. The
// procedure may destroy the window.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Windows.

// Declares (or declares again) a program class for WinCreateStdWindow; CS_SIZEREDRAW is the
// style that matters, cbWindowData is not looked at. FALSE for an unknown anchor block or
// without a name or a procedure.
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                      ULONG cbWindowData);
// Creates a top-level frame (invisible unless WS_VISIBLE is in flStyle), its title bar and menu
// (FCF_TITLEBAR, FCF_MENU from menu resource idResources) and, with a class, its client. The
// client's WM_CREATE is sent and handled before the call returns and before *phwndClient is
// stored; a non-zero answer refuses creation. Returns the frame, or NULLHANDLE when the class is
// unknown, the menu resource is unusable or WM_CREATE refuses: then nothing is left behind and
// *phwndClient is not written. Only hwndParent HWND_DESKTOP and hmod NULLHANDLE are provided.
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG flClientStyle, HMODULE hmod, ULONG idResources,
                        PHWND phwndClient);
// Default processing: WM_CLOSE posts WM_QUIT, WM_PAINT validates the window; everything answers 0.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Destroys the window and its descendants, each receiving WM_DESTROY; their presentation spaces
// end with them. FALSE for an unknown window.
BOOL WinDestroyWindow(HWND hwnd);
// Sets the window's text (a null text is empty): the title of a frame or dialog, the text of a
// control. FALSE for an unknown window.
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
// Marks a frame's title as showing a document with unsaved edits, or clears the mark: the
// desktop's edited mark takes the place of "[*]" in the title, and the title shows that
// placeholder as nothing while there is no mark. FALSE for an unknown window.
BOOL WinSetWindowEdited(HWND hwnd, BOOL fEdited);
// The largest zoom of a client window.
inline constexpr LONG MAX_WINDOW_ZOOM = 8;
// Shows each pixel of client window hwnd's surface as an lZoom x lZoom block (1 to
// MAX_WINDOW_ZOOM) from now on: the surface is the window's size divided by lZoom, and mouse
// messages come in its pixels. The surface keeps its size until the window is next sized, which
// the caller does (its frame, to lZoom times the surface's size). FALSE for a window without a
// surface or a zoom out of range.
BOOL WinSetWindowZoom(HWND hwnd, LONG lZoom);
// The zoom of client window hwnd; 0 for a window without a surface.
LONG WinQueryWindowZoom(HWND hwnd);
// Moves (SWP_MOVE), sizes (SWP_SIZE) and shows or hides the window as fl says; a top-level one
// is also restacked behind hwndInsertBehind (SWP_ZORDER) and activated and put on top
// (SWP_ACTIVATE). A change of size sends a client WM_SIZE. FALSE for an unknown window or a
// negative size; other flags are asserted against.
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
// A window's place and size, as WinQueryWindowPos reads them.
struct SWP {
    ULONG fl; // SWP_SHOW when the window is visible, else SWP_HIDE
    LONG cy;
    LONG cx;
    LONG y; // in the parent's coordinates (the desktop's for top-level windows), lower left
    LONG x;
    HWND hwndInsertBehind; // not looked at
    HWND hwnd;
};
using PSWP = SWP*;
// Stores the window's place in its parent, its size and whether it is visible. FALSE for an
// unknown window or a null pswp.
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);
// The first child of hwndParent with that id, or NULLHANDLE.
HWND WinWindowFromID(HWND hwndParent, ULONG id);
// The window-relative rectangle: xLeft = yBottom = 0, xRight the width, yTop the height;
// HWND_DESKTOP answers the desktop's size. FALSE for an unknown window.
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prclDest);

// The keyboard focus outline of a client: a closed polygon of cptl points (client coordinates)
// that the desktop draws over the client where the person sees which place has the keyboard's
// attention, never into the client's pixels; cptl 0 (aptl may then be null) takes it away.
// FALSE for what is not a client, or a negative count.
BOOL WinSetFocusOutline(HWND hwnd, const POINTL* aptl, LONG cptl);

// Assistive technology. A client may describe itself as a table of named cells, which screen
// readers read and follow as the keyboard's focus moves among them.
struct ACCESSCELL {
    LONG iRow;           // from 0 at the top
    LONG iColumn;        // from 0 at the left
    RECTL rcl;           // client coordinates, exclusive upper right
    PCSZ pszName;        // what the cell is called, as "row 1, column 2: water"
    PCSZ pszDescription; // more of it, or null
};
// Describes client hwnd as a table called pszName of cRows rows and cColumns columns, holding
// the ccell cells at acell (copied; a place of the table may have none), the one with index
// iFocus holding the keyboard's focus (-1: none). Assistive technology hears of each cell whose
// name or description changed and of a change of the focus. FALSE for what is not a client, a
// negative count, or a cell or focus that lies outside the table.
BOOL WinSetAccessibleTable(HWND hwnd, PCSZ pszName, LONG cRows, LONG cColumns,
                           const ACCESSCELL* acell, LONG ccell, LONG iFocus);

// Painting. Only clients of program classes paint; invalidation covers the whole window.

// Marks the window, and with fIncludeChildren its descendants, as needing WM_PAINT; prcl is not
// looked at. FALSE for an unknown window.
BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren);
// Returns a new presentation space for the window, validated at WinEndPaint, and stores the
// whole window's rectangle in *prclPaint when it is given. Only hps NULLHANDLE is provided
// (asserted). NULLHANDLE for a window that does not paint.
HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
// Ends the bracket and validates the window. FALSE for a presentation space that did not come
// from WinBeginPaint.
BOOL WinEndPaint(HPS hps);
// Fills the rectangle (exclusive upper right) in the colour, clipped to the window. FALSE for an
// unknown presentation space, one without a window, or an unknown colour.
BOOL WinFillRect(HPS hps, PRECTL prcl, LONG lColor);
// A presentation space of the window, valid until WinReleasePS or the window's end. NULLHANDLE
// for a window that does not paint.
HPS WinGetPS(HWND hwnd);
// FALSE for a presentation space that did not come from WinGetPS.
BOOL WinReleasePS(HPS hps);
// The window's device context, the same on every call; NULLHANDLE for an unknown window.
HDC WinOpenWindowDC(HWND hwnd);

// Dialogs from templates bound into the program. Only hwndParent HWND_DESKTOP and hmod
// NULLHANDLE are provided. WM_INITDLG is sent with pCreateParams in mp2 before the dialog shows.

// Returns the modeless dialog, shown when its template says WS_VISIBLE, or NULLHANDLE when the
// template is missing or holds a class other than the frame, statics and push buttons.
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
// Runs the dialog modally, dispatching the thread's messages, until WinDismissDlg, then destroys
// it. Returns the result given to WinDismissDlg, or DID_ERROR when the dialog could not be made
// or went without being dismissed. A WM_QUIT that arrives meanwhile ends the dialog with
// DID_ERROR and is posted again for the loop outside.
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
// Hides the dialog; a modal one ends its WinDlgBox with usResult. FALSE for what is no dialog.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
// Default dialog processing: WM_COMMAND dismisses the dialog with the command's id; WM_CLOSE and
// the Escape key (WM_CHAR) dismiss it with DID_CANCEL; the rest goes to WinDefWindowProc.
MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
// FALSE when the dialog has no such item.
BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
// Copies the item's text, at most cchBufferMax - 1 characters and a terminating zero; returns
// the count copied, 0 (an empty text) when the dialog has no such item.
LONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer);
// The dialog's item, or NULLHANDLE (also when hwndDlg is no dialog).
HWND WinWindowFromDlgItem(HWND hwndDlg, ULONG idItem);

// A modal message box with the buttons flStyle names (MB_OK or MB_ENTER: one button;
// MB_YESNOCANCEL: Yes, No and Cancel, where Yes is the default and Escape is Cancel; MB_YESNO: Yes,
// the default, and No, which Escape presses; others asserted); returns the MBID_ result of the
// button pressed. The owner may be null; a null caption shows "Error".
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle);

// The largest scale of WinQueryWindowPicture.
inline constexpr LONG MAX_PICTURE_SCALE = 8;
// Encodes the pixels of client window hwnd as a PNG picture, each pixel an lScale x lScale square
// block (1 to MAX_PICTURE_SCALE), into memory the platform holds until the next call; stores its
// address in *ppb and returns its size. Returns 0 with *ppb null when hwnd has no pixels, lScale
// is out of range, or the host cannot encode pictures. Implemented in winpicture.cpp.
ULONG WinQueryWindowPicture(HWND hwnd, LONG lScale, const BYTE** ppb);
