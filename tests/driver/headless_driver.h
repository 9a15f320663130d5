// The test driver of the headless host: tests set the display's facts, inject input from an
// idle handler, answer the file dialog, and read pixels, texts, check marks and positions. Any
// call attaches the driver to the host. Every call is for the GUI thread.
#pragma once

#include "headless.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pm {

std::ostream& operator<<(std::ostream& os, const FileDialogRequest& request);
std::ostream& operator<<(std::ostream& os, MessageBoxIcon icon);
std::ostream& operator<<(std::ostream& os, MessageBoxButton button);
std::ostream& operator<<(std::ostream& os, const MessageBoxRequest& request);

} // namespace pm

namespace pm::headless {

// Back to the defaults below, no idle handler, no queued answers, no pending wake, empty
// records, and the driver attached. Call it while no window exists (before WinInitialize or
// after WinTerminate).
void Reset();

// Facts of the display.
void SetColorCount(LONG colors);    // default 16777216
void SetMenuBarHeight(LONG pixels); // default 20
void SetCharBox(SIZEL box);         // default {6, 12}
void SetTitleBarExtra(LONG pixels); // default 0
void SetDesktopSize(SIZEL size);    // default {1280, 1024}
void SetPointer(POINTL ptlDesktop); // default {0, 0}

// Called whenever the program waits for input with no wake pending; it injects input (or a
// close). Waiting with no handler is a test bug: it aborts with a message instead of hanging.
void SetIdleHandler(std::function<void()> handler);
// WaitForWake (headless.h) waits for a post from another thread.

// Mouse button 1 and moves at client coordinates; the pointer moves there too. False for a
// window that is not a client.
bool Press(HWND hwndClient, LONG x, LONG y);
bool Move(HWND hwndClient, LONG x, LONG y);
bool Release(HWND hwndClient, LONG x, LONG y);
// The same at desktop coordinates: the topmost visible top-level window under the point takes
// it, and it reaches the program only when the point is over that window's client (no
// capture). False when no client received it.
bool PressAt(POINTL ptlDesktop);
bool MoveAt(POINTL ptlDesktop);
bool ReleaseAt(POINTL ptlDesktop);
// Button 1 counts as held from a press to a release, also one that reaches no client; Shift
// while held here. Both travel with every mouse message.
void HoldShift(bool held);

// The person chooses a menu item of the frame; false for an unknown or disabled item or one
// that opens a submenu.
bool ChooseMenuItem(HWND hwndFrame, USHORT id);
// The desktop's close of a top-level window; false for anything else.
bool RequestClose(HWND hwndTopLevel);
// The desktop's session is saved, a checkpoint or before its end, and lets the program ask:
// true when the session may end, false when the program asked to cancel its end.
bool SaveSession();
// The desktop's session ends (the session manager's last word): the program is to go unasked.
void EndSession();
// The person presses a key (with Shift held when shift) in a top-level window or in a client
// that has the keyboard's focus; false for anything else.
bool PressKey(HWND hwnd, Key key, bool shift = false);
// The person presses the dialog's push button id; false when there is no such button.
bool PressDialogButton(HWND hwndDialog, ULONG id);
// The topmost dialog running in WinDlgBox, or NULLHANDLE.
HWND ActiveModalDialog();

// Answers for the next file dialogs, in order; with none queued a dialog is cancelled.
// The answer chooses path, and of the request's types the one at index type.
void QueueFileDialogAnswer(const std::string& path, std::size_t type = 0);
void QueueFileDialogCancel();
// The next file dialog cannot be shown.
void QueueFileDialogFailure();

// The button the person presses in the next message boxes, in order; with none queued a box is
// answered at once with its default button. An answer that is none of the box's buttons aborts.
void QueueMessageBoxAnswer(MessageBoxButton button);

// Pictures the program writes are encoded as binary PPM files ("P6", the width, the height,
// 255, then each pixel's red, green and blue from the top row down), or, after
// SetPicturesEncoded(false), cannot be encoded at all.
void SetPicturesEncoded(bool encoded);
// The pixels of a picture file the driver encoded, row 0 (the bottom) first as Snapshot gives
// them; empty when the bytes are no such picture of width x height.
std::vector<std::uint32_t> DecodePicture(const std::vector<std::uint8_t>& ab, LONG width,
                                         LONG height);

// Every file dialog asked for and every message box shown, in order.
std::vector<FileDialogRequest> FileDialogsAsked();
std::vector<MessageBoxRequest> MessageBoxesShown();

// Reading. A pixel outside the surface or of an unknown window reads 0.
std::uint32_t Pixel(HWND hwndClient, LONG x, LONG y);
// All pixels of the client, row 0 (the bottom) first; empty for an unknown window.
std::vector<std::uint32_t> Snapshot(HWND hwndClient);
std::string DlgItemText(HWND hwndDialog, ULONG id);
// The attribute of the item, searched in the submenus too; nothing for an unknown item.
std::optional<USHORT> MenuAttribute(HWND hwndMenu, USHORT id);
// The text of the item, "~" and all, searched in the submenus too; nothing for an unknown item.
std::optional<std::string> MenuText(HWND hwndMenu, USHORT id);
RECTL WindowRectOnDesktop(HWND hwnd);
// Called for each damage report, on the thread that drew, under the handle table's lock: it may
// read the surface's rows (taken beforehand from QueryWindow) but must not call the core.
// Null: none (the default). Set it while no other thread draws.
void SetDamageHandler(std::function<void(HWND hwndClient, const RECTL& rcl)> handler);
// Calls of SurfaceDamaged and MenuItemChanged since Reset.
long SurfaceDamageCount();
long MenuItemChangeCount();
// The polygon the desktop draws over the client as its keyboard focus; empty for none.
std::vector<POINTL> FocusOutline(HWND hwndClient);
// What the client tells assistive technology of itself.
AccessibleTable Accessible(HWND hwndClient);
// The top-level windows the host has been told of and not yet told are destroyed.
std::vector<HWND> KnownWindows();

} // namespace pm::headless
