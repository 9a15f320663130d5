// Window services: anchor block, message queue, window classes, the standard frame window
// with its controls, painting, menus, dialogs and message boxes. Everything here is called on
// the thread that created the message queue, except WinPostMsg, which any thread may call.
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
inline constexpr ULONG WM_MOUSEMOVE = 0x0070;
inline constexpr ULONG WM_BUTTON1DOWN = 0x0071;
inline constexpr ULONG WM_BUTTON1UP = 0x0072;
inline constexpr ULONG WM_CHAR = 0x007A;
inline constexpr ULONG MM_SETITEMATTR = 0x0192;
inline constexpr ULONG MM_QUERYITEMATTR = 0x0193;

// WM_COMMAND sources (low 16 bits of mp2).
inline constexpr USHORT CMDSRC_PUSHBUTTON = 1;
inline constexpr USHORT CMDSRC_MENU = 2;

// WM_CHAR: mp1 holds the KC_ flags (low 16 bits) and the repeat count; mp2 the character (low)
// and the virtual key (high 16 bits).
inline constexpr USHORT KC_VIRTUALKEY = 0x0002;
inline constexpr USHORT KC_KEYUP = 0x0040;
inline constexpr USHORT VK_ESC = 0x000F;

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
inline constexpr ULONG MB_ENTER = 0x0007;
inline constexpr ULONG MB_ICONEXCLAMATION = 0x0020;
inline constexpr ULONG MB_ICONHAND = 0x0040;
inline constexpr ULONG MBID_OK = 1;
inline constexpr ULONG MBID_ENTER = 9;
inline constexpr ULONG MBID_ERROR = 0xFFFF;

// Anchor block and message queue.
HAB WinInitialize(ULONG flOptions);
BOOL WinTerminate(HAB hab);
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);

// Fetches the next message for the thread, waiting when there is none. Posted messages come in
// order; WM_PAINT is generated for an invalid window only when the queue is empty. Returns FALSE
// for WM_QUIT.
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast);
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);
// Queues a message; safe from any thread.
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Calls the window's procedure at once.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Windows.
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                      ULONG cbWindowData);
// Creates the frame (invisible unless WS_VISIBLE is in flStyle), its controls and its client.
// The client's WM_CREATE is sent and handled before the call returns and before *phwndClient
// is stored.
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG flClientStyle, HMODULE hmod, ULONG idResources,
                        PHWND phwndClient);
// Default processing: WM_CLOSE posts WM_QUIT; everything else answers 0.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinDestroyWindow(HWND hwnd);
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
HWND WinWindowFromID(HWND hwndParent, ULONG id);
// The window-relative rectangle: xLeft = yBottom = 0, xRight the width, yTop the height.
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prclDest);

// Painting.
BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren);
// Returns a presentation space for the window and validates it at WinEndPaint.
HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL WinEndPaint(HPS hps);
BOOL WinFillRect(HPS hps, PRECTL prcl, LONG lColor);
// A presentation space of the window, valid until WinReleasePS.
HPS WinGetPS(HWND hwnd);
BOOL WinReleasePS(HPS hps);
HDC WinOpenWindowDC(HWND hwnd);

// Dialogs from templates bound into the program (hmod NULLHANDLE).
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
// Runs the dialog modally, dispatching the thread's messages, until WinDismissDlg.
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
// Default dialog processing: a push button's WM_COMMAND dismisses the dialog with its id; a
// close request and the Escape key dismiss it with DID_CANCEL.
MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
// Copies the item's text, at most cchBufferMax - 1 characters and a terminating zero; returns
// the count copied.
LONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer);
HWND WinWindowFromDlgItem(HWND hwndDlg, ULONG idItem);

// A modal message box; returns the button pressed. The owner may be null.
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle);
