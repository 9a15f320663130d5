// The window services' private state, shared by the win*.cpp sources: the window tree, the
// classes, the presentation spaces handed out for windows, and the thread-safe message queue.
// Everything but the queue belongs to the GUI thread.
#pragma once

#include "host.h"
#include "pm/pmwin.h"
#include "surface.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pm::win {

struct Window {
    HWND hwnd = NULLHANDLE;
    HWND parent = NULLHANDLE; // HWND_DESKTOP for top-level windows
    HWND owner = NULLHANDLE;
    WindowKind kind = WindowKind::Frame;
    ULONG id = 0;
    ULONG style = 0;
    ULONG frameFlags = 0;
    ULONG classStyle = 0; // CS_ bits of a program class
    std::string text;
    RECTL rect{}; // in the parent's coordinates
    bool visible = false;
    ULONG iconId = 0;
    PFNWP proc = nullptr;
    std::unique_ptr<Surface> surface; // clients only
    std::vector<MenuItem> menu;       // menus only
    std::vector<HWND> children;       // in creation order
    bool invalid = false;             // needs WM_PAINT; only windows with a surface
    bool destroying = false;          // WinDestroyWindow has begun on it
    // Dialogs.
    bool modal = false;
    bool dismissed = false;
    ULONG result = 0;
};

struct WindowClass {
    PFNWP proc = nullptr;
    ULONG style = 0;
};

// A presentation space handed out for a window by WinGetPS or WinBeginPaint.
struct WindowPS {
    HWND hwnd = NULLHANDLE;
    bool paint = false; // from WinBeginPaint: WinEndPaint ends it
};

struct State {
    HAB hab = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
    std::map<std::string, WindowClass> classes;
    std::map<HWND, std::unique_ptr<Window>> windows;
    std::vector<HWND> topLevels; // bottom to top
    std::set<HWND> announced;    // top-level windows the host has been told of
    HWND active = NULLHANDLE;
    std::map<HPS, WindowPS> presentationSpaces;
};

// The GUI thread's state.
State& St();

// A fresh handle; handles are never reused within the process, and 0, HWND_DESKTOP, HWND_TOP
// and HWND_BOTTOM are never handed out.
LHANDLE NewHandle();

// The window, or null for an unknown handle (HWND_DESKTOP included).
Window* Find(HWND hwnd);
// Adds a window to the tree (under its parent, or on top of the desktop's windows) and makes it
// a target for posted messages. Returns the stored window.
Window& AddWindow(std::unique_ptr<Window> window);
// The top-level window that hwnd belongs to, or NULLHANDLE.
HWND TopLevelOf(HWND hwnd);
bool IsTopLevel(const Window& window);
// True when the window and all its ancestors are visible.
bool IsShowing(const Window& window);

// Tells the host about a finished top-level window and hooks its clients' surfaces to the
// host's damage reports.
void Announce(HWND hwndTopLevel);
// Tells the host that hwnd's top-level window changed, once the host knows it.
void NotifyChanged(HWND hwnd);

// Destroys the window and its descendants: the host hears of a top-level window first, then
// WM_DESTROY goes to each (parent before children), then their presentation spaces, surfaces
// and queued messages go.
void DestroyTree(HWND hwnd);
// Destroys every window, top-most first.
void DestroyAllWindows();

// The time stamp of a message: milliseconds of a steady clock, wrapping.
ULONG MessageTime();

LONG Width(const RECTL& rcl);
LONG Height(const RECTL& rcl);

// The queue: any thread.
// Appends a message for a live window (or, with hwnd NULLHANDLE, for the thread); returns false
// when the window is gone. Wakes the host's wait after appending.
bool PostToQueue(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Takes the oldest message; false when there is none.
bool TakeFromQueue(QMSG& qmsg);
void ClearQueue();

} // namespace pm::win
