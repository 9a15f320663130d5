// The window services' private state, shared by the win*.cpp sources: the window tree, the
// classes, the presentation spaces handed out for windows, and the thread-safe message queue.
// Everything but the queue belongs to the GUI thread. Destroying windows is windestroy.cpp's.
#pragma once

#include "handles.h"
#include "host.h"
#include "pm/pmwin.h"
#include "surface.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pm::win {

struct Window {
    static constexpr HandleKind kHandleKind = HandleKind::Window;

    HWND hwnd = NULLHANDLE;
    HWND parent = NULLHANDLE; // HWND_DESKTOP for top-level windows
    HWND owner = NULLHANDLE;
    WindowKind kind = WindowKind::Frame;
    ULONG id = 0;
    ULONG style = 0;
    ULONG frameFlags = 0;
    ULONG classStyle = 0; // CS_ bits of a program class
    std::string text;
    bool edited = false; // frames: the title shows the edited mark
    RECTL rect{};        // in the parent's coordinates
    bool visible = false;
    ULONG iconId = 0;
    PFNWP proc = nullptr;
    std::shared_ptr<Surface> surface; // clients only; their presentation spaces share it
    LONG zoom = 1; // clients only: each surface pixel shows as a zoom x zoom block of the window
    std::vector<MenuItem> menu;       // menus only
    std::vector<HWND> children;       // in creation order
    std::vector<POINTL> focusOutline; // clients only
    AccessibleTable accessible;       // clients only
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
    std::map<HWND, std::unique_ptr<Window>> windows; // owned here, found through the handles
    std::vector<HWND> topLevels;                     // bottom to top
    std::set<HWND> announced;                        // top-level windows the host has been told of
    HWND active = NULLHANDLE;
    // By handle, in the order handed out (handles only grow): a vector, so that once it has
    // grown, WinGetPS and WinReleasePS allocate nothing.
    std::vector<std::pair<HPS, WindowPS>> presentationSpaces;
};

// The GUI thread's state.
State& St();

// The window, or null for a handle that is not a window's (HWND_DESKTOP included).
Window* Find(HWND hwnd);
// Gives the window its handle, adds it to the tree (under its parent, or on top of the
// desktop's windows) and makes it a target for posted messages. Returns the stored window.
Window& AddWindow(std::unique_ptr<Window> window);
// Takes the window out of the tree, the handles and the queue's targets, and frees it; its
// messages still queued go. The inverse of AddWindow.
void RemoveWindow(HWND hwnd);
// The window and its descendants, parent before children.
void CollectTree(HWND hwnd, std::vector<HWND>& out);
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

// Destroys the window and its descendants (windestroy.cpp): the host hears of a top-level
// window, or of each window with a surface in a tree inside one, first, then WM_DESTROY goes to
// each (parent before children), then their presentation spaces and queued messages go; a surface
// goes with the last call still drawing into it.
void DestroyTree(HWND hwnd);
// Destroys every window, top-most first.
void DestroyAllWindows();

// Keeping unsaved work (winkeep.cpp). StartKeeping blocks SIGTERM and SIGHUP in the calling
// thread, and so in every thread started after it, and starts the threads that write the record
// and take those signals; the first call does it, before the program starts any thread. EndKeeping,
// at the program's clean end, removes this run's files: it ends as the person chose, with what
// they saved or gave up. A later run of the process starts afresh. KeepPastEnd, when the session
// ends the run, writes the unsaved record at once and has EndKeeping leave it, as a run that did
// not end cleanly leaves it.
void StartKeeping();
void EndKeeping();
void KeepPastEnd();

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
